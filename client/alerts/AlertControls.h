#pragma once
// What other programs may read of the alert windows: the control ids of the
// labels (given in creation order; the forms check them when they are made)
// and the window property that says the alert takes input now.
namespace velm::alert_controls {

// Both alerts.
inline constexpr int kIconImage = 102;
inline constexpr int kAppTitle = 103;
inline constexpr int kPublisher = 104;
inline constexpr int kFileName = 105;
// The permission alert.
inline constexpr int kDescription = 109;
// The known-malware alert.
inline constexpr int kThreatName = 110;
inline constexpr int kThreatType = 112;

// The alert window's property that says what holds its input off: the flags
// below, set while they hold. It takes a click or key once both are set.
inline constexpr wchar_t kInputStateProperty[] = L"VelmInputState";
inline constexpr unsigned kGuardOver = 1;       // the input guard has run out
inline constexpr unsigned kPublisherKnown = 2;  // no publisher check to wait for

}  // namespace velm::alert_controls

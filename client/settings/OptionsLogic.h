#pragma once
// What the options window decides, apart from its windows: the reminder
// choices, the look of an On/Off pair, the selection after a deletion, the
// texts of the database state, and OK's save in one settings update.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/settings/BWListsRoutines.h"
#include "client/settings/DateTimeText.h"

namespace velm {

// "RemindPeriod" stores the index of the choice.
inline constexpr std::array<std::wstring_view, 10> kRemindChoices = {
    L"3 days",  L"1 week",  L"2 weeks", L"3 weeks", L"1 month",
    L"2 month", L"3 month", L"6 month", L"1 year",  L"Never"};
inline constexpr int kInitialRemindChoice = 1;  // "1 week", when the client starts

// The item to select after deleting item `deleted` of `countBefore` items:
// the one that moved into its place, or the new last one; -1 when the box is
// empty now or nothing was deleted (no selection, an index out of range).
int SelectionAfterDelete(int countBefore, int deleted);

// One label of an On/Off pair. The label of the state in force is bold in
// the window-text colour and does not react; the other one is the link.
enum class PairTextColor { WindowText, Link, LinkHover };
struct PairLabelLook {
  bool bold = false;
  bool underline = false;
  bool handCursor = false;
  PairTextColor color = PairTextColor::WindowText;
  friend bool operator==(const PairLabelLook&, const PairLabelLook&) = default;
};
// isOnLabel: the "On" label (else "Off"); hovered: the mouse is over it.
PairLabelLook PairLook(bool stateOn, bool isOnLabel, bool hovered);
// Clicking the link switches the state; clicking the label in force changes nothing.
inline bool PairStateAfterClick(bool /*stateOn*/, bool clickedOnLabel) { return clickedOnLabel; }
// A stored switch: any value but 0 is On.
inline bool SwitchIsOn(int32_t stored) { return stored != 0; }

// "354665", "-1": decimal, as stored.
std::wstring KnownThreatsText(int32_t itemsAtDb);
// Short date and long time in the given regional formats (no time at midnight).
std::wstring LastUpdateText(double oleDate, const DateTimeFormats& formats);

// Everything OK saves.
struct OptionsChoice {
  bool userAccountProtectionOn = true;  // "Alerts"
  bool autoScanOn = true;               // "RedAlerts"
  BWList trusted;                       // "Trusted"
  BWList notTrusted;                    // "NotTrusted"
  int32_t remindPeriod = kInitialRemindChoice;
};

// OK's save as one settings update: the same final file as writing the two
// switches, erasing and saving each list and writing the reminder one after
// the other, but written once, so a crash leaves the old or the new state.
void SaveOptions(TCryptedConfig& store, const OptionsChoice& choice);
// The same from the window's own lists, without copying them.
void SaveOptions(TCryptedConfig& store, bool userAccountProtectionOn, bool autoScanOn, const BWList& trusted,
                 const BWList& notTrusted, int32_t remindPeriod);

}  // namespace velm

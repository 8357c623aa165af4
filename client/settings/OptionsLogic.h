#pragma once
// What the options window decides, apart from its windows: the reminder
// choices, the look of an On/Off pair, the selection after a deletion, the
// texts of the database state, and OK's save of the user's own changes in
// one settings update.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/settings/BWListsRoutines.h"
#include "client/settings/DateTimeText.h"

namespace velm {

// "RemindPeriod" stores the index of the choice.
inline constexpr std::array<std::wstring_view, 10> kRemindChoices = {
    L"3 days",  L"1 week",  L"2 weeks", L"3 weeks", L"1 month",
    L"2 months", L"3 months", L"6 months", L"1 year", L"Never"};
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
// The installed database's signed version and the time it stands for,
// "1797000000 (2026-12-11 14:40:00 UTC)"; 0 (nothing validly signed installed): "Unknown".
std::wstring DatabaseVersionText(uint64_t version);

// What the window shows and the user may change; OK saves only the changes.
struct OptionsChoice {
  bool userAccountProtectionOn = true;  // "Alerts"
  bool autoScanOn = true;               // "RedAlerts"
  BWList trusted;                       // "Trusted"
  BWList notTrusted;                    // "NotTrusted"
  int32_t remindPeriod = kInitialRemindChoice;
};

// The stored "RemindPeriod" as a choice: "1 week" when it is missing or no
// choice's index.
int32_t RemindChoiceOf(const TCryptedConfig& store);
// What the window shows of the store's copy (switches, lists, reminder).
OptionsChoice StoredChoice(const TCryptedConfig& store);

// The user's own changes: a switch or the reminder when it differs from what
// was shown, entries added and deleted (by path and checksums, as many times
// as they were).
struct ListEdits {
  BWList added;
  BWList deleted;
  bool Empty() const { return added.empty() && deleted.empty(); }
};
struct OptionsEdits {
  std::optional<bool> userAccountProtectionOn;
  std::optional<bool> autoScanOn;
  ListEdits trusted, notTrusted;
  std::optional<int32_t> remindPeriod;
  bool Empty() const {
    return !userAccountProtectionOn && !autoScanOn && trusted.Empty() && notTrusted.Empty() && !remindPeriod;
  }
};
OptionsEdits EditsBetween(const OptionsChoice& shown, const OptionsChoice& now);

// Applies the edits to the store's copy: the switches and the reminder are
// set; a list with edits loses one entry per deletion (the same path and
// checksums, else the first of the same path) and gains the additions at its
// end; a list without edits is left as it is.
void ApplyOptionsEdits(TCryptedConfig& copy, const OptionsEdits& edits);

// OK's save: the file read afresh, the edits applied, written once, so what
// the service wrote while the window was open stays. Nothing is written
// when there are no edits.
void SaveOptions(TCryptedConfig& store, const OptionsEdits& edits);
void SaveOptions(TCryptedConfig& store, const OptionsChoice& shown, const OptionsChoice& now);

}  // namespace velm

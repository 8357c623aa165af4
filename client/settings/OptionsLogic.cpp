/*
 * Turns the settings store into what the options window shows (StoredChoice) and, on OK, into the
 * user's own changes (EditsBetween) and their save (SaveOptions). Lists are compared as multisets,
 * so only the entries added or deleted count as edits, not their order. SaveOptions hands the
 * edits to the store's Amend, which applies them with ApplyOptionsEdits and ApplyListEdits to the
 * copy it passes in. Whatever else that copy holds is kept.
 */
#include "client/settings/OptionsLogic.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "client/database/DbSignature.h"
#include "client/settings/IntegerText.h"
#include "shared/DecimalText.h"
#include "shared/Utf8.h"

namespace velm {

// With 3 items: deleting index 2 leaves 2, and 2 is not below 2, so the new last item (1) is
// selected; deleting index 0 selects 0, the item that moved up.
int SelectionAfterDelete(int countBefore, int deleted) {
  if (deleted < 0 || deleted >= countBefore) return -1;
  const int remaining = countBefore - 1;
  if (remaining == 0) return -1;
  return deleted < remaining ? deleted : remaining - 1;
}

PairLabelLook PairLook(bool stateOn, bool isOnLabel, bool hovered) {
  // A label is active when it names the current state: On with state on, or Off with state off.
  const bool active = stateOn == isOnLabel;
  if (active)
    return {.bold = true, .underline = false, .handCursor = false, .color = PairTextColor::WindowText};
  return {.bold = false,
          .underline = hovered,
          .handCursor = true,
          .color = hovered ? PairTextColor::LinkHover : PairTextColor::Link};
}

std::wstring KnownThreatsText(int32_t itemsAtDb) { return FormatInteger(itemsAtDb); }

std::wstring LastUpdateText(double oleDate, const DateTimeFormats& formats) {
  return FormatDateTime(oleDate, formats);
}

std::wstring DatabaseVersionText(uint64_t version) {
  if (version == 0) return L"Unknown";
  return DecimalText(version) + L" (" + FromUtf8(DbVersionDate(version)) + L")";
}

int32_t RemindChoiceOf(const TCryptedConfig& store) {
  const int32_t stored = store.ReadInteger(kSectionCommon, kKeyRemindPeriod, kInitialRemindChoice);
  // A negative or too-large stored index, e.g. 10 with ten choices, falls back to
  // kInitialRemindChoice (1).
  return stored >= 0 && static_cast<size_t>(stored) < kRemindChoices.size() ? stored : kInitialRemindChoice;
}

OptionsChoice StoredChoice(const TCryptedConfig& store) {
  OptionsChoice c;
  c.userAccountProtectionOn = SwitchIsOn(store.ReadInteger(kSectionCommon, kKeyAlerts, kDefaultAlerts));
  c.autoScanOn = SwitchIsOn(store.ReadInteger(kSectionCommon, kKeyRedAlerts, kDefaultRedAlerts));
  ReadBWList(kTrustedSection, c.trusted, store);
  ReadBWList(kNotTrustedSection, c.notTrusted, store);
  c.remindPeriod = RemindChoiceOf(store);
  return c;
}

namespace {

struct EntryHash {
  size_t operator()(const BWListEntry& e) const {
    // Mixes the path with both checksums.
    const size_t h = std::hash<std::wstring>{}(e.Path);
    return h ^ (static_cast<size_t>(static_cast<uint32_t>(e.Checksums.FirstChecksum)) * 0x9E3779B1u) ^
           (static_cast<size_t>(static_cast<uint32_t>(e.Checksums.SecondChecksum)) << 7);
  }
};

// Entries of `from` that `minus` does not account for, one for one.
BWList Remaining(const BWList& from, const BWList& minus) {
  // Counts each entry of `minus`, so each one cancels only one equal entry of `from`: {A, A, B}
  // minus {A} leaves {A, B}.
  std::unordered_map<BWListEntry, size_t, EntryHash> unmatched;
  unmatched.reserve(minus.size());
  for (const BWListEntry& e : minus) ++unmatched[e];
  BWList rest;
  for (const BWListEntry& e : from) {
    const auto it = unmatched.find(e);
    if (it != unmatched.end() && it->second > 0) {
      --it->second;
    } else {
      rest.push_back(e);
    }
  }
  return rest;
}

ListEdits ListEditsBetween(const BWList& shown, const BWList& now) {
  // Equal lists give no edits at all, so ApplyListEdits leaves that section untouched.
  if (shown == now) return {};
  return {.added = Remaining(now, shown), .deleted = Remaining(shown, now)};
}

void ApplyListEdits(TCryptedConfig& copy, std::wstring_view section, const ListEdits& edits) {
  if (edits.Empty()) return;
  BWList list;
  ReadBWList(section, list, copy);
  for (const BWListEntry& gone : edits.deleted) {
    // An exact match comes first, else the first entry with the same path. A deletion that matches
    // neither is skipped.
    auto it = std::find(list.begin(), list.end(), gone);
    if (it == list.end())
      it = std::find_if(list.begin(), list.end(), [&](const BWListEntry& e) { return e.Path == gone.Path; });
    if (it != list.end()) list.erase(it);
  }
  // Additions go at the end, after the deletions are done.
  list.insert(list.end(), edits.added.begin(), edits.added.end());
  // Erased first: a list that got shorter leaves no entries behind.
  copy.RemoveSection(section);
  SetBWList(section, list, copy);
}

}  // namespace

OptionsEdits EditsBetween(const OptionsChoice& shown, const OptionsChoice& now) {
  OptionsEdits e;
  // A switch or reminder equal to what was shown stays unset, so the stored value in the copy
  // being amended is kept.
  if (now.userAccountProtectionOn != shown.userAccountProtectionOn)
    e.userAccountProtectionOn = now.userAccountProtectionOn;
  if (now.autoScanOn != shown.autoScanOn) e.autoScanOn = now.autoScanOn;
  e.trusted = ListEditsBetween(shown.trusted, now.trusted);
  e.notTrusted = ListEditsBetween(shown.notTrusted, now.notTrusted);
  if (now.remindPeriod != shown.remindPeriod) e.remindPeriod = now.remindPeriod;
  return e;
}

void ApplyOptionsEdits(TCryptedConfig& copy, const OptionsEdits& edits) {
  if (edits.userAccountProtectionOn) copy.SetInteger(kSectionCommon, kKeyAlerts, *edits.userAccountProtectionOn ? 1 : 0);
  if (edits.autoScanOn) copy.SetInteger(kSectionCommon, kKeyRedAlerts, *edits.autoScanOn ? 1 : 0);
  ApplyListEdits(copy, kTrustedSection, edits.trusted);
  ApplyListEdits(copy, kNotTrustedSection, edits.notTrusted);
  if (edits.remindPeriod) copy.SetInteger(kSectionCommon, kKeyRemindPeriod, *edits.remindPeriod);
}

void SaveOptions(TCryptedConfig& store, const OptionsEdits& edits) {
  if (edits.Empty()) return;
  // No edits means no Amend and no write. Otherwise the edits are applied to the copy Amend passes
  // in.
  store.Amend([&](TCryptedConfig& fresh) { ApplyOptionsEdits(fresh, edits); });
}

void SaveOptions(TCryptedConfig& store, const OptionsChoice& shown, const OptionsChoice& now) {
  SaveOptions(store, EditsBetween(shown, now));
}

}  // namespace velm

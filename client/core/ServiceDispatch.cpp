#include "client/core/ServiceDispatch.h"

#include <cstdint>

#include "client/core/MessageFraming.h"
#include "shared/DisplayText.h"
#include "shared/PipeCommunicationConsts.h"

namespace velm {

const std::array<std::u16string_view, 8> AlertDescriptions = {
    u"",
    u"",
    u"This program is going to write to the file situated in the system-critical folder:",
    u"This program is going to access the memory of another program:",
    u"This program is going to make a change to the registry key that doesn\u2019t belong to it:",
    u"This program is going to run or terminate a driver:",
    u"This program is going to make a system-critical change:",
    u"The program's executable has changed from the time of its previous launch",
};

namespace {

// The decoded fields of one message and which of them the framing cut short.
struct Fields {
  std::vector<std::u16string> list;
  std::vector<bool> cut;
};

// A whole 32-bit number: optional sign, then decimal digits only.
std::optional<int32_t> ParseActionCode(std::u16string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 11) return std::nullopt;
  int64_t value = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Runs one step whose failure must not stop the rest of the message.
template <typename Step>
void Guarded(Step step) {
  try {
    step();
  } catch (...) {
    // icon or version block unreadable: the window shows what it has
  }
}

// Field i as the alert shows it: nothing hidden, marked when the framing cut it.
std::u16string Shown(const Fields& f, size_t i) {
  return i < f.list.size() ? DisplayText(f.list[i], f.cut[i]) : u"";
}

void PermissionRequest(const Fields& fields, DispatchHost& host, PermissionAlertView& alert) {
  const auto& f = fields.list;
  host.Log(u"Got TRANSFER_ALERT");
  if (f.size() >= 3) host.ExpectIdentity(f[2]);
  if (const auto index = DescriptionIndex(f)) alert.SetDescription(AlertDescriptions[*index]);

  ExeIdentity identity;
  if (f.size() < 3) {
    alert.SetFileName(u"");
  } else {
    alert.SetFileName(Shown(fields, 2));
    host.Log(u"FileName = " + f[2]);
    Guarded([&] { alert.DrawIcon(f[2]); });
    Guarded([&] { host.ReadIdentity(f[2], identity); });
  }
  if (!identity.Description.empty())
    alert.SetTitle(DisplayText(identity.Description));
  else
    alert.SetTitle(f.size() < 3 ? std::u16string() : DisplayText(FileNameOf(f[2]), fields.cut[2]));
  alert.SetPublisher(identity.CompanyName.empty() ? std::u16string(kUnidentifiedPublisher)
                                                  : DisplayText(identity.CompanyName));
  // A cut path names another file: its signature would vouch for the wrong program.
  alert.VerifyPublisher(f.size() < 3 || fields.cut[2] ? std::u16string_view() : std::u16string_view(f[2]));
  alert.UncheckBoxes();
  host.Log(u"before show alert");
  alert.ShowAlert();
}

void MalwareReport(const Fields& fields, DispatchHost& host, MalwareAlertView& red) {
  const auto& f = fields.list;
  host.Log(u"Got TRANSFER_RED_ALERT");
  if (f.size() >= 2) host.ExpectIdentity(f[1]);
  ExeIdentity identity;
  if (f.size() < 2) {
    red.SetFileName(u"");
  } else {
    red.SetFileName(Shown(fields, 1));
    Guarded([&] { red.DrawIcon(f[1]); });
    Guarded([&] { host.ReadIdentity(f[1], identity); });
  }
  host.Log(u"got icon and file info");
  red.SetThreatName(Shown(fields, 2));
  host.Log(u"SpywareNameLabel");
  red.SetThreatType(Shown(fields, 3));
  host.Log(u"SpywareTypeLabel");
  // No fallbacks in this window: empty stays empty.
  red.SetTitle(DisplayText(identity.Description));
  red.SetPublisher(DisplayText(identity.CompanyName));
  red.VerifyPublisher(f.size() < 2 || fields.cut[1] ? std::u16string_view() : std::u16string_view(f[1]));
  red.UncheckNeverWarn();
  host.Log(u"before show red alert");
  red.ShowAlert();
}

}  // namespace

std::optional<size_t> DescriptionIndex(const std::vector<std::u16string>& fields) {
  if (fields.size() < 2) return 6;
  const auto code = ParseActionCode(fields[1]);
  if (!code) return std::nullopt;
  const uint32_t index = static_cast<uint32_t>(*code) >> 5;  // unsigned: -1 is out of range
  if (index > 7) return std::nullopt;
  return index;
}

std::u16string_view FileNameOf(std::u16string_view path) {
  const auto pos = path.find_last_of(u'\\');
  return pos == std::u16string_view::npos ? path : path.substr(pos + 1);
}

void GetServerResponse(std::u16string_view text, const DispatchTargets& targets) {
  Fields fields;
  SplitMessage(text, fields.list, &fields.cut);
  if (fields.list.empty()) return;
  const std::u16string& word = fields.list[0];
  // Exact, case-sensitive words; anything else is ignored without a trace.
  if (word == kMsgTransferAlert) PermissionRequest(fields, targets.host, targets.alert);
  if (word == kMsgTransferRedAlert) MalwareReport(fields, targets.host, targets.malware);
  if (word == kMsgSetConfig) {
    targets.host.Log(u"Got SET_CONFIG msg");
    targets.host.ConfigureDriver();
  }
}

}  // namespace velm

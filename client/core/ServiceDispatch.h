#pragma once
// What the client does with each message of the service, as pure logic over
// the two alert views and a host (log, program identity, driver link). The
// alert forms and the main form are the real ones; tests and the fuzzer use
// fakes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/alerts/AlertViews.h"

namespace velm {

// The description above the program's details, by action code / 32.
extern const std::array<std::u16string_view, 8> AlertDescriptions;

inline constexpr std::u16string_view kUnidentifiedPublisher = u"Unidentified publisher";

struct ExeIdentity {
  std::u16string Description;
  std::u16string CompanyName;
};

// What the dispatcher needs besides the two alert windows.
class DispatchHost {
 public:
  virtual void Log(std::u16string_view text) = 0;
  // The program whose icon and identity this message will ask for, named
  // before the window is filled: the host may start reading the file now.
  virtual void ExpectIdentity(std::u16string_view path) { (void)path; }
  // Version-block description and publisher; fills only what it finds.
  virtual void ReadIdentity(std::u16string_view path, ExeIdentity& identity) = 0;
  // Registrations and the configuration block (answer to SET_CONFIG).
  virtual void ConfigureDriver() = 0;

 protected:
  ~DispatchHost() = default;
};

// Everything one message may act on.
struct DispatchTargets {
  DispatchHost& host;
  PermissionAlertView& alert;
  MalwareAlertView& malware;
};

// Index into AlertDescriptions for a permission request's fields, or nullopt
// when the label keeps its text (code out of range or not a whole number).
std::optional<size_t> DescriptionIndex(const std::vector<std::u16string>& fields);

// The text after the last backslash.
std::u16string_view FileNameOf(std::u16string_view path);

// Decodes one received text and acts on it; texts that do not decode and
// unknown words are dropped silently.
void GetServerResponse(std::u16string_view text, const DispatchTargets& targets);

}  // namespace velm

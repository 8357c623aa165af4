#pragma once
// What the client does with each message of the service, as pure logic over a
// target that owns the windows and the driver link. The main form is the real
// target; tests and the fuzzer use fakes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The description above the program's details, by action code / 32.
extern const std::array<std::u16string_view, 8> AlertDescriptions;

inline constexpr std::u16string_view kUnidentifiedPublisher = u"Unidentified pusblisher";

struct ExeIdentity {
  std::u16string Description;
  std::u16string CompanyName;
};

class DispatchTarget {
 public:
  virtual ~DispatchTarget() = default;
  virtual void Log(std::u16string_view text) = 0;

  // Permission alert.
  virtual void SetAlertDescription(std::u16string_view text) = 0;
  virtual void SetAlertFileName(std::u16string_view text) = 0;
  virtual void SetAlertTitle(std::u16string_view text) = 0;
  virtual void SetAlertPublisher(std::u16string_view text) = 0;
  virtual void UncheckAlertBoxes() = 0;
  virtual void ShowAlert() = 0;  // with the application's taskbar window, not waiting

  // Known-malware alert.
  virtual void SetRedFileName(std::u16string_view text) = 0;
  virtual void SetRedThreatName(std::u16string_view text) = 0;
  virtual void SetRedThreatType(std::u16string_view text) = 0;
  virtual void SetRedTitle(std::u16string_view text) = 0;
  virtual void SetRedPublisher(std::u16string_view text) = 0;
  virtual void UncheckNeverWarn() = 0;
  virtual void ShowRedAlert() = 0;

  // Clears the window's icon area and draws the file's icon; never throws.
  virtual void DrawAlertIcon(std::u16string_view path) = 0;
  virtual void DrawRedIcon(std::u16string_view path) = 0;
  // Version-block description and publisher; fills only what it finds.
  virtual void ReadIdentity(std::u16string_view path, ExeIdentity& identity) = 0;

  // Registrations and the configuration block (answer to SET_CONFIG).
  virtual void ConfigureDriver() = 0;
};

// Index into AlertDescriptions for a permission request's fields, or nullopt
// when the label keeps its text (code out of range or not a whole number).
std::optional<size_t> DescriptionIndex(const std::vector<std::u16string>& fields);

// The text after the last backslash.
std::u16string_view FileNameOf(std::u16string_view path);

// Decodes one received text and acts on it; texts that do not decode and
// unknown words are dropped silently.
void GetServerResponse(std::u16string_view text, DispatchTarget& target);

}  // namespace velm

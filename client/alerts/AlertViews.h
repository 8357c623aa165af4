#pragma once
// The two alert windows as the service's messages fill them: what the
// dispatcher may tell each one, and nothing of their controls. The alert forms
// implement these; tests and the fuzzer use fakes.
#include <string_view>

namespace velm {

class PermissionAlertView {
 public:
  virtual void SetDescription(std::u16string_view text) = 0;
  virtual void SetFileName(std::u16string_view text) = 0;
  virtual void SetTitle(std::u16string_view text) = 0;
  virtual void SetPublisher(std::u16string_view text) = 0;
  // Checks the signature of the program at `path` (empty: there is none) and
  // shows who signed it in place of the publisher, or marks the publisher
  // as not verified. Returns at once; the line changes when the check is done.
  virtual void VerifyPublisher(std::u16string_view path) = 0;
  // Both "always" boxes unchecked.
  virtual void UncheckBoxes() = 0;
  // Clears the icon area, then draws the file's icon when it has one.
  virtual void DrawIcon(std::u16string_view path) = 0;
  // With the application's taskbar window, not waiting for an answer.
  virtual void ShowAlert() = 0;

 protected:
  ~PermissionAlertView() = default;
};

class MalwareAlertView {
 public:
  virtual void SetFileName(std::u16string_view text) = 0;
  virtual void SetThreatName(std::u16string_view text) = 0;
  virtual void SetThreatType(std::u16string_view text) = 0;
  virtual void SetTitle(std::u16string_view text) = 0;
  virtual void SetPublisher(std::u16string_view text) = 0;
  virtual void VerifyPublisher(std::u16string_view path) = 0;
  virtual void UncheckNeverWarn() = 0;
  virtual void DrawIcon(std::u16string_view path) = 0;
  virtual void ShowAlert() = 0;

 protected:
  ~MalwareAlertView() = default;
};

}  // namespace velm

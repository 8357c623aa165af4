#pragma once
// The debug switch's only window: two buttons that switch the driver's debug
// mode and create or delete the DebugMode key that turns on every
// deliverable's log at its next start.
#include <cstdint>

#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Labels.h"

namespace velm {

inline constexpr wchar_t kDriverNotRunning[] = L"Driver not running";

class TForm2 : public ui::Form {
 public:
  TForm2();

 private:
  void Button1Click();
  void Button2Click();
  void SendToDriver(uint32_t code, const wchar_t* state, const wchar_t* where);

  ui::Label Label1;
  ui::Button Button1;
  ui::Button Button2;
};

}  // namespace velm

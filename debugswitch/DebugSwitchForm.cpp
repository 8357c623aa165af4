#include "debugswitch/DebugSwitchForm.h"

#include "debugswitch/KeyTree.h"
#include "shared/DriverConsts.h"
#include "shared/DriverSend.h"
#include "shared/Logger.h"
#include "shared/Registry.h"

namespace velm {
namespace {

ui::FontSpec Tahoma(int points, ui::FontStyle style = ui::FontStyle::Regular) {
  ui::FontSpec font = ui::DefaultFont();
  font.face = L"Tahoma";
  font.points = points;
  font.style = style;
  return font;
}

// A box without owner and with an empty title, as the system error text.
void ShowErrorText(LSTATUS code) {
  ::MessageBoxW(nullptr, ErrorText(code).c_str(), L"", MB_OK);
}

}  // namespace

TForm2::TForm2()
    : Form({.caption = L"Form2",
            .clientWidth = 418,
            .clientHeight = 284,
            .left = 0,
            .top = 0,
            .border = ui::BorderStyle::Sizeable,
            .position = ui::FormPosition::Designed,
            .color = ui::Color::System(COLOR_BTNFACE),
            .font = Tahoma(8)}),
      // Tahoma at 12 points is the designed height of -16 pixels at 96 DPI; the
      // label fits its text, so a wider substitute font never clips it.
      Label1(*this, {136, 40, 0, 0}, L"Debug Mode = OFF"),
      Button1(*this, {80, 72, 265, 57}, L"Debug Mode O&N"),
      Button2(*this, {80, 144, 265, 57}, L"Debug Mode O&FF") {
  Label1.SetFont(Tahoma(12, ui::FontStyle::Bold));
  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
}

// The label shows what the driver took: a command that did not reach it
// leaves the label as it was (the driver kept its mode), or says that no
// driver runs. Either way the user is told and the log says so.
void TForm2::SendToDriver(uint32_t code, const wchar_t* state, const wchar_t* where) {
  const uint32_t error = SendCommand(kDevicePath, code);
  if (error == 0) {
    Label1.SetText(state);
    return;
  }
  LogMessage(L"The driver did not get the command " + ErrorText(error), where);
  std::wstring text;
  if (DriverNotRunning(error)) {
    Label1.SetText(kDriverNotRunning);
    text = L"The Velmora driver is not running, so its debug mode was not changed.";
  } else {
    text = L"The Velmora driver did not take the command, so its debug mode was not changed.\n\n" +
           ErrorText(error);
  }
  ::MessageBoxW(nullptr, text.c_str(), L"", MB_OK);
}

void TForm2::Button1Click() {
  SendToDriver(IOCTL_DEBUG_ON, L"Debug Mode = ON", L"TForm2.Button1Click");
  // No value is written: only the key's existence counts.
  const RegistryKey key = CreateRegistryKey(HKEY_LOCAL_MACHINE, kDebugModeKeyPath, MAXIMUM_ALLOWED);
  if (!key) ShowErrorText(key.status);
}

void TForm2::Button2Click() {
  SendToDriver(IOCTL_DEBUG_OFF, L"Debug Mode = OFF", L"TForm2.Button2Click");
  // A key that cannot be opened raises the "Unable to open key" error, which
  // the application's error box shows; any later failure shows its system text.
  const LSTATUS rc = DeleteKeyTree(HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", kDebugModeKeyPath);
  if (rc != ERROR_SUCCESS) ShowErrorText(rc);
}

}  // namespace velm

// DebugSwitch: one window that switches the driver's debug mode and the
// diagnostic logs of all three deliverables.
#include <windows.h>

#include "debugswitch/DebugSwitchForm.h"
#include "ui/Application.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  velm::ui::Application app(instance);
  app.SetTitle(L"DebugSwitch");
  app.ShowTaskbarEntry();
  velm::TForm2 form;
  app.SetMainForm(&form);
  app.Run();
  return 0;
}

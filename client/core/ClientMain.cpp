// VelmClient: program entry. Creates the hidden main window (which starts the
// links), then the alert windows, all hidden, and runs the message loop.
#include <windows.h>

#include "AlertFormUnit.h"
#include "Application.h"
#include "MainFormUnit.h"
#include "RedAlertFormUnit.h"
#include "ServerCommunication.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace velm;
  ui::Application app(instance);
  app.SetTitle(L"Velm Alert");

  auto send = [](std::u16string_view word) {
    if (TCommunicator* link = Communicator()) link->SendToServer(word);
  };
  // Process-wide windows, alive until the process ends.
  TMainForm mainForm;
  app.SetMainForm(&mainForm);
  TAlertForm alertForm(send);
  TRedAlertForm redAlertForm(send);
  mainForm.SetAlerts(&alertForm, &redAlertForm);
  mainForm.StartupFinished();

  app.Run();
  // The tray icon goes with the client; the worker threads are not stopped,
  // they end with the process.
  mainForm.TrayIcon.reset();
  ::ExitProcess(0);
}

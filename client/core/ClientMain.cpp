// VelmClient: program entry. Creates the hidden main window (which starts the
// links), then the alert windows, all hidden, and runs the message loop.
#include <windows.h>
#include <objbase.h>

#include <memory>

#include "client/alerts/AlertFormUnit.h"
#include "client/alerts/RedAlertFormUnit.h"
#include "client/core/MainFormUnit.h"
#include "client/core/ServerCommunication.h"
#include "client/database/UpdateFormUnit.h"
#include "client/driver/DriverCommunication.h"
#include "client/driver/ProcessRegistration.h"
#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsFormUnit.h"
#include "shared/AppFolders.h"
#include "shared/Logger.h"
#include "ui/Application.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace velm;
  ui::Application app(instance);
  app.SetTitle(L"Velm Alert");
  // Closing the alert's taskbar entry must not end the client: a question on
  // screen stays until it is answered. Exit ends it through the tray menu or
  // a close request to the hidden main window.
  app.OnTaskbarClose = [] {
    LogMessage(L"The taskbar entry was closed; the client runs on", L"Application.TaskbarClose");
  };

  // Only here does the client reach the process-wide settings store, service
  // link and driver link; every window gets what it uses from these.
  auto config = []() -> TCryptedConfig& { return Config(); };
  auto send = [](std::u16string_view word) {
    if (TCommunicator* link = Communicator()) link->SendToServer(word);
  };
  TMessageLookup lookup;
  // Process-wide windows, alive until the process ends.
  TMainForm mainForm({.config = config,
                      .send = send,
                      .configureDriver = [] { SendConfigurationSequence(); },
                      .clientExit = [] { SendClientExit(); }},
                     lookup);
  app.SetMainForm(&mainForm);
  // The shell's icon and file calls expect an apartment-threaded main thread;
  // none is made before the tray icon is up, so COM starts only now.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    LogMessage(L"CoInitializeEx failed", L"wWinMain");
  TAlertForm alertForm(send, lookup);
  TRedAlertForm redAlertForm(send, lookup);
  mainForm.SetAlerts(&alertForm, &redAlertForm);
  // A second instance only ends; it gets no wizard and no options window.
  std::unique_ptr<TUpdateForm> updateForm;
  std::unique_ptr<TOptionsForm> optionsForm;
  if (!mainForm.SecondInstance()) {
    updateForm = std::make_unique<TUpdateForm>(config, send, DataFolder());
    mainForm.SetUpdateForm(updateForm.get());
    optionsForm =
        std::make_unique<TOptionsForm>(config, send, [form = updateForm.get()] { form->ShowWizard(); });
    mainForm.SetOptionsForm(optionsForm.get());
  }
  mainForm.StartupFinished();

  app.Run();
  // The tray icon goes with the client; the worker threads are not stopped,
  // they end with the process.
  mainForm.TrayIcon.reset();
  ::ExitProcess(0);
}

// VelmClient: program entry and the client's one composition root. It claims
// the single instance, starts the driver and service links, makes the hidden
// main window (tray icon), opens the settings store, makes the alert, options
// and update windows, wires them together and runs the message loop. Only
// here are the links and the store reached; every window gets what it uses.
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <memory>

#include "client/alerts/AlertFormUnit.h"
#include "client/alerts/RedAlertFormUnit.h"
#include "client/core/InstanceCheck.h"
#include "client/core/MainFormUnit.h"
#include "client/core/ServerCommunication.h"
#include "client/database/UpdateFormUnit.h"
#include "client/driver/DriverCommunication.h"
#include "client/driver/ProcessRegistration.h"
#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsFormUnit.h"
#include "shared/AppFolders.h"
#include "shared/DataFolderFiles.h"
#include "shared/Logger.h"
#include "shared/WinHandle.h"
#include "ui/Application.h"
#include "ui/ErrorReport.h"
#include "ui/Shell.h"

namespace {

constexpr wchar_t kMutexName[] = L"VelmClient {C7702D88-5C23-4BD4-A559-0595D821C7AD}";

// How long a client holding the mutex gets to answer: one started at the
// same moment may still be making its main window, and a running one's main
// thread may wait up to 5 s on a send the service does not take.
constexpr std::chrono::milliseconds kInstanceAnswerDeadline{10000};

// Creates the single-instance mutex; false when it existed already. A mutex
// that another process created with a security descriptor that keeps us out
// exists too. Any other failure is logged and the client runs unguarded.
// Creating and checking are one step, so two clients started at once cannot
// both pass.
bool ClaimInstanceMutex(velm::UniqueHandle& mutex) {
  mutex.reset(::CreateMutexExW(nullptr, kMutexName, CREATE_MUTEX_INITIAL_OWNER, SYNCHRONIZE));
  const DWORD error = ::GetLastError();
  if (mutex) return error != ERROR_ALREADY_EXISTS;
  if (error == ERROR_ACCESS_DENIED) return false;
  velm::LogMessage(L"CreateMutexExW failed " + velm::ErrorText(error), L"wWinMain");
  return true;
}

// True when another client of this session runs: the mutex is taken and a
// client's main window answers. A mutex held by anything else (any program of
// the user may create it) must not keep the alerts away: the client then runs
// without it and says so in its log.
bool AnotherClientRuns(velm::UniqueHandle& mutex) {
  if (ClaimInstanceMutex(mutex)) return false;
  if (velm::AnsweringClient(kInstanceAnswerDeadline) != 0) return true;
  velm::LogMessage(L"The single-instance mutex is held by a program that does not answer as a client; "
                   L"starting all the same",
                   L"wWinMain");
  return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace velm;
  // Another client runs in this logon session: end before any window, link
  // or settings file. Ours is kept until the process ends.
  UniqueHandle instanceMutex;
  if (AnotherClientRuns(instanceMutex)) ::ExitProcess(0);

  ui::Application app(instance);
  app.SetTitle(L"Velm Alert");
  // Closing the alert's taskbar entry must not end the client: a question on
  // screen stays until it is answered. Exit ends it through the tray menu or
  // a close request to the hidden main window.
  app.OnTaskbarClose = [] {
    LogMessage(L"The taskbar entry was closed; the client runs on", L"Application.TaskbarClose");
  };

  // Both links start their workers now and retry on their own. The pipe's
  // worker holds the first block it reads until the handler is set below,
  // once every window exists.
  const std::shared_ptr<TDriverCommunicationThread> driver = TDriverCommunicationThread::Start();
  TCommunicator communicator;

  auto config = []() -> TCryptedConfig& { return Config(); };
  auto send = [&communicator](std::u16string_view word) { communicator.SendToServer(word); };
  // Made after the tray icon (they load the common controls and COM), so
  // the menu reaches them through these.
  std::unique_ptr<TOptionsForm> optionsForm;
  std::unique_ptr<TUpdateForm> updateForm;
  auto showOptions = [&optionsForm](OptionsPage page) {
    if (optionsForm) optionsForm->ShowOnPage(page);
  };

  TMessageLookup lookup;
  // Process-wide windows, alive until the process ends.
  TMainForm mainForm({.config = config,
                      .send = send,
                      .configureDriver = [&driver] { SendConfigurationSequence(*driver); },
                      .clientExit = [&driver] { SendClientExit(*driver); },
                      .showOptions = showOptions,
                      .showUpdate =
                          [&updateForm] {
                            if (updateForm) updateForm->ShowWizard();
                          },
                      .open = ui::ShellOpen},
                     lookup);
  app.SetMainForm(&mainForm);
  // A file that cannot be opened now (a lock held at logon) leaves the
  // defaults in place; the store is opened again when it is next used.
  try {
    OpenConfig(DataFolder() + std::wstring(kSettingsFile));
  } catch (...) {
    ui::ReportException(std::current_exception());
  }
  // The shell's icon and file calls expect an apartment-threaded main thread;
  // none is made before the tray icon is up, so COM starts only now.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    LogMessage(L"CoInitializeEx failed", L"wWinMain");
  TAlertForm alertForm(send, lookup);
  TRedAlertForm redAlertForm(send, lookup);
  alertForm.OnManageLists = [&mainForm] { mainForm.ShowListsPage(); };
  redAlertForm.OnManageLists = [&mainForm] { mainForm.ShowListsPage(); };
  mainForm.SetViews({.alert = alertForm, .malwareAlert = redAlertForm});
  updateForm = std::make_unique<TUpdateForm>(config, send, DataFolder());
  optionsForm =
      std::make_unique<TOptionsForm>(config, send, [form = updateForm.get()] { form->ShowWizard(); });

  // Start-up is done: from here on the service's messages reach the dispatcher.
  communicator.PipeThread->SetOnResponse(
      [&mainForm](std::u16string_view text) { mainForm.GetServerResponse(text); });

  app.Run();
  // The tray icon goes with the client; the worker threads are not stopped,
  // they end with the process.
  mainForm.TrayIcon.reset();
  ::ExitProcess(0);
}

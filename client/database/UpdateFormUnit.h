#pragma once
// TUpdateForm: the wizard through which the user runs an online update of the
// threat database. It backs up database.db, starts one TInetUpdateThread,
// shows the run's status lines and progress, and ends on a completion or an
// error page. On success it tells the service (DB_UPDATED) and stores the time
// of the update, which the next run sends to the server.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/database/UpdateWizard.h"
#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Labels.h"
#include "ui/Memo.h"
#include "ui/Notebook.h"
#include "ui/ProgressBar.h"

namespace velm {

class TCryptedConfig;

class TUpdateForm final : public ui::Form {
 public:
  using SendHook = std::function<void(std::u16string_view)>;

  // The settings store, reached at each use: one that could not be opened at
  // start is opened again then.
  using ConfigAccess = std::function<TCryptedConfig&()>;

  // config: the settings store (LastUpdate); send: hands a word to the
  // service link; dataFolder: where database.db lies (ends in a backslash).
  TUpdateForm(ConfigAccess config, SendHook send, std::wstring dataFolder);
  TUpdateForm(TCryptedConfig& config, SendHook send, std::wstring dataFolder)
      : TUpdateForm([&config]() -> TCryptedConfig& { return config; }, std::move(send),
                    std::move(dataFolder)) {}
  ~TUpdateForm() override;

  // Shows the wizard at its first page, centred on the work area of the
  // monitor with the mouse (over the main window when that is visible);
  // brings it to the front when it is shown already.
  void ShowWizard();

  // The update thread's hooks (QueryCancel on its threads, the rest on the main thread).
  bool QueryCancel() const noexcept { return !running_; }
  void AddStatusLine(const std::wstring& text);
  void ShowProgress(const std::wstring& text, int32_t position, int32_t maximum);
  // The end of the run the pages show.
  void UpdateFinished(bool noUpdates, bool failed);
  // The end of run `run` (as numbered by NextButtonClick): a run the pages no
  // longer show (superseded, or from an earlier showing) only stores its result.
  // `why` and `detail` (OnFailure) choose the error page's text.
  void RunFinished(uint64_t run, bool noUpdates, bool failed, UpdateFailure why = UpdateFailure::Network,
                   const std::wstring& detail = {});
  void ShowInstalledVersion();
  // database.db changed (any run, shown or not): tells the service and keeps
  // the version now in place as the floor of later runs.
  void DatabaseChanged();

  // "&user_date=" and the day count of LastUpdate.
  std::wstring MakeStr() const;

 private:
  // What a run's hooks reach the window through: cut when the window goes,
  // so a run that outlives it calls nothing of it.
  struct RunLink;

  void FormShow();
  void FormHide();
  void NextButtonClick();
  void CancelButtonClick();

  void ApplyView(const WizardView& view);
  void ShowErrorText(const ErrorPageText& text);
  void PlaceOnScreen();
  // Copies database.db over db_backup.db, but only when it loads.
  void BackUpDatabase(const std::function<std::optional<std::wstring>(std::span<const uint8_t>)>& check);

  ui::Image Image1;
  ui::Notebook Notebook;
  // Page 0, "Main".
  ui::Label Label9, Label1, Label4;
  // Page 1, "Inet".
  ui::Label Label5;
  ui::ProgressBar ProgressBar;
  ui::Memo LogMemo;
  // Page 2, "Completed".
  ui::Label Label6, Label7;
  ui::Label VersionLabel;  // the installed database's version and date
  // Page 3, "Error".
  ui::Label Label8, Label10, Label11, Label12, Label13;
  ui::Bevel Bevel1;
  ui::Button NextButton;
  ui::Button CancelButton;

  ConfigAccess config_;
  SendHook send_;
  std::wstring dataFolder_;
  std::shared_ptr<RunLink> link_;
  uint64_t lastRun_ = 0;   // number of the newest run
  uint64_t shownRun_ = 0;  // the run the pages show; 0 for none
  // True from the start of a run until the window is hidden or shown again.
  std::atomic<bool> running_ = false;
};

}  // namespace velm

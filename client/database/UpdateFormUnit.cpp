#include "client/database/UpdateFormUnit.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "client/database/DbAcceptance.h"
#include "client/database/DbSignatureFiles.h"
#include "client/database/InetUpdate.h"
#include "client/database/UpdateArtwork.h"
#include "client/database/UpdateList.h"
#include "client/settings/CryptedConfig.h"
#include "shared/DataFolderFiles.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "shared/PipeCommunicationConsts.h"
#include "ui/Application.h"
#include "ui/Dpi.h"
#include "ui/ErrorReport.h"

namespace velm {
namespace {

namespace texts = update_texts;
using ui::Bounds;
using ui::FontSpec;
using ui::FontStyle;

ui::FormOptions WizardOptions() {
  return {.caption = std::wstring(texts::kCaption),
          .clientWidth = 500,
          .clientHeight = 282,
          .border = ui::BorderStyle::Dialog,
          .position = ui::FormPosition::ScreenCenter};
}

// The welcome page's texts: a 12-pixel face; the end pages' headings: 13 pixels, bold.
FontSpec WelcomeFont(FontStyle style = FontStyle::Regular) {
  FontSpec font = ui::DefaultFont();
  font.face = L"Segoe UI";
  font.points = 9;
  font.style = style;
  return font;
}

FontSpec HeadingFont() {
  FontSpec font = ui::DefaultFont();
  font.face = L"MS Sans Serif";
  font.points = 10;
  font.style = FontStyle::Bold;
  return font;
}

void Wrap(ui::Label& label) { label.SetWordWrap(true); }

// The side picture as a 256-colour bitmap.
ui::UniqueBitmap ArtworkBitmap() {
  const IndexedPicture picture = DrawUpdateArtwork();
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header.biSize = sizeof(info.header);
  info.header.biWidth = picture.width;
  info.header.biHeight = -picture.height;  // rows top to bottom
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = static_cast<DWORD>(picture.palette.size());
  for (std::size_t i = 0; i < picture.palette.size() && i < 256; ++i) {
    info.colors[i] = {picture.palette[i].b, picture.palette[i].g, picture.palette[i].r, 0};
  }
  void* bits = nullptr;
  ui::UniqueBitmap bitmap(
      ::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) {
    LogMessage(LastErrorText(), L"TUpdateForm.ArtworkBitmap");
    return nullptr;
  }
  const int stride = (picture.width + 3) & ~3;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(static_cast<uint8_t*>(bits) + static_cast<std::size_t>(y) * stride,
                picture.pixels.data() + static_cast<std::size_t>(y) * picture.width, picture.width);
  }
  return bitmap;
}

}  // namespace

struct TUpdateForm::RunLink {
  std::mutex mutex;  // QueryCancel asks from the run's threads
  TUpdateForm* form = nullptr;

  TUpdateForm* Form() {
    std::lock_guard lock(mutex);
    return form;
  }
};

TUpdateForm::TUpdateForm(ConfigAccess config, SendHook send, std::wstring dataFolder)
    : ui::Form(WizardOptions()),
      Image1(*this, {8, 8, 145, 217}),
      Notebook(*this, {160, 8, 329, 217}, {L"Main", L"Inet", L"Completed", L"Error"}),
      Label9(Notebook.Page(0), {16, 8, 297, 49}, texts::kWelcome),
      Label1(Notebook.Page(0), {16, 63, 286, 33}, texts::kGuide),
      Label4(Notebook.Page(0), {16, 112, 297, 0}, texts::kClickNext),
      Label5(Notebook.Page(1), {16, 8, 297, 0}, texts::kPatient),
      ProgressBar(Notebook.Page(1), {15, 35, 297, 17}),
      LogMemo(Notebook.Page(1), {16, 65, 297, 137}),
      Label6(Notebook.Page(2), {16, 8, 297, 0}, texts::kCompleted),
      Label7(Notebook.Page(2), {16, 48, 297, 0}, texts::kClickClose),
      VersionLabel(Notebook.Page(2), {16, 80, 297, 33}, L""),
      Label8(Notebook.Page(3), {8, 8, 297, 33}, texts::kError),
      Label10(Notebook.Page(3), {8, 56, 297, 57}, texts::kTryAgain),
      Label11(Notebook.Page(3), {8, 119, 313, 0}, texts::kBeforeSupport),
      Label12(Notebook.Page(3), {56, 135, 265, 0}, texts::kCheckConnection),
      Label13(Notebook.Page(3), {56, 151, 233, 0}, texts::kCheckFirewall),
      Bevel1(*this, {8, 240, 481, 2}, ui::Color::System(COLOR_3DLIGHT), ui::BevelShape::TopLine),
      NextButton(*this, {309, 253, 89, 24}, texts::kNext),
      CancelButton(*this, {408, 253, 81, 24}, texts::kCancel),
      config_(std::move(config)),
      send_(std::move(send)),
      dataFolder_(std::move(dataFolder)),
      link_(std::make_shared<RunLink>()) {
  link_->form = this;
  Image1.SetFit(ui::ImageFit::Stretch);
  Image1.SetBitmap(ArtworkBitmap());
  for (ui::Label* label : {&Label9, &Label1, &Label4}) label->SetFont(WelcomeFont());
  Label9.SetFontStyle(FontStyle::Bold);
  Label6.SetFont(HeadingFont());
  Label8.SetFont(HeadingFont());
  // Every text wraps within the page instead of running past its label: the
  // labels without a height in the design take the height their text needs.
  for (ui::Label* label : {&Label9, &Label1, &Label4, &Label5, &Label6, &Label7, &VersionLabel, &Label8, &Label10,
                           &Label11, &Label12, &Label13}) {
    Wrap(*label);
  }

  // Neither shows a text of its own: a screen reader names them by these.
  ProgressBar.SetAccessibleCaption(std::wstring(texts::kProgressName));
  LogMemo.SetAccessibleCaption(std::wstring(texts::kLogName));

  SetCancelButton(&CancelButton);
  SetActiveControl(&NextButton);
  SetTabOrder({&NextButton, &CancelButton});
  NextButton.OnClick = [this] { NextButtonClick(); };
  CancelButton.OnClick = [this] { CancelButtonClick(); };
  OnShow = [this] { FormShow(); };
  // The close box hides the wizard as Cancel does.
  OnClose = [this](ui::CloseAction& action) {
    action = ui::CloseAction::None;
    FormHide();
  };
}

// The client keeps the wizard until the process ends; a window destroyed
// earlier (a test) cuts its runs' hooks before it goes: they stop at their
// next cancel check and call nothing of it.
TUpdateForm::~TUpdateForm() {
  running_ = false;
  std::lock_guard lock(link_->mutex);
  link_->form = nullptr;
}

void TUpdateForm::ShowWizard() {
  if (Visible()) {
    BringToFront();
    return;
  }
  PlaceOnScreen();
  Show();
  BringToFront();
}

void TUpdateForm::PlaceOnScreen() {
  // The client's main window is hidden: the wizard goes where the user is
  // (the monitor with the mouse), or over the main window when it shows.
  const ui::Application* app = ui::Application::Current();
  HWND owner = app && app->MainForm() ? app->MainForm()->Handle() : nullptr;
  if (owner && (!::IsWindowVisible(owner) || ::IsIconic(owner))) owner = nullptr;
  HMONITOR monitor = nullptr;
  if (owner) {
    monitor = ::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST);
  } else if (POINT cursor{}; ::GetCursorPos(&cursor)) {
    monitor = ::MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
  } else {
    monitor = ::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  }
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) return;
  const ScreenRect work{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  // A monitor of another DPI gives the window another size: take it first.
  if (const unsigned dpi = ui::dpi::ForMonitor(monitor); dpi != DpiValue()) {
    RECT there{work.left, work.top, work.right, work.bottom};
    ::SendMessageW(Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&there));
  }
  RECT own{};
  ::GetWindowRect(Handle(), &own);
  ScreenRect over{};
  if (owner) {
    RECT r{};
    ::GetWindowRect(owner, &r);
    over = {r.left, r.top, r.right, r.bottom};
  }
  const ScreenPoint at =
      WizardOrigin(owner ? &over : nullptr, work, own.right - own.left, own.bottom - own.top);
  ::SetWindowPos(Handle(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TUpdateForm::ApplyView(const WizardView& view) {
  Notebook.SetPageIndex(static_cast<int>(view.page));
  NextButton.SetEnabled(view.nextEnabled);
  NextButton.SetVisible(view.nextVisible);
  CancelButton.SetText(view.closeCaption ? texts::kClose : texts::kCancel);
  // A button that hides or goes grey would take the keyboard with it.
  if (!view.nextEnabled || !view.nextVisible) {
    if (NextButton.Focused() || !::GetFocus()) CancelButton.SetFocus();
  }
}

void TUpdateForm::FormShow() {
  LogMemo.Clear();
  ProgressBar.SetPosition(0);
  ApplyView(ViewOnShow());
  running_ = false;
  shownRun_ = 0;  // a run of an earlier showing no longer owns the pages
}

void TUpdateForm::FormHide() {
  running_ = false;
  shownRun_ = 0;
  Hide();
  if (ui::Application* app = ui::Application::Current()) app->HideTaskbarEntry();
}

void TUpdateForm::CancelButtonClick() { FormHide(); }

std::wstring TUpdateForm::MakeStr() const { return UserDateQuery(UserDateText(config_().LastUpdate())); }

void TUpdateForm::BackUpDatabase(
    const std::function<std::optional<std::wstring>(std::span<const uint8_t>)>& check) {
  const std::wstring database = dataFolder_ + std::wstring(kDatabaseFile);
  const std::wstring backup = dataFolder_ + std::wstring(kDatabaseBackupFile);
  constexpr std::wstring_view where = L"TUpdateForm.NextButtonClick";
  try {
    // Without a database there is nothing to keep; a database that does not
    // load would replace the last backup that does: the old backup stays.
    const std::unique_ptr<MappedFile> view = MappedFile::Open(database, kMaxDownloadBytes);
    if (auto fault = check(view->Bytes())) {
      LogMessage(L"No backup: " + database + L" does not load (" + *fault + L"); " + backup + L" is kept",
                 where);
      return;
    }
    // The bytes checked are the bytes kept.
    ReplaceFileWith(backup, view->Bytes());
  } catch (...) {
    LogMessage(ui::ExceptionMessage(std::current_exception()), where);
  }
}

void TUpdateForm::NextButtonClick() {
  TInetUpdateThread::Target target = TInetUpdateThread::DefaultTarget();
  target.dataFolder = dataFolder_;
  target.keptVersion = KeptDbVersionOf(config_().ReadString(kSectionCommon, kKeyDbVersionFloor, L""));
  const TInetUpdateThread::DatabaseCheck check = target.check;
  // Created first: a new run supersedes any older one still winding down.
  auto run = std::make_unique<TInetUpdateThread>(UpdateEndpoint() + MakeStr(), std::move(target));
  BackUpDatabase(check);
  ApplyView(ViewOnNext());

  // Each run's hooks carry its number: only the run the pages show changes them.
  const uint64_t id = ++lastRun_;
  shownRun_ = id;
  auto link = link_;
  run->OnQueryCancel = [link] {
    std::lock_guard lock(link->mutex);
    return !link->form || link->form->QueryCancel();
  };
  run->OnStatusLine = [link, id](const std::wstring& text) {
    if (TUpdateForm* f = link->Form(); f && f->shownRun_ == id) f->AddStatusLine(text);
  };
  run->OnProgress = [link, id](const std::wstring& text, int32_t position, int32_t maximum) {
    if (TUpdateForm* f = link->Form(); f && f->shownRun_ == id) f->ShowProgress(text, position, maximum);
  };
  // Why the run failed: told on the worker before its failing end is queued.
  struct Failure {
    std::mutex mutex;
    UpdateFailure why = UpdateFailure::Network;
    std::wstring detail;
  };
  auto failure = std::make_shared<Failure>();
  run->OnFailure = [failure](UpdateFailure why, const std::wstring& detail) {
    std::lock_guard lock(failure->mutex);
    failure->why = why;
    failure->detail = detail;
  };
  run->OnFinished = [link, id, failure](bool noUpdates, bool failed) {
    UpdateFailure why;
    std::wstring detail;
    {
      std::lock_guard lock(failure->mutex);
      why = failure->why;
      detail = failure->detail;
    }
    if (TUpdateForm* f = link->Form()) f->RunFinished(id, noUpdates, failed, why, detail);
  };
  run->OnDatabaseChanged = [link] {
    if (TUpdateForm* f = link->Form()) f->DatabaseChanged();
  };
  running_ = true;
  try {
    TInetUpdateThread::Resume(std::move(run));
  } catch (...) {
    // No thread, no run: its end is shown at once instead of a progress page for ever.
    LogMessage(ui::ExceptionMessage(std::current_exception()), L"TUpdateForm.NextButtonClick");
    RunFinished(id, false, true);
  }
}

void TUpdateForm::AddStatusLine(const std::wstring& text) { LogMemo.AddLine(text); }

void TUpdateForm::ShowProgress(const std::wstring& text, int32_t position, int32_t maximum) {
  if (ProgressReplacesLastLine(LogMemo.LastLine(), text)) LogMemo.SetLastLine(text);
  ProgressBar.SetPosition(ProgressPercent(position, maximum));
}

void TUpdateForm::UpdateFinished(bool noUpdates, bool failed) {
  if (shownRun_ == 0) shownRun_ = ++lastRun_;  // a run the hooks were called for by hand
  RunFinished(shownRun_, noUpdates, failed);
}

void TUpdateForm::DatabaseChanged() {
  if (send_) send_(kMsgDbUpdated);
  // The version now in place (signed as it is) becomes the floor: a later
  // run takes nothing older, even when database.db.sig is gone by then.
  try {
    const uint64_t version = InstalledDatabaseVersion(dataFolder_, TrustedDatabaseKeys());
    if (version == 0) return;
    config_().Amend([version](TCryptedConfig& fresh) {
      const uint64_t kept = KeptDbVersionOf(fresh.ReadString(kSectionCommon, kKeyDbVersionFloor, L""));
      if (version > kept) fresh.SetString(kSectionCommon, kKeyDbVersionFloor, KeptDbVersionText(version));
    });
  } catch (...) {
    LogMessage(ui::ExceptionMessage(std::current_exception()), L"TUpdateForm.DatabaseChanged");
  }
}

void TUpdateForm::ShowErrorText(const ErrorPageText& text) {
  Label10.SetText(text.reason);
  // Without the advice, the reason has the room of the whole page.
  Label10.SetBounds(text.networkAdvice ? Bounds{8, 56, 297, 57} : Bounds{8, 56, 313, 150});
  for (ui::Label* advice : {&Label11, &Label12, &Label13}) advice->SetVisible(text.networkAdvice);
}

void TUpdateForm::RunFinished(uint64_t run, bool noUpdates, bool failed, UpdateFailure why,
                              const std::wstring& detail) {
  const RunOutcome outcome = OutcomeOfRun(noUpdates, failed, run == shownRun_);
  if (outcome.showLatestUpdateBox) {
    const ui::Application* app = ui::Application::Current();
    const std::wstring title = app ? app->Title() : std::wstring();
    const std::wstring text(texts::kLatestUpdate);
    ::MessageBoxW(Handle(), text.c_str(), title.c_str(), MB_OK);
  }
  if (outcome.storeLastUpdate) {
    try {
      // Only the date, on the file as it is now (the service may have written it meanwhile).
      config_().Amend([](TCryptedConfig& fresh) { fresh.SetDateTime(kSectionCommon, kKeyLastUpdate, fresh.Now()); });
    } catch (...) {
      // The new database is in place and the service told; the next run only
      // asks the server with an older date.
      LogMessage(ui::ExceptionMessage(std::current_exception()), L"TUpdateForm.UpdateFinished");
    }
  }
  if (outcome.changePages) {
    if (outcome.view.page == WizardPage::Completed) ShowInstalledVersion();
    if (outcome.view.page == WizardPage::Error) ShowErrorText(ErrorPageFor(why, detail));
    ApplyView(outcome.view);
  }
}

void TUpdateForm::ShowInstalledVersion() {
  uint64_t version = 0;
  try {
    version = InstalledDatabaseVersion(dataFolder_, TrustedDatabaseKeys());
  } catch (...) {
    LogMessage(ui::ExceptionMessage(std::current_exception()), L"TUpdateForm.ShowInstalledVersion");
  }
  VersionLabel.SetText(InstalledDatabaseText(version, DbVersionDate(version)));
}

}  // namespace velm

#include "client/alerts/AlertWindow.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <utility>

#include "client/alerts/AlertControls.h"
#include "client/alerts/Emblem.h"
#include "client/alerts/InputGuard.h"
#include "shared/DecimalText.h"
#include "shared/Logger.h"
#include "shared/Utf16Text.h"
#include "ui/Application.h"

namespace velm {
namespace {

using ui::Color;

constexpr Color kWhite = Color::System(COLOR_WINDOW);
constexpr Color kMenu = Color::System(COLOR_MENU);
// The publisher line: green for a verified signer, dark red for a claim
// nobody vouches for, grey while the check runs.
constexpr Color kVerifiedColor = Color::FromRgb(0, 122, 0);
constexpr Color kNotVerifiedColor = Color::FromRgb(176, 0, 0);
constexpr Color kUnknownColor = Color::FromRgb(150, 80, 0);  // signed, revocation not known
constexpr Color kCheckingColor = Color::System(COLOR_GRAYTEXT);
constexpr UINT_PTR kSignatureTimer = 1;       // the check's deadline
constexpr UINT_PTR kSignatureStartTimer = 2;  // starts the check once the alert has painted
constexpr UINT_PTR kInputGuardTimer = 3;      // the input guard has run out

// The emblem at twice its design size, so it stays crisp when scaled.
ui::UniqueBitmap EmblemBitmap() {
  constexpr int kWidth = 64, kHeight = 78;
  const auto pixels = EmblemPixels(kWidth, kHeight);
  uint32_t* bits = nullptr;
  ui::UniqueBitmap bitmap = ui::CreateTopDownBitmap(nullptr, kWidth, kHeight, bits);
  if (bitmap) std::memcpy(bits, pixels.data(), pixels.size() * sizeof(uint32_t));
  return bitmap;
}

ui::FontSpec Points(int points, Color color = Color::System(COLOR_WINDOWTEXT)) {
  ui::FontSpec font = ui::DefaultFont();
  font.points = points;
  font.color = color;
  return font;
}

}  // namespace

bool AskWarning(AlertWarning warning, HWND owner) {
  const std::wstring text = AsWide(WarningText(warning));
  const std::wstring title = AsWide(kWarningTitle);
  return ::MessageBoxW(owner, text.c_str(), title.c_str(),
                       MB_YESNOCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL) == IDYES;
}

TAlertWindow::TAlertWindow(const AlertLayout& layout, TMessageLookup& lookup)
    : ui::Form({.caption = L"Velmora - Security made easy",
                .clientWidth = 455,
                .clientHeight = 294,
                .border = layout.closeButton ? ui::BorderStyle::Dialog : ui::BorderStyle::DialogNoSystemMenu,
                .position = ui::FormPosition::ScreenCenter,
                .stayOnTop = true,
                .color = kWhite}),
      TopGradient(*this, {-1, 0, 457, 48}, layout.bandFrom, layout.bandTo, 100),
      TitleImage(*this, {18, 4, 32, 39}),
      Label3(*this, {67, 12, 0, 0}, layout.heading),
      IconImage(*this, layout.icon),
      AppTitleLabel(*this, layout.title, L""),
      PublsiherLabel(*this, layout.publisher, L""),
      FileNameLabel(*this, layout.fileName, L""),
      Splitter1(*this, {0, 188, 454, 2}, Color::System(COLOR_3DLIGHT)),
      Panel1(*this, {0, 190, 547, 103}, kMenu),
      ManageListsLink(Panel1, layout.link, L"Manage lists of allowed and denied items"),
      Splitter2(Panel1, {0, 72, 547, 1}, Color::FromRgb(224, 224, 224)),
      Splitter3(Panel1, {0, 73, 547, 1}, kMenu),
      Label5(Panel1, {16, 82, 0, 0}, L"Velmora helps stop unauthorized changes to your computer."),
      lookup_(lookup) {
  TitleImage.SetBitmap(EmblemBitmap());
  Label3.SetFont(Points(12, Color::System(COLOR_HIGHLIGHTTEXT)));
  // A title or publisher too long for its row shows shortened in the middle;
  // its end (a file's real extension) stays in sight.
  AppTitleLabel.SetElideMiddle(true);
  PublsiherLabel.SetElideMiddle(true);
  FileNameLabel.SetWordWrap(true);
  // A path longer than two lines shows shortened in the middle (drive and file name kept).
  FileNameLabel.SetElideMiddle(true);
  Label5.SetFont(Points(layout.footerPoints));
  // By mouse, Enter or Space alike: held off like the buttons, so a key
  // already on its way when the window popped up opens nothing.
  ManageListsLink.OnClick = [this] {
    if (answering_ || !Visible() || !AcceptsInput()) return;
    if (OnManageLists) OnManageLists();
  };
  // What a screen reader reads: the banner as the window's description, the
  // lines with their captions, the shield and the program's icon by name.
  SetAccessibleDescription(std::wstring(layout.heading));
  TitleImage.SetAccessibleCaption(L"Velmora shield");
  IconImage.SetAccessibleCaption(L"Program icon");
  AppTitleLabel.SetAccessibleCaption(L"Program");
  PublsiherLabel.SetAccessibleCaption(L"Publisher");
  FileNameLabel.SetAccessibleCaption(L"Path");
  // Closing the window (where it has a close button) only hides it, without
  // an answer; the permission alert can only be answered. Neither closes
  // while its warning box waits for the user.
  OnClose = [this, closable = layout.closeButton](ui::CloseAction& action) {
    action = closable && !answering_ ? ui::CloseAction::Hide : ui::CloseAction::None;
  };
  using namespace alert_controls;
  for (const auto& [control, id] : {std::pair<const ui::WindowControl*, int>{&IconImage, kIconImage},
                                    {&AppTitleLabel, kAppTitle},
                                    {&PublsiherLabel, kPublisher},
                                    {&FileNameLabel, kFileName}})
    CheckControlId(*control, id);
}

TAlertWindow::~TAlertWindow() { ::RemovePropW(Handle(), alert_controls::kInputStateProperty); }

void CheckControlId(const ui::WindowControl& control, int id) {
  // Other programs find the labels by these ids: a new control made earlier must not move them.
  if (control.Id() != id)
    throw std::logic_error("alert control id " + std::to_string(control.Id()) + " is not " + std::to_string(id));
}

LRESULT TAlertWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kSignatureTimer) {
    PublisherCheckTimedOut();
    return 0;
  }
  if (message == WM_TIMER && wParam == kSignatureStartTimer) {
    StartPublisherCheck();
    return 0;
  }
  if (message == WM_TIMER && wParam == kInputGuardTimer) {
    ::KillTimer(Handle(), kInputGuardTimer);
    PublishInputState();
    return 0;
  }
  const LRESULT result = ui::Form::HandleMessage(message, wParam, lParam);
  if (message == WM_DPICHANGED) Arrange();
  return result;
}

void TAlertWindow::ShowPublisherLine(const PublisherLine& line) {
  PublsiherLabel.SetFontColor(line.state == PublisherState::Verified      ? kVerifiedColor
                              : line.state == PublisherState::NotVerified ? kNotVerifiedColor
                              : line.state == PublisherState::Unknown     ? kUnknownColor
                                                                          : kCheckingColor);
  // Read with its caption unless the line names itself ("Verified publisher: ...").
  const bool namesItself = line.state == PublisherState::Verified || line.text == kNoClaimNotVerified;
  PublsiherLabel.SetAccessibleCaption(namesItself ? L"" : L"Publisher");
  PublsiherLabel.SetText(AsWide(line.text));
}

void TAlertWindow::SetClaimedPublisher(std::u16string_view claimed) {
  claimedPublisher_ = claimed;
  PublsiherLabel.SetFontColor(Color::System(COLOR_WINDOWTEXT));
  PublsiherLabel.SetAccessibleCaption(L"Publisher");
  PublsiherLabel.SetText(AsWide(claimed));
}

void TAlertWindow::VerifyPublisherOf(std::u16string_view path) {
  std::wstring file = AsWide(path);
  // The same program asked about again while its alert is up keeps its
  // check, the check's deadline and its result: a stream of repeats must
  // neither hold the buttons off nor pile up checks until none can start.
  if (Visible() && !file.empty() && file == checkPath_ && (publisherPending_ || checkResult_)) {
    if (checkResult_)
      ShowPublisherLine(MakePublisherLine(checkResult_->state, claimedPublisher_, AsUtf16(checkResult_->signer)));
    else
      ShowPublisherLine(MakePublisherLine(PublisherState::Checking, claimedPublisher_));
    return;
  }
  const uint64_t check = ++publisherCheck_;  // a result still on its way belongs to an earlier program
  ::KillTimer(Handle(), kSignatureTimer);
  ::KillTimer(Handle(), kSignatureStartTimer);
  checkResult_.reset();
  publisherPending_ = true;
  checkAskedAt_ = std::chrono::steady_clock::now();
  checkPath_ = std::move(file);
  ShowPublisherLine(MakePublisherLine(PublisherState::Checking, claimedPublisher_));
  PublishInputState();
  if (checkPath_.empty()) {
    // No file to check: nobody vouches for the claim.
    PublisherChecked(check, SignatureCheck{});
    return;
  }
  // A timer comes after the paints already due, so reading and hashing the
  // file never competes with the alert's first paint.
  if (!::SetTimer(Handle(), kSignatureStartTimer, USER_TIMER_MINIMUM, nullptr)) StartPublisherCheck();
  // Without this timer the line would wait for a late result; the buttons
  // wait no longer than the deadline all the same.
  const UINT deadline = static_cast<UINT>(kSignatureDeadline.count());
  if (publisherPending_ && !::SetTimer(Handle(), kSignatureTimer, deadline, nullptr))
    LogMessage(L"SetTimer failed " + LastErrorText(),
               L"TAlertWindow.VerifyPublisherOf");
}

void TAlertWindow::StartPublisherCheck() {
  ::KillTimer(Handle(), kSignatureStartTimer);
  if (!publisherPending_) return;
  const uint64_t check = publisherCheck_;
  const bool started = StartSignatureCheck(
      checkPath_, [this, check](SignatureCheck result) { PublisherChecked(check, result); });
  // A path that is never opened, or too many checks stuck: not verified.
  if (!started) PublisherChecked(check, SignatureCheck{});
}

void TAlertWindow::PublisherChecked(uint64_t check, const SignatureCheck& result) {
  if (check != publisherCheck_) return;  // another program's: never shown
  publisherPending_ = false;
  checkResult_ = result;
  ::KillTimer(Handle(), kSignatureTimer);
  if (result.state != PublisherState::Verified && result.status != 0) {
    LogMessage(std::wstring(result.state == PublisherState::Unknown ? L"Signature revocation not known: "
                                                                     : L"Signature not verified: ") +
                   Hex8Text(static_cast<uint32_t>(result.status)),
               L"TAlertWindow.PublisherChecked");
  }
  ShowPublisherLine(MakePublisherLine(result.state, claimedPublisher_, AsUtf16(result.signer)));
  PublishInputState();
}

void TAlertWindow::PublisherCheckTimedOut() {
  ::KillTimer(Handle(), kSignatureTimer);
  if (!publisherPending_) return;
  ++publisherCheck_;  // the late result is dropped when it comes
  publisherPending_ = false;
  checkResult_ = SignatureCheck{};  // a repeat of the question keeps this answer too
  LogMessage(L"Signature check not finished in time; publisher not verified",
             L"TAlertWindow.PublisherCheckTimedOut");
  ShowPublisherLine(MakePublisherLine(PublisherState::NotVerified, claimedPublisher_));
  PublishInputState();
}

void TAlertWindow::ClearIcon() { IconImage.Clear(); }

void TAlertWindow::DrawFileIcon(ui::UniqueIcon icon) {
  if (icon) IconImage.SetIcon(std::move(icon));  // released once, when replaced or cleared
}

// Icon and version block come from one lookup per message, off the main
// thread (see LookUpFile); a path that cannot be looked up in time leaves the
// icon white.
void TAlertWindow::ShowIconOf(std::u16string_view path) {
  ClearIcon();
  if (FileLookup* found = lookup_.Find(path)) DrawFileIcon(std::move(found->icon));
}

void TAlertWindow::ShowAlert() {
  Arrange();
  if (auto* app = ui::Application::Current()) app->ShowTaskbarEntry();
  std::wstring question = ShownQuestion();
  if (!Visible() || question != shownQuestion_) shownAt_ = ::GetTickCount();
  shownQuestion_ = std::move(question);
  ++requestsShown_;
  PublishInputState();
  Show();
  BringToFront();
}

namespace {

RECT RectInParent(const ui::WindowControl& control) {
  RECT r{};
  ::GetWindowRect(control.Handle(), &r);
  ::MapWindowPoints(nullptr, ::GetParent(control.Handle()), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int ToDesign(int pixels, unsigned dpi) {  // rounded up: the edge is never placed short
  return (pixels * static_cast<int>(ui::kDesignDpi) + static_cast<int>(dpi) - 1) / static_cast<int>(dpi);
}

}  // namespace

int TAlertWindow::DesignBottom(const ui::WindowControl& control) const {
  return ToDesign(RectInParent(control).bottom, control.Dpi());
}

int TAlertWindow::DesignRight(const ui::WindowControl& control) const {
  return ToDesign(RectInParent(control).right, control.Dpi());
}

std::wstring TAlertWindow::ShownQuestion() const {
  // Separated by a character no label text holds. The publisher as claimed,
  // not the line: the check's progress on it is no new question.
  return AppTitleLabel.Text() + L'\0' + AsWide(claimedPublisher_) + L'\0' + FileNameLabel.Text();
}

void TAlertWindow::CloseAlert() {
  ::SetPropW(Handle(), alert_controls::kInputStateProperty, nullptr);
  Hide();
  if (auto* app = ui::Application::Current()) app->HideTaskbarEntry();
}

bool TAlertWindow::AcceptsInput() const {
  // The buttons wait for the publisher's check, but never past its deadline.
  if (publisherPending_ && std::chrono::steady_clock::now() - checkAskedAt_ < kSignatureDeadline) return false;
  // The guard asks when the click or key happened: one pressed as the window
  // appeared still belongs to what the user was doing, however late a busy
  // main thread handles it. A message sent from another thread (a screen
  // reader's click) has no input time of its own; it counts when handled.
  const uint32_t now = ::GetTickCount();
  const uint32_t pressed = ::InSendMessage() ? now : static_cast<uint32_t>(::GetMessageTime());
  return InputPastGuard(shownAt_, pressed, now, static_cast<uint32_t>(kInputGuard.count()));
}

void TAlertWindow::PublishInputState() {
  const auto since = std::chrono::milliseconds(static_cast<int32_t>(::GetTickCount() - shownAt_));
  const bool guardOver = since >= kInputGuard;
  const bool publisherKnown =
      !(publisherPending_ && std::chrono::steady_clock::now() - checkAskedAt_ < kSignatureDeadline);
  const uintptr_t state = (guardOver ? alert_controls::kGuardOver : 0u) |
                          (publisherKnown ? alert_controls::kPublisherKnown : 0u);
  ::SetPropW(Handle(), alert_controls::kInputStateProperty, reinterpret_cast<HANDLE>(state));
  if (guardOver) return;
  const auto left = kInputGuard - std::max(since, std::chrono::milliseconds(0));
  ::SetTimer(Handle(), kInputGuardTimer, static_cast<UINT>(std::max<int64_t>(left.count(), 1)), nullptr);
}

void TAlertWindow::Answer(const std::function<void()>& action) {
  // A click that arrives while this window's warning box is open (a posted
  // click, a key the box's loop passed on), or after the window was answered
  // and hidden (a double click), would be a second answer.
  if (answering_ || !Visible() || !AcceptsInput()) return;
  answering_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{answering_};
  action();
}

bool TAlertWindow::Confirm(AlertWarning warning) {
  const uint64_t question = requestsShown_;
  if (!AskWarning(warning, Handle())) return false;  // nothing sent; the window stays as it is
  if (question != requestsShown_) {
    LogMessage(L"A new request arrived while the warning was open; the answer is not sent",
               L"TAlertWindow.Confirm");
    return false;
  }
  return true;
}

}  // namespace velm

#include "client/alerts/AlertWindow.h"

#include <windows.h>

#include <cstring>

#include "client/alerts/Emblem.h"
#include "shared/Logger.h"
#include "shared/Utf16Text.h"
#include "ui/Application.h"

namespace velm {
namespace {

using ui::Color;

constexpr Color kWhite = Color::System(COLOR_WINDOW);
constexpr Color kMenu = Color::System(COLOR_MENU);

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
                .border = layout.closeButton ? ui::BorderStyle::Dialog
                                             : ui::BorderStyle::DialogNoSystemMenu,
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
      Label5(Panel1, {16, 82, 0, 0},
             L"Velmora helps stop unauthorized changes to your computer."),
      lookup_(lookup) {
  TitleImage.SetBitmap(EmblemBitmap());
  Label3.SetFont(Points(12, Color::System(COLOR_HIGHLIGHTTEXT)));
  FileNameLabel.SetWordWrap(true);
  // A path longer than two lines shows shortened in the middle (drive and file name kept).
  FileNameLabel.SetElideMiddle(true);
  Label5.SetFont(Points(layout.footerPoints));
  ManageListsLink.OnClick = [this] {
    if (OnManageLists) OnManageLists();
  };
  // Closing the window (where it has a close button) only hides it, without
  // an answer; the permission alert can only be answered. Neither closes
  // while its warning box waits for the user.
  OnClose = [this, closable = layout.closeButton](ui::CloseAction& action) {
    action = closable && !answering_ ? ui::CloseAction::Hide : ui::CloseAction::None;
  };
}

LRESULT TAlertWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = ui::Form::HandleMessage(message, wParam, lParam);
  if (message == WM_DPICHANGED) Arrange();
  return result;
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
  if (!Visible() || question != shownQuestion_) shownAt_ = std::chrono::steady_clock::now();
  shownQuestion_ = std::move(question);
  ++requestsShown_;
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
  // Separated by a character no label text holds.
  return AppTitleLabel.Text() + L'\0' + PublsiherLabel.Text() + L'\0' + FileNameLabel.Text();
}

void TAlertWindow::CloseAlert() {
  Hide();
  if (auto* app = ui::Application::Current()) app->HideTaskbarEntry();
}

bool TAlertWindow::AcceptsInput() const {
  return std::chrono::steady_clock::now() - shownAt_ >= kInputGuard;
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

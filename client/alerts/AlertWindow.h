#pragma once
// What the two alert windows share: the colour band with emblem and heading,
// the program's icon, title, publisher and path, the bottom panel with the
// lists link, closing, and the guard against keys already on their way when
// the window pops up.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "Buttons.h"
#include "Form.h"
#include "Graphics.h"
#include "Labels.h"
#include "Panel.h"

namespace velm {

// Geometry and colours that differ between the two windows.
struct AlertLayout {
  ui::Color bandFrom, bandTo;
  std::wstring_view heading;
  ui::Bounds icon, title, publisher, fileName;
  ui::Bounds link;  // in the panel
  bool closeButton;
  int footerPoints;
};

class TAlertWindow : public ui::Form {
 public:
  // How long after showing the window its buttons and keys ignore input.
  static constexpr std::chrono::milliseconds kInputGuard{500};

  // Opens the options window on its allow-list page.
  std::function<void()> OnManageLists;

  // Fills the icon area white, removing the previous request's icon.
  void ClearIcon();
  // Draws the shell's icon of the file; nothing when the shell has none.
  void DrawFileIcon(std::wstring_view fileName);
  // Shows the window and the application's taskbar entry, without waiting.
  void ShowAlert();
  // Hides the window, then the application's taskbar entry.
  void CloseAlert();
  // False while a click or key may still belong to what the user did before
  // the window appeared.
  bool AcceptsInput() const;

  // Band and top of the window.
  ui::GradientBand TopGradient;
  ui::Image TitleImage;
  ui::Label Label3;
  ui::Image IconImage;
  ui::Label AppTitleLabel;
  ui::Label PublsiherLabel;
  ui::Label FileNameLabel;
  ui::Bevel Splitter1;
  ui::Panel Panel1;
  ui::LinkLabel ManageListsLink;
  ui::Bevel Splitter2;
  ui::Bevel Splitter3;
  ui::Label Label5;

 protected:
  explicit TAlertWindow(const AlertLayout& layout);

  // Where every button's answer starts: ignored while the input guard holds.
  void Answer(const std::function<void()>& action);

 private:
  std::chrono::steady_clock::time_point shownAt_{};
};

}  // namespace velm

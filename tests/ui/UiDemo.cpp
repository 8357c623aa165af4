// A window in the shape of the permission alert, with the tray icon, to look
// at the layer under Xvfb. Ends after the given number of seconds (default 30)
// or through the tray menu's Exit.
#include <windows.h>

#include <cwchar>

#include "ui/AppIcon.h"
#include "ui/Application.h"
#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Labels.h"
#include "ui/Menu.h"
#include "ui/Panel.h"
#include "ui/TrayIcon.h"

namespace velm::ui {
namespace {

constexpr Color kHighlightText = Color::System(COLOR_HIGHLIGHTTEXT);

// Starts from DefaultFont so the other attributes stay, changing only size and colour. Colour
// defaults to the system window text.
FontSpec Sized(int points, Color color = Color::System(COLOR_WINDOWTEXT)) {
  FontSpec font = DefaultFont();
  font.points = points;
  font.color = color;
  return font;
}

// Members are built in declaration order after the Form base, each given its parent and a
// rectangle of left, top, width, height. Panel1 therefore has to stand above the controls that
// name it as parent.
class DemoForm : public Form {
 public:
  DemoForm()
      : Form({.caption = L"Velmora - Security made easy",
              .clientWidth = 455,
              .clientHeight = 294,
              .border = BorderStyle::DialogNoSystemMenu,
              .position = FormPosition::ScreenCenter,
              .stayOnTop = true,
              .color = Color::System(COLOR_WINDOW)}) {
    TitleImage.SetIcon(LoadAppIcon(64));
    // LoadIconW with a null instance yields a shared system icon, which must not be destroyed. It
    // therefore goes through SetSharedIcon.
    IconImage.SetSharedIcon(::LoadIconW(nullptr, IDI_APPLICATION));
    Label3.SetFont(Sized(12, kHighlightText));
    AlertDescriptionLabel.SetFont(Sized(9));
    FileNameLabel.SetWordWrap(true);
    SetDefaultButton(&ContinueButton);
    SetCancelButton(&CancelButton);
    // Tab order among the panel's controls: Cancel comes first although Continue is the default
    // button.
    Panel1.SetTabOrder({&CancelButton, &ContinueButton, &AlwaysAllowCheckBox, &AlwaysDenyCheckBox});
    // Both buttons only hide the form. The application keeps running in the tray until Exit or the
    // timer ends it.
    ContinueButton.OnClick = [this] { Hide(); };
    CancelButton.OnClick = [this] { Hide(); };
  }

  // Left -1 and width 457 make the band reach one pixel past both edges of the 455-wide client
  // area.
  GradientBand TopGradient{*this, {-1, 0, 457, 48}, Color::FromRgb(2, 82, 135), Color::FromRgb(28, 120, 135)};
  Image TitleImage{*this, {18, 4, 32, 39}};
  Label Label3{*this, {67, 12, 0, 0}, L"Velmora needs your permission to continue"};
  Label AlertDescriptionLabel{*this, {8, 54, 0, 0}, L"A program wants to change a system-critical folder:"};
  Image IconImage{*this, {34, 96, 32, 32}};
  Label AppTitleLabel{*this, {96, 81, 0, 0}, L"Example Setup Program"};
  Label PublsiherLabel{*this, {96, 102, 0, 0}, L"Unidentified publisher"};
  Label FileNameLabel{
      *this, {96, 123, 344, 37}, L"C:\\Users\\Public\\Downloads\\A rather long folder name\\setup.exe"};
  Label Label4{*this, {18, 166, 0, 0}, L"If you started this action, continue."};
  Bevel Splitter1{*this, {0, 188, 454, 2}, Color::System(COLOR_3DLIGHT)};
  Panel Panel1{*this, {0, 190, 547, 103}, Color::System(COLOR_MENU)};
  CheckBox AlwaysAllowCheckBox{Panel1, {18, 8, 250, 17}, L"Always allow every action of this program"};
  CheckBox AlwaysDenyCheckBox{Panel1, {18, 27, 250, 17}, L"Always deny every action of this program"};
  Button ContinueButton{Panel1, {283, 15, 82, 25}, L"Continue"};
  Button CancelButton{Panel1, {369, 15, 81, 25}, L"Cancel"};
  LinkLabel ManageListsLink{Panel1, {16, 50, 0, 0}, L"Manage lists of allowed and denied items"};
  Bevel Splitter2{Panel1, {0, 72, 454, 1}, Color::FromRgb(224, 224, 224)};
  Bevel Splitter3{Panel1, {0, 73, 454, 1}, Color::System(COLOR_MENU)};
  Label Label5{Panel1, {16, 82, 0, 0}, L"Velmora helps stop unauthorized changes to your computer."};
};

// Timer callback. Application::Current is checked for null before Terminate is called.
void CALLBACK EndDemo(HWND, UINT, UINT_PTR, DWORD) {
  if (Application* current = Application::Current()) current->Terminate();
}

}  // namespace
}  // namespace velm::ui

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  using namespace velm::ui;
  // A null or empty command line gives 30 seconds. _wtoi yields 0 for text that is not a number.
  const int seconds = commandLine && *commandLine ? _wtoi(commandLine) : 30;
  Application app(instance);
  app.SetTitle(L"Velm Alert");
  DemoForm form;
  PopupMenu menu;
  // Options only shows the form, which Continue and Cancel hide again.
  menu.Add(L"&Options", [&] { form.Show(); }).isDefault = true;
  menu.AddSeparator();
  menu.Add(L"&Exit", [&] { app.Terminate(); });
  TrayIcon tray;
  tray.SetPopupMenu(&menu);
  app.SetMainForm(&form);
  app.ShowTaskbarEntry();
  // The loop ends on its own after a while, so a forgotten demo never lingers.
  ::SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000, EndDemo);
  // Run returns once Terminate is called, from the Exit item or from EndDemo.
  app.Run();
  return 0;
}

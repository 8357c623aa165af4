// The layout check of the UI driver on small windows of the test's own: a good
// layout passes; clipped text, a label past the window's edge, overlapping
// controls and a label sized by its advances alone are reported.
#include <gtest/gtest.h>

#include <functional>

#include "testbed/uidriver/LayoutCheck.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Labels.h"
#include "ui/Panel.h"
#include "ui/TextMeasure.h"

namespace velm::ui {
namespace {

using test::UiTest;

class LayoutCheckTest : public UiTest {};

FormOptions Small() {
  return {.caption = L"Layout check",
          .clientWidth = 300,
          .clientHeight = 200,
          .border = BorderStyle::Dialog,
          .position = FormPosition::ScreenCenter,
          .color = Color::System(COLOR_WINDOW)};
}

std::string Joined(const std::vector<std::wstring>& problems) {
  std::string out;
  for (const auto& p : problems) out += test::Narrow(p) + "\n";
  return out;
}

TEST_F(LayoutCheckTest, AGoodLayoutPasses) {
  Form form(Small());
  Label caption(form, {8, 8, 0, 0}, L"Name from database:");
  Label value(form, {150, 8, 0, 0}, L"Trojan.X");
  Label wrapped(form, {8, 30, 280, 0},
                L"A description long enough to take two lines in a window that is this narrow.");
  wrapped.SetWordWrap(true);
  Label empty(form, {8, 30, 0, 0}, L"");  // empty texts are not looked at
  Panel panel(form, {0, 120, 300, 80}, Color::System(COLOR_MENU));
  CheckBox box(panel, {8, 8, 200, 17}, L"Never warn about this again");
  Button button(panel, {210, 40, 82, 25}, L"Continue");
  Label footer(panel, {8, 60, 0, 0}, L"Footer text inside the panel.");
  LinkLabel link(panel, {8, 32, 0, 0}, L"Manage lists");  // room for its focus rectangle
  form.Show();
  const auto problems = ui_driver::LayoutProblems(form.Handle());
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST_F(LayoutCheckTest, EachFaultIsReported) {
  struct Case {
    const char* name;
    std::function<void(Form&, std::vector<std::unique_ptr<Control>>&)> build;
    const wchar_t* expected;  // part of the one problem reported
  } cases[] = {
      {"label given a size too small",
       [](Form& f, auto& keep) {
         keep.push_back(std::make_unique<Label>(f, Bounds{8, 8, 40, 15}, L"Much wider than forty pixels"));
       },
       L"text needs"},
      {"wrapped label too short for its lines",
       [](Form& f, auto& keep) {
         auto l = std::make_unique<Label>(f, Bounds{8, 8, 120, 15},
                                          L"This text takes several lines at this width");
         l->SetWordWrap(true);
         keep.push_back(std::move(l));
       },
       L"text needs"},
      {"label running past the window's edge",
       [](Form& f, auto& keep) {
         keep.push_back(std::make_unique<Label>(f, Bounds{250, 8, 0, 0}, L"Runs past the edge"));
       },
       L"cut by the window"},
      {"label running past its panel",
       [](Form& f, auto& keep) {
         auto panel = std::make_unique<Panel>(f, Bounds{0, 100, 150, 50}, Color::System(COLOR_MENU));
         keep.push_back(std::make_unique<Label>(*panel, Bounds{100, 8, 0, 0}, L"Past the panel"));
         keep.insert(keep.begin(), std::move(panel));  // the panel outlives its label
       },
       L"cut by VelmPanel"},
      {"caption reaching its value",
       [](Form& f, auto& keep) {
         keep.push_back(
             std::make_unique<Label>(f, Bounds{8, 8, 0, 0}, L"Name from database of malicious programs:"));
         keep.push_back(std::make_unique<Label>(f, Bounds{100, 8, 0, 0}, L"Trojan.X"));
       },
       L"overlaps"},
      {"tab stop sized to its text alone",
       [](Form& f, auto& keep) {
         auto l = std::make_unique<Label>(f, Bounds{8, 8, 0, 0}, L"Update now");
         l->SetTabStop(true);  // focusable, but without the room of its focus rectangle
         keep.push_back(std::move(l));
       },
       L"inside its focus rectangle"},
      {"check box narrower than box and text",
       [](Form& f, auto& keep) {
         keep.push_back(std::make_unique<CheckBox>(f, Bounds{8, 8, 60, 17}, L"Always allow every action"));
       },
       L"text needs"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Form form(Small());
    std::vector<std::unique_ptr<Control>> keep;
    c.build(form, keep);
    form.Show();
    const auto problems = ui_driver::LayoutProblems(form.Handle());
    ASSERT_EQ(problems.size(), 1u) << Joined(problems);
    EXPECT_NE(problems[0].find(c.expected), std::wstring::npos) << Joined(problems);
    while (!keep.empty()) keep.pop_back();  // labels before the panel that holds them
  }
}

TEST_F(LayoutCheckTest, ALabelSizedByItsAdvancesAloneIsReportedWhereTheTextDrawsWider) {
  // A label measured as the advances add up loses what the renderer draws
  // past them (the final "." of the alerts' footer at 9 pt).
  FormOptions wide = Small();
  wide.clientWidth = 455;
  Form form(wide);
  const std::wstring text = L"Velmora helps stop unauthorized changes to your computer.";
  FontSpec nine = DefaultFont();
  nine.points = 9;
  Label probe(form, {8, 8, 0, 0}, text);
  probe.SetFont(nine);
  HDC screen = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(screen, probe.FontHandle());
  SIZE advance{};
  ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &advance);
  const int drawn = DrawnWidth(screen, text);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  if (drawn == advance.cx) GTEST_SKIP() << "this font draws exactly as wide as its advances";
  probe.SetAutoSize(false);
  probe.SetBounds({8, 8, static_cast<int>(advance.cx), static_cast<int>(advance.cy) + 2});
  form.Show();
  const auto problems = ui_driver::LayoutProblems(form.Handle());
  ASSERT_EQ(problems.size(), 1u) << Joined(problems);
  EXPECT_NE(problems[0].find(L"text needs"), std::wstring::npos) << Joined(problems);
  // Autosized, the label has the room.
  probe.SetAutoSize(true);
  EXPECT_TRUE(ui_driver::LayoutProblems(form.Handle()).empty());
}

}  // namespace
}  // namespace velm::ui

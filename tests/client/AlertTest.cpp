// Both alert windows end to end: the service stand-in asks, the UI driver
// answers as a user would, and the stand-in records the word that came back.
#include <gtest/gtest.h>

#include <cwchar>

#include "testbed/harness/ClientSuite.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;

enum class Box { None, Yes, No, Cancel };

// Answers the warning box with the button of `box`; returns the box's text.
std::wstring AnswerWarning(Box box) {
  const wchar_t* button = box == Box::Yes ? L"&Yes" : box == Box::No ? L"&No" : L"Cancel";
  return ud::AnswerMessageBox(L"Warning", button, 5000);
}

// One client and one service for the whole suite: every case is one request.
class AlertTest : public ClientSuite {
 protected:
  static void SetUpTestSuite() { StartSuite(ClientFolder(L"alerts")); }
  static void TearDownTestSuite() { EndSuite(); }

  // Sends a request and returns its window once it is visible and past its
  // input guard.
  HWND Request(const std::string& fields) {
    const auto reply = service_->SendWords({0}, fields);
    EXPECT_TRUE(reply) << reply;
    const bool permission = !fields.starts_with("TRANSFER_RED_ALERT");
    HWND window = nullptr;
    WaitUntil([&] { return (window = client_->VisibleAlert(permission)) != nullptr; });
    EXPECT_TRUE(WaitUntilAlertTakesInput(window));
    return window;
  }

  HWND Control(HWND window, const std::wstring& text) {
    HWND c = ud::FindChildByText(window, text);
    EXPECT_NE(c, nullptr) << Narrow(text);
    return c;
  }

  // Words the service received since the suite started.
  std::vector<std::string> Answers() {
    return service_->ReceivedTexts(0);
  }

  // Waits for the next answer; empty when none came within timeoutMs.
  std::string NextAnswer(size_t before, DWORD timeoutMs = 3000) {
    WaitUntil([&] { return Answers().size() > before; }, timeoutMs);
    const auto words = Answers();
    return words.size() > before ? words[before] : "";
  }

};

struct PermissionRow {
  const char* name;
  bool allow, deny;
  const wchar_t* button;
  Box warning;
  const char* word;  // empty: nothing is sent and the window stays
};

TEST_F(AlertTest, PermissionAlertAnswerTable) {
  const PermissionRow rows[] = {
      {"continue", false, false, L"Continue", Box::None, "ALLOW_IT"},
      {"continue, allow box", true, false, L"Continue", Box::None, "ALLOW_IT_ALWAYS"},
      {"continue, deny box, Yes", false, true, L"Continue", Box::Yes, "ALLOW_IT"},
      {"continue, deny box, No", false, true, L"Continue", Box::No, ""},
      {"continue, deny box, Cancel", false, true, L"Continue", Box::Cancel, ""},
      {"cancel", false, false, L"Cancel", Box::None, "DENY_IT"},
      {"cancel, deny box", false, true, L"Cancel", Box::None, "DENY_IT_ALWAYS"},
      {"cancel, allow box, Yes", true, false, L"Cancel", Box::Yes, "DENY_IT"},
      {"cancel, allow box, No", true, false, L"Cancel", Box::No, ""},
      {"cancel, allow box, Cancel", true, false, L"Cancel", Box::Cancel, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HWND alert = Request("TRANSFER_ALERT 200 C:\\apps\\tool.exe");
    ASSERT_NE(alert, nullptr);
    HWND allow = Control(alert, L"Always allow every action of this program");
    HWND deny = Control(alert, L"Always deny every action of this program");
    EXPECT_FALSE(ud::IsChecked(allow));
    EXPECT_FALSE(ud::IsChecked(deny));
    if (row.allow) ud::Click(allow);
    if (row.deny) ud::Click(deny);
    WaitUntil([&] { return ud::IsChecked(allow) == row.allow && ud::IsChecked(deny) == row.deny; }, 3000);
    const size_t before = Answers().size();
    ud::Click(Control(alert, row.button));
    if (row.warning != Box::None) {
      const std::wstring text = AnswerWarning(row.warning);
      EXPECT_NE(
          text.find(row.allow ? L"\u201CCancel\u201D which DENIES" : L"\u201CContinue\u201D which ALLOWS"),
          std::wstring::npos)
          << Narrow(text);
    }
    if (*row.word) {
      EXPECT_EQ(NextAnswer(before), row.word);
      EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));
    } else {
      EXPECT_EQ(NextAnswer(before, 800), "");
      EXPECT_TRUE(ud::IsVisible(alert));
      EXPECT_EQ(ud::IsChecked(allow), row.allow);
      EXPECT_EQ(ud::IsChecked(deny), row.deny);
      // Answer it plainly so the next row starts from a closed window.
      ud::Click(row.allow ? allow : deny);  // uncheck
      WaitUntil([&] { return !ud::IsChecked(allow) && !ud::IsChecked(deny); }, 3000);
      ud::Click(Control(alert, L"Cancel"));
      EXPECT_EQ(NextAnswer(before), "DENY_IT");
    }
  }
}

using namespace alert_controls;

std::wstring Label(HWND window, int id) { return AlertLabel(window, id); }

// Visible warning boxes of the client.
int WarningBoxes(DWORD pid) {
  int count = 0;
  for (HWND window : ud::TopWindows(pid, true)) {
    wchar_t cls[32] = {};
    ::GetClassNameW(window, cls, 32);
    count += ud::Text(window) == L"Warning" && std::wstring(cls) == L"#32770";
  }
  return count;
}

TEST_F(AlertTest, WhileAWarningIsOpenTheAlertTakesNoOtherAnswer) {
  HWND alert = Request("TRANSFER_ALERT 64 C:\\apps\\tool.exe");
  ASSERT_NE(alert, nullptr);
  HWND deny = Control(alert, L"Always deny every action of this program");
  ud::Click(deny);
  ASSERT_TRUE(WaitUntil([&] { return ud::IsChecked(deny); }, 3000));
  const size_t before = Answers().size();
  ud::Click(Control(alert, L"Continue"));
  ASSERT_TRUE(WaitUntil([&] { return WarningBoxes(client_->pid()) == 1; }, 5000));

  // Cancel, and Continue again, on the alert behind the open box.
  ud::Click(Control(alert, L"Cancel"));
  ud::Click(Control(alert, L"Continue"));
  EXPECT_EQ(NextAnswer(before, 1000), "") << "the alert answered behind its warning";
  EXPECT_EQ(WarningBoxes(client_->pid()), 1) << "a second warning opened";

  AnswerWarning(Box::Yes);
  EXPECT_EQ(NextAnswer(before), "ALLOW_IT");
  EXPECT_EQ(NextAnswer(before + 1, 1000), "") << "one question, one answer";
  EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));
  // Whatever a faulty client left open must not disturb the next case.
  while (WarningBoxes(client_->pid()) > 0) AnswerWarning(Box::Cancel), ::Sleep(200);
  if (ud::IsVisible(alert)) ud::PressKey(alert, VK_ESCAPE);
}

TEST_F(AlertTest, ADoubleClickAnswersOnce) {
  for (const char* request :
       {"TRANSFER_ALERT 64 C:\\apps\\tool.exe", "TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High"}) {
    SCOPED_TRACE(request);
    HWND alert = Request(request);
    ASSERT_NE(alert, nullptr);
    const bool permission = std::string(request).starts_with("TRANSFER_ALERT");
    HWND button = Control(alert, permission ? L"Continue" : L"Kill program");
    const size_t before = Answers().size();
    ud::Click(button);
    ud::Click(button);  // the second click is already queued when the first answers
    EXPECT_EQ(NextAnswer(before), permission ? "ALLOW_IT" : "DENY_IT");
    EXPECT_EQ(NextAnswer(before + 1, 1000), "") << "the hidden window answered again";
  }
}

TEST_F(AlertTest, ARequestArrivingDuringAWarningIsNotAnsweredByIt) {
  struct Case {
    const char* first;
    const wchar_t* box;     // the box to check
    const wchar_t* button;  // the button that asks
    const char* second;
    const wchar_t* secondFile;
  } cases[] = {
      {"TRANSFER_ALERT 64 C:\\apps\\first.exe", L"Always deny every action of this program", L"Continue",
       "TRANSFER_ALERT 96 C:\\apps\\second.exe", L"C:\\apps\\second.exe"},
      {"TRANSFER_ALERT 64 C:\\apps\\first.exe", L"Always allow every action of this program", L"Cancel",
       "TRANSFER_ALERT 96 C:\\apps\\second.exe", L"C:\\apps\\second.exe"},
      {"TRANSFER_RED_ALERT C:\\bad\\first.exe Trojan.A High", L"Never warn about this program again",
       L"Do nothing", "TRANSFER_RED_ALERT C:\\bad\\second.exe Trojan.B Severe", L"C:\\bad\\second.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    HWND alert = Request(c.first);
    ASSERT_NE(alert, nullptr);
    HWND box = Control(alert, c.box);
    ud::Click(box);
    ASSERT_TRUE(WaitUntil([&] { return ud::IsChecked(box); }, 3000));
    const size_t before = Answers().size();
    ud::Click(Control(alert, c.button));
    ASSERT_TRUE(WaitUntil([&] { return WarningBoxes(client_->pid()) == 1; }, 5000));

    ASSERT_TRUE(service_->SendWords({0}, c.second));
    ASSERT_TRUE(WaitUntil([&] { return Label(alert, kFileName) == c.secondFile; }, 5000));
    AnswerWarning(Box::Yes);
    EXPECT_EQ(NextAnswer(before, 1000), "") << "an answer went to a question never seen";
    EXPECT_TRUE(ud::IsVisible(alert)) << "the new question stays up";
    EXPECT_EQ(Label(alert, kFileName), c.secondFile);

    ASSERT_TRUE(WaitUntilAlertTakesInput(alert));  // its input guard
    // Escape answers only the permission alert; Enter answers both.
    ud::PressKey(alert, std::string(c.second).starts_with("TRANSFER_RED_ALERT") ? VK_RETURN : VK_ESCAPE);
    EXPECT_NE(NextAnswer(before), "");
    EXPECT_EQ(NextAnswer(before + 1, 800), "");
    EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));
  }
}

TEST_F(AlertTest, TheSameQuestionAgainKeepsTheInputGuard) {
  auto shown = [] { return CountContaining(ClientLog(), "before show"); };
  struct Case {
    const char* request;
    const char* enter;  // what Enter answers
  } cases[] = {{"TRANSFER_ALERT 64 C:\\apps\\same.exe", "ALLOW_IT"},
               {"TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High", "DENY_IT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    HWND alert = Request(c.request);  // shown and past its guard
    ASSERT_NE(alert, nullptr);
    // A stream of the same request: each one refills the window.
    for (int i = 0; i < 3; ++i) {
      const size_t count = shown();
      ASSERT_TRUE(service_->SendWords({0}, c.request));
      ASSERT_TRUE(WaitUntil([&] { return shown() > count; }, 5000));
    }
    const size_t before = Answers().size();
    ud::PressKey(alert, VK_RETURN);
    const std::string word = NextAnswer(before, 1500);
    EXPECT_EQ(word, c.enter) << "the same question again held off the answer";
    if (word.empty()) {  // leave the window answered for the next case
      WaitUntilAlertTakesInput(alert);
      ud::PressKey(alert, VK_RETURN);
      NextAnswer(before);
    }
  }
  // Another question does arm the guard again.
  HWND alert = Request("TRANSFER_ALERT 64 C:\\apps\\one.exe");
  const size_t count = shown();
  ASSERT_TRUE(service_->SendWords({0}, "TRANSFER_ALERT 64 C:\\apps\\other.exe"));
  ASSERT_TRUE(WaitUntil([&] { return shown() > count; }, 5000));
  const size_t before = Answers().size();
  ud::PressKey(alert, VK_RETURN);
  EXPECT_EQ(NextAnswer(before, 300), "");
  ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
  ud::PressKey(alert, VK_RETURN);
  EXPECT_EQ(NextAnswer(before), "ALLOW_IT");
}

TEST_F(AlertTest, CheckingOneBoxUnchecksTheOther) {
  HWND alert = Request("TRANSFER_ALERT 64 C:\\apps\\tool.exe");
  HWND allow = Control(alert, L"Always allow every action of this program");
  HWND deny = Control(alert, L"Always deny every action of this program");
  ud::Click(deny);
  ud::Click(allow);
  ASSERT_TRUE(WaitUntil([&] { return ud::IsChecked(allow); }, 3000));
  EXPECT_FALSE(ud::IsChecked(deny));
  ud::Click(allow);  // unchecking changes nothing else
  ASSERT_TRUE(WaitUntil([&] { return !ud::IsChecked(allow); }, 3000));
  EXPECT_FALSE(ud::IsChecked(deny));
  const size_t before = Answers().size();
  ud::Click(Control(alert, L"Cancel"));
  EXPECT_EQ(NextAnswer(before), "DENY_IT");
}

TEST_F(AlertTest, EnterAnswersBothAlertsAndEscapeThePermissionAlert) {
  struct Case {
    const char* request;
    UINT key;
    const char* word;
  } cases[] = {
      {"TRANSFER_ALERT 64 C:\\a.exe", VK_RETURN, "ALLOW_IT"},
      {"TRANSFER_ALERT 64 C:\\a.exe", VK_ESCAPE, "DENY_IT"},
      {"TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High", VK_RETURN, "DENY_IT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    HWND alert = Request(c.request);
    const size_t before = Answers().size();
    ud::PressKey(alert, c.key);
    EXPECT_EQ(NextAnswer(before), c.word);
    EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));
  }
}

TEST_F(AlertTest, EscapeOnTheMalwareAlertAnswersNothing) {
  // The key people press to get a window out of the way must not leave a
  // known-malicious program running.
  HWND alert = Request("TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High");
  ASSERT_NE(alert, nullptr);
  HWND doNothing = Control(alert, L"Do nothing");
  const size_t before = Answers().size();
  const HWND focus = ud::FocusOf(alert);
  ud::PressKey(alert, VK_ESCAPE);
  // Tab comes after Escape through the same queue: once the focus has moved,
  // the client has handled the Escape.
  ud::PressKey(alert, VK_TAB);
  EXPECT_TRUE(WaitUntil([&] { return ud::FocusOf(alert) != focus; }, 5000)) << "the client took no key";
  EXPECT_TRUE(ud::IsVisible(alert)) << "Escape put the question away";
  // The pipe keeps the order of the answers: the first one that arrives is
  // the button's, so Escape sent nothing.
  ud::Click(Control(alert, L"Kill program"));
  EXPECT_EQ(NextAnswer(before), "DENY_IT");
  EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));

  // "Do nothing" is still there by Tab and Enter, and by its access key.
  for (const UINT key : {UINT{VK_RETURN}, UINT{'D'}}) {
    SCOPED_TRACE(key == VK_RETURN ? "Tab, Enter" : "access key");
    alert = Request("TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High");
    ASSERT_NE(alert, nullptr);
    const size_t count = Answers().size();
    if (key == VK_RETURN) {
      // From wherever the focus starts (the window may not be the active one).
      for (int i = 0; i < 8 && ud::FocusOf(alert) != doNothing; ++i) {
        const HWND from = ud::FocusOf(alert);
        ud::PressKey(alert, VK_TAB);
        WaitUntil([&] { return ud::FocusOf(alert) != from; }, 2000);
      }
      EXPECT_EQ(ud::FocusOf(alert), doNothing);
    }
    ud::PressKey(alert, key);
    EXPECT_EQ(NextAnswer(count), "ALLOW_IT");
    if (!ud::WaitUntilHidden(alert, 3000)) {
      ADD_FAILURE() << "the alert is still up";
      ud::Click(Control(alert, L"Kill program"));  // answered, so the next case starts from a closed window
      NextAnswer(count);
    }
  }
}

TEST_F(AlertTest, InputRightAfterTheAlertAppearsIsIgnored) {
  const size_t before = Answers().size();
  ASSERT_TRUE(service_->SendWords({0}, "TRANSFER_ALERT 64 C:\\a.exe"));
  HWND alert = client_->WaitForVisible(kAlertCaption);
  ASSERT_NE(alert, nullptr);
  ud::PressKey(alert, VK_RETURN);  // a key already on its way
  ud::Click(ud::FindChildByText(alert, L"Continue"));
  EXPECT_EQ(NextAnswer(before, 300), "");
  EXPECT_TRUE(ud::IsVisible(alert));
  ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
  ud::PressKey(alert, VK_RETURN);
  EXPECT_EQ(NextAnswer(before), "ALLOW_IT");
}

// Presses `vk` as real input (to the foreground window), stamped with `time`
// as the system stamps a key when it is pressed (0: now).
void TypeStamped(HWND window, UINT vk, DWORD time) {
  ::SetForegroundWindow(window);
  INPUT keys[2] = {};
  for (INPUT& key : keys) {
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = static_cast<WORD>(vk);
    key.ki.time = time;
  }
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, keys, sizeof(INPUT));
}

TEST_F(AlertTest, AKeyPressedAsTheAlertAppearedIsIgnoredHoweverLateItIsHandled) {
  // A key pressed while the alert was on its way, which a busy client only
  // handles once the guard is over: it still belongs to what the user was doing.
  const DWORD pressed = ::GetTickCount();
  HWND alert = Request("TRANSFER_ALERT 64 C:\\late.exe");  // shown and past its guard
  ASSERT_NE(alert, nullptr);
  const size_t before = Answers().size();
  TypeStamped(alert, VK_ESCAPE, pressed);
  // A key pressed now, behind it in the same input queue: the first answer
  // that arrives is this one's.
  TypeStamped(alert, VK_RETURN, 0);
  EXPECT_EQ(NextAnswer(before), "ALLOW_IT") << "the early key answered";
  EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));
}

TEST_F(AlertTest, MalwareAlertAnswerTable) {
  struct Row {
    const char* name;
    bool neverWarn;
    const wchar_t* button;
    Box warning;
    const char* word;
  } rows[] = {
      {"kill", false, L"Kill program", Box::None, "DENY_IT"},
      {"kill, never warn", true, L"Kill program", Box::None, "DENY_IT_ALWAYS"},
      {"do nothing", false, L"Do nothing", Box::None, "ALLOW_IT"},
      {"do nothing, never warn, Yes", true, L"Do nothing", Box::Yes, "ALLOW_IT_ALWAYS"},
      {"do nothing, never warn, No", true, L"Do nothing", Box::No, ""},
      {"do nothing, never warn, Cancel", true, L"Do nothing", Box::Cancel, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HWND alert = Request("TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High");
    ASSERT_NE(alert, nullptr);
    HWND never = Control(alert, L"Never warn about this program again");
    EXPECT_FALSE(ud::IsChecked(never)) << "every show starts unchecked";
    if (row.neverWarn) ud::Click(never);
    WaitUntil([&] { return ud::IsChecked(never) == row.neverWarn; }, 3000);
    const size_t before = Answers().size();
    ud::Click(Control(alert, row.button));
    if (row.warning != Box::None) {
      const std::wstring text = AnswerWarning(row.warning);
      EXPECT_NE(text.find(L"known to be malicious"), std::wstring::npos) << Narrow(text);
    }
    if (*row.word) {
      EXPECT_EQ(NextAnswer(before), row.word);
      EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));
    } else {
      EXPECT_EQ(NextAnswer(before, 800), "");
      EXPECT_TRUE(ud::IsVisible(alert));
      EXPECT_TRUE(ud::IsChecked(never));
      ud::Click(Control(alert, L"Kill program"));
      EXPECT_EQ(NextAnswer(before), "DENY_IT_ALWAYS");
    }
  }
}

TEST_F(AlertTest, ClosingTheMalwareAlertHidesItWithoutAnAnswer) {
  HWND alert = Request("TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High");
  const size_t before = Answers().size();
  ::PostMessageW(alert, WM_CLOSE, 0, 0);
  EXPECT_TRUE(ud::WaitUntilHidden(alert, 3000));
  EXPECT_EQ(NextAnswer(before, 800), "");
}

TEST_F(AlertTest, CaptionButtonsHaveTheirSymbolFont) {
  // Windows, and Wine, draw the caption buttons as glyphs of the symbol font
  // Marlett; a session without it shows the glyphs' letters ("0 1 r").
  HWND alert = Request("TRANSFER_RED_ALERT C:\\bad.exe Trojan.X High");
  ASSERT_NE(alert, nullptr);
  HDC dc = ::GetDC(alert);
  LOGFONTW wanted{};
  wanted.lfHeight = -13;
  wanted.lfCharSet = SYMBOL_CHARSET;
  ::wcscpy(wanted.lfFaceName, L"Marlett");
  HFONT font = ::CreateFontIndirectW(&wanted);
  HGDIOBJ old = ::SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  ::GetTextFaceW(dc, LF_FACESIZE, face);
  ::SelectObject(dc, old);
  ::DeleteObject(font);
  ::ReleaseDC(alert, dc);
  EXPECT_EQ(Narrow(face), "Marlett");
  SaveScreenshot(alert, L"known-malware-alert-caption");
  const size_t before = Answers().size();
  ud::PressKey(alert, VK_RETURN);
  EXPECT_EQ(NextAnswer(before), "DENY_IT");
}

// Pixels of the icon area that are not white, read from the screen.
int PaintedIconPixels(HWND window) {
  RECT r{};
  ::GetWindowRect(::GetDlgItem(window, kIconImage), &r);
  HDC screen = ::GetDC(nullptr);
  int painted = 0;
  for (int y = r.top; y < r.bottom; y += 2)
    for (int x = r.left; x < r.right; x += 2) painted += ::GetPixel(screen, x, y) != RGB(255, 255, 255);
  ::ReleaseDC(nullptr, screen);
  return painted;
}

TEST_F(AlertTest, DescriptionFollowsTheActionCode) {
  struct Case {
    const char* code;
    std::wstring text;
  } cases[] = {
      {"64", L"This program is going to write to the file situated in the system-critical folder:"},
      {"95", L"This program is going to write to the file situated in the system-critical folder:"},
      {"96", L"This program is going to access the memory of another program:"},
      {"256", L"This program is going to access the memory of another program:"},  // kept
      {"-1", L"This program is going to access the memory of another program:"},   // kept
      {"x1", L"This program is going to access the memory of another program:"},   // kept
      {"0", L""},
      {"160", L"This program is going to run or terminate a driver:"},
      {"63", L""},
      {"128", L"This program is going to make a change to the registry key that doesn\u2019t belong to it:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    HWND alert = Request(std::string("TRANSFER_ALERT ") + c.code + " C:\\a.exe");
    EXPECT_EQ(Label(alert, kDescription), c.text);
    const size_t before = Answers().size();
    ud::PressKey(alert, VK_ESCAPE);
    EXPECT_EQ(NextAnswer(before), "DENY_IT");
  }
}

// A path as one quoted word of a stand-in command.
std::string escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

TEST_F(AlertTest, ProgramIdentityAndFallbacks) {
  const std::string bin = Narrow(BinFolder());
  struct Case {
    std::string path;
    std::wstring title, publisher;
    bool icon;
  } cases[] = {
      {bin + "versioned_fixture.exe", L"Fixture Tool Deluxe", L"Fixture Works GmbH (not verified)", true},
      {bin + "unversioned_fixture.exe", L"unversioned_fixture.exe", L"Unidentified publisher (not verified)",
       true},
      {bin + "description_only_fixture.exe", L"Only A Description", L"Unidentified publisher (not verified)",
       true},
      // The first translation lacks both strings; the second's are not used.
      {bin + "second_translation_fixture.exe", L"second_translation_fixture.exe",
       L"Unidentified publisher (not verified)", true},
      {"C:\\no\\such\\missing.exe", L"missing.exe", L"Unidentified publisher (not verified)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HWND alert = Request("TRANSFER_ALERT 64 \"" + escaped(c.path) + "\"");
    EXPECT_EQ(Label(alert, kAppTitle), c.title);
    EXPECT_EQ(Label(alert, kPublisher), c.publisher);
    EXPECT_EQ(Narrow(Label(alert, kFileName)), c.path);
    EXPECT_EQ(PaintedIconPixels(alert) > 0, c.icon);
    if (c.title == L"Fixture Tool Deluxe") SaveScreenshot(alert, L"permission-alert");
    const size_t before = Answers().size();
    ud::PressKey(alert, VK_ESCAPE);
    EXPECT_EQ(NextAnswer(before), "DENY_IT");
  }

  // The same for the known-malware alert, which has no fallback texts.
  HWND red = Request("TRANSFER_RED_ALERT \"" + escaped(bin + "unversioned_fixture.exe") + "\" Trojan.X High");
  EXPECT_EQ(Label(red, kAppTitle), L"");
  EXPECT_EQ(Label(red, kPublisher), L"Publisher not verified");
  EXPECT_EQ(Label(red, kThreatName), L"Trojan.X");
  EXPECT_EQ(Label(red, kThreatType), L"High");
  HWND red2 =
      Request("TRANSFER_RED_ALERT \"" + escaped(bin + "versioned_fixture.exe") + "\" Trojan.Fixture Severe");
  EXPECT_EQ(red2, red) << "a new report refills the open window";
  EXPECT_EQ(Label(red, kAppTitle), L"Fixture Tool Deluxe");
  EXPECT_EQ(Label(red, kThreatName), L"Trojan.Fixture");
  SaveScreenshot(red, L"known-malware-alert");
  Request("TRANSFER_RED_ALERT \"" + escaped(bin + "versioned_fixture.exe") + "\"");
  // The window was up already: the refill (and the input guard it re-arms,
  // since the threat changed) may come after Request's wait began.
  EXPECT_TRUE(WaitUntil([&] { return Label(red, kThreatName).empty(); }, 5000)) << "missing fields empty the labels";
  ASSERT_TRUE(WaitUntilAlertTakesInput(red));
  const size_t before = Answers().size();
  ud::PressKey(red, VK_RETURN);
  EXPECT_EQ(NextAnswer(before), "DENY_IT") << "one answer for the two reports";
  EXPECT_EQ(NextAnswer(before + 1, 500), "");
}

TEST_F(AlertTest, ARequestWhileOpenRefillsTheWindow) {
  HWND alert = Request("TRANSFER_ALERT 64 C:\\first.exe");
  HWND allow = ud::FindChildByText(alert, L"Always allow every action of this program");
  ud::Click(allow);
  ASSERT_TRUE(WaitUntil([&] { return ud::IsChecked(allow); }, 3000));
  HWND again = Request("TRANSFER_ALERT 96 C:\\second.exe");
  EXPECT_EQ(again, alert);
  EXPECT_EQ(Label(alert, kFileName), L"C:\\second.exe");
  EXPECT_EQ(Label(alert, kAppTitle), L"second.exe");
  EXPECT_FALSE(ud::IsChecked(allow)) << "boxes start unchecked for every request";
  const size_t before = Answers().size();
  ud::PressKey(alert, VK_RETURN);
  EXPECT_EQ(NextAnswer(before), "ALLOW_IT");
  EXPECT_EQ(NextAnswer(before + 1, 500), "");
}

}  // namespace
}  // namespace velm::test

namespace velm::test {
namespace {

TEST_F(AlertTest, PathsThatCouldBlockAreNeverOpened) {
  // A pipe of the test's own that takes clients and never answers them: a
  // client reading from it for an icon or a version block would wait for good.
  const std::wstring silent = L"\\\\.\\pipe\\velm-e2e-never-answers";
  std::vector<UniqueHandle> instances;
  for (int i = 0; i < 4; ++i)
    instances.emplace_back(::CreateNamedPipeW(silent.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                              PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                                              nullptr));
  ASSERT_TRUE(instances.front().valid());
  const std::string paths[] = {
      Narrow(silent),
      "//./pipe/velm-e2e-never-answers",
      "\\\\127.0.0.1\\pipe\\velm-e2e-never-answers",
      "\\\\localhost\\pipe.\\velm-e2e-never-answers",  // the share as the redirector reads it
      "\\\\127.0.0.1\\IPC$\\velm-e2e-never-answers",
      "\\\\.\\Velmora",                                                   // the driver
      "\\\\.\\PIPE\\VelmoraPipe {C00FC341-2F82-4817-80E0-B35DEF5C9E7C}",  // the service
      "C:\\x\\CON",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    HWND alert = Request("TRANSFER_ALERT 64 \"" + escaped(path) + "\"");
    ASSERT_NE(alert, nullptr) << "the client stopped answering";
    EXPECT_EQ(Narrow(Label(alert, kAppTitle)), path.substr(path.rfind('\\') + 1));
    EXPECT_EQ(Label(alert, kPublisher), L"Unidentified publisher (not verified)");
    EXPECT_EQ(PaintedIconPixels(alert), 0);
    const size_t before = Answers().size();
    ud::PressKey(alert, VK_ESCAPE);
    EXPECT_EQ(NextAnswer(before), "DENY_IT");
  }
  // A normal request after them is looked up in full.
  HWND alert =
      Request("TRANSFER_ALERT 64 \"" + escaped(Narrow(BinFolder()) + "versioned_fixture.exe") + "\"");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(Label(alert, kAppTitle), L"Fixture Tool Deluxe");
  EXPECT_GT(PaintedIconPixels(alert), 0);
  const size_t before = Answers().size();
  ud::PressKey(alert, VK_ESCAPE);
  EXPECT_EQ(NextAnswer(before), "DENY_IT");

  EXPECT_EQ(service_->Clients(), 1) << "no second client on the service's pipe";
  for (auto& instance : instances) {  // nobody ever connected to the silent pipe
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED o{};
    o.hEvent = event.get();
    EXPECT_FALSE(::ConnectNamedPipe(instance.get(), &o));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ::CancelIo(instance.get());
  }
}

TEST_F(AlertTest, APathLongerThanTheShellTakesGetsTheWhiteIcon) {
  // Cut to the shell's limit, the path would name this copy of a program.
  const std::wstring folder = ClientFolder(L"long");
  const std::wstring file = folder + std::wstring(259 - folder.size() - 4, L'a') + L".exe";
  ASSERT_TRUE(::CopyFileW((BinFolder() + L"versioned_fixture.exe").c_str(), file.c_str(), FALSE));
  HWND alert = Request("TRANSFER_ALERT 64 \"" + escaped(Narrow(file) + "\\x.exe") + "\"");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(Label(alert, kAppTitle), L"x.exe");
  EXPECT_EQ(Label(alert, kPublisher), L"Unidentified publisher (not verified)");
  EXPECT_EQ(PaintedIconPixels(alert), 0);
  const size_t before = Answers().size();
  ud::PressKey(alert, VK_ESCAPE);
  EXPECT_EQ(NextAnswer(before), "DENY_IT");
  ::DeleteFileW(file.c_str());
}

}  // namespace
}  // namespace velm::test

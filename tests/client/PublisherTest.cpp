// Who a program really is, end to end: the publisher line of both alerts
// against fixtures signed at test time, and names that try to disguise
// themselves, read back from the windows as the user sees them.
//
// The fixtures' roots: "Velmora Test Root" (signed.exe, big.exe, revoked.exe)
// goes into the machine's Root store and its revocation list into the
// system's cache of fetched data (revocation is read from cached data only); "Velmora Test Root Without List" (unlisted.exe) into
// the machine's Root store without a list; "Same User Test Root"
// (user-root.exe) only into the current user's, as any program of the user
// could put it there.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testbed/harness/ClientSuite.h"
#include "testbed/uidriver/LayoutCheck.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;

using namespace alert_controls;

std::wstring Label(HWND window, int id) { return AlertLabel(window, id); }

// A path as one quoted word of a stand-in command.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

bool Checking(const std::wstring& line) { return line.find(L"hecking signature") != std::wstring::npos; }

// Puts a file into the system's cache of fetched data as if it had been
// fetched from url a moment ago.
void CacheAsFetched(const std::wstring& url, const std::wstring& file) {
  wchar_t local[MAX_PATH] = {};
  if (!::CreateUrlCacheEntryW(url.c_str(), 0, L"crl", local, 0) || !::CopyFileW(file.c_str(), local, FALSE))
    throw std::runtime_error("cannot cache " + Narrow(url));
  FILETIME expires{};
  ::GetSystemTimeAsFileTime(&expires);
  ULARGE_INTEGER t{{expires.dwLowDateTime, expires.dwHighDateTime}};
  t.QuadPart += 10ULL * 24 * 3600 * 10000000;  // ten days
  expires = {t.LowPart, t.HighPart};
  const FILETIME none{};
  if (!::CommitUrlCacheEntryW(url.c_str(), local, expires, none, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr, nullptr))
    throw std::runtime_error("cannot commit " + Narrow(url));
}

// Puts a certificate (DER file) into a system store of the machine or of the user.
void AddToStore(const std::wstring& derFile, DWORD location, const wchar_t* storeName, bool crl = false) {
  std::ifstream in(std::filesystem::path(derFile), std::ios::binary);
  const std::vector<char> der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (der.empty()) throw std::runtime_error("nothing in " + Narrow(derFile));
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, storeName);
  if (!store) throw std::runtime_error("cannot open a system store");
  const auto* bytes = reinterpret_cast<const BYTE*>(der.data());
  const auto size = static_cast<DWORD>(der.size());
  const BOOL added =
      crl ? ::CertAddEncodedCRLToStore(store, X509_ASN_ENCODING, bytes, size, CERT_STORE_ADD_REPLACE_EXISTING,
                                       nullptr)
          : ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, bytes, size,
                                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(store, 0);
  if (!added) throw std::runtime_error("cannot add " + Narrow(derFile));
}

class PublisherTest : public ClientSuite {
 protected:
  static void SetUpTestSuite() {
    folder_ = ClientFolder(L"publisher");
    // Made at test time (openssl + osslsigncode) by the fixture step before this test.
    const std::wstring signedDir = BinFolder() + L"signed\\";
    AddToStore(signedDir + L"root.der", CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    // What the system would have fetched earlier: the root's list in its cache.
    CacheAsFetched(L"http://127.0.0.1:9/velmora-root.crl", signedDir + L"root.crl");
    AddToStore(signedDir + L"unlisted-root.der", CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    AddToStore(signedDir + L"user-root.der", CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    for (const wchar_t* name : {L"signed.exe", L"tampered.exe", L"big.exe", L"user-root.exe", L"self-signed.exe",
                                L"revoked.exe", L"unlisted.exe"})
      ::CopyFileW((signedDir + name).c_str(), (folder_ + name).c_str(), FALSE);
    ::CopyFileW((BinFolder() + L"claims_company_fixture.exe").c_str(),
                (folder_ + L"update-helper.exe").c_str(), FALSE);
    StartSuite(folder_);
  }
  static void TearDownTestSuite() { EndSuite(); }

  static std::string File(const wchar_t* name) { return Escaped(Narrow(folder_ + name)); }

  // Sends a request and returns its window once it is visible and, when
  // fileEnd is given, shows this request's file (an open window is refilled).
  HWND Request(const std::string& fields, const std::wstring& fileEnd = {}) {
    const auto reply = service_->SendWords({0}, fields);
    EXPECT_TRUE(reply) << reply;
    const bool permission = !fields.starts_with("TRANSFER_RED_ALERT");
    HWND window = nullptr;
    WaitUntil([&] { return (window = client_->VisibleAlert(permission)) != nullptr; });
    if (window && !fileEnd.empty()) {
      EXPECT_TRUE(WaitUntil([&] { return Label(window, kFileName).ends_with(fileEnd); }, 5000))
          << Narrow(Label(window, kFileName));
    }
    return window;
  }

  // The publisher line once its check is done (read twice alike: a read
  // across the change can see the new text cut to the old one's length).
  std::wstring FinalPublisher(HWND window) {
    std::wstring line;
    EXPECT_TRUE(WaitUntil(
        [&] {
          line = Label(window, kPublisher);
          return !Checking(line) && Label(window, kPublisher) == line;
        },
        10000));
    return line;
  }

  static inline std::wstring folder_;
};

TEST_F(PublisherTest, SignatureDecidesWhatTheLineSays) {
  struct Case {
    const char* name;
    std::string request;
    std::wstring file, publisher;
    const wchar_t* screenshot;
  } cases[] = {
      // No version block at all: the name can only come from the certificate.
      {"signed", "TRANSFER_ALERT 200 \"" + File(L"signed.exe") + "\"", L"signed.exe",
       L"Verified publisher: Fixture Works GmbH", L"publisher-verified"},
      {"one byte changed after signing", "TRANSFER_ALERT 200 \"" + File(L"tampered.exe") + "\"",
       L"tampered.exe", L"Unidentified publisher (not verified)", nullptr},
      {"unsigned, claims a well-known company", "TRANSFER_ALERT 200 \"" + File(L"update-helper.exe") + "\"",
       L"update-helper.exe", L"Microsoft Corporation (not verified)", L"publisher-not-verified"},
      // A root that the user's own store holds vouches for nothing: any
      // program of the user can put one there.
      {"signed under a root of the user's store only", "TRANSFER_ALERT 200 \"" + File(L"user-root.exe") + "\"",
       L"user-root.exe", L"Unidentified publisher (not verified)", L"publisher-user-root"},
      // Asked once per session: Wine 8 stores the answer in its own revocation
      // cache with a good status and gives that the next time (Windows keeps
      // "revoked"); each run makes fresh certificates in a fresh prefix.
      {"revoked by the root's list the machine holds", "TRANSFER_ALERT 200 \"" + File(L"revoked.exe") + "\"",
       L"revoked.exe", L"Unidentified publisher (not verified)", nullptr},
      // A machine root, but no revocation data at hand: not vouched for.
      {"revocation not known", "TRANSFER_ALERT 200 \"" + File(L"unlisted.exe") + "\"", L"unlisted.exe",
       L"Unlisted Works Ltd (could not be checked)", L"publisher-could-not-be-checked"},
      {"self-signed, in no store", "TRANSFER_ALERT 200 \"" + File(L"self-signed.exe") + "\"",
       L"self-signed.exe", L"Unidentified publisher (not verified)", nullptr},
      {"missing file", "TRANSFER_ALERT 200 \"C:\\\\no\\\\such\\\\gone.exe\"", L"gone.exe",
       L"Unidentified publisher (not verified)", nullptr},
      {"known-malware alert, signed",
       "TRANSFER_RED_ALERT \"" + File(L"signed.exe") + "\" Trojan.Fixture High", L"signed.exe",
       L"Verified publisher: Fixture Works GmbH", nullptr},
      {"known-malware alert, claims a company",
       "TRANSFER_RED_ALERT \"" + File(L"update-helper.exe") + "\" Trojan.Fixture High", L"update-helper.exe",
       L"Microsoft Corporation (not verified)", nullptr},
      {"known-malware alert, unsigned without a version block",
       "TRANSFER_RED_ALERT \"" + File(L"tampered.exe") + "\" Trojan.Fixture High", L"tampered.exe",
       L"Publisher not verified", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND alert = Request(c.request, c.file);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(Narrow(FinalPublisher(alert)), Narrow(c.publisher));
    const auto problems = ud::LayoutProblems(alert);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    if (c.screenshot) {
      ::Sleep(300);  // the line's new colour painted
      SaveScreenshot(alert, c.screenshot);
    }
  }
}

TEST_F(PublisherTest, RefillNeverShowsThePreviousProgramsResult) {
  // The big signed file takes longer to check than the small unsigned one
  // that refills the window right after it: its late "verified" must not land.
  HWND alert = Request("TRANSFER_ALERT 200 \"" + File(L"big.exe") + "\"", L"big.exe");
  ASSERT_NE(alert, nullptr);
  service_->SendWords({0}, "TRANSFER_ALERT 200 \"" + File(L"update-helper.exe") + "\"");
  ASSERT_TRUE(
      WaitUntil([&] { return Narrow(Label(alert, kFileName)).ends_with("update-helper.exe"); }, 5000));
  const ULONGLONG end = ::GetTickCount64() + 4000;
  while (::GetTickCount64() < end) {
    const std::wstring line = Label(alert, kPublisher);
    ASSERT_EQ(line.find(L"Verified publisher"), std::wstring::npos) << Narrow(line);
    ::Sleep(10);
  }
  EXPECT_EQ(Narrow(Label(alert, kPublisher)), "Microsoft Corporation (not verified)");
  // A signed program right after still gets its own result.
  Request("TRANSFER_ALERT 200 \"" + File(L"signed.exe") + "\"", L"signed.exe");
  EXPECT_EQ(Narrow(FinalPublisher(alert)), "Verified publisher: Fixture Works GmbH");
  ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
  ud::PressKey(alert, VK_ESCAPE);
  EXPECT_TRUE(ud::WaitUntilHidden(alert, 5000));
}

TEST_F(PublisherTest, ButtonsWaitForTheCheck) {
  // A click while the line still says "checking" is no answer; one after it is.
  // (The 160 MiB program takes about a second to check here; on a machine
  // that checks it within the input guard there is no wait to see.)
  HWND alert = Request("TRANSFER_ALERT 200 \"" + File(L"big.exe") + "\"");
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(WaitUntilAlertGuardOver(alert));  // the check may still run
  const auto before = service_->Received(0).size();
  const HWND cancel = ud::FindChildByText(alert, L"Cancel");
  // Sent, not posted: once it returns the alert has handled the click, so a
  // line that still says "checking" then was checking when the click came.
  ::SendMessageW(cancel, BM_CLICK, 0, 0);
  const bool clickedWhileChecking = Checking(Label(alert, kPublisher));
  std::printf("clicked while the publisher was being checked: %s\n", clickedWhileChecking ? "yes" : "no");
  if (clickedWhileChecking) {
    ::Sleep(200);
    EXPECT_EQ(service_->Received(0).size(), before) << "answered while the publisher was being checked";
    FinalPublisher(alert);
    ::Sleep(100);
    ud::Click(cancel);
  }
  EXPECT_TRUE(WaitUntil([&] { return service_->Received(0).size() == before + 1; }, 5000));
}

TEST_F(PublisherTest, TheSameProgramAgainKeepsItsCheck) {
  // The service repeats its question while the big signed program is still
  // being checked. Each repeat refills the window with the same program: the
  // check already running must go on and its result must land, however many
  // repeats came (more than the checks that may run at once).
  auto shown = [] { return CountContaining(ClientLog(), "before show alert"); };
  const std::string request = "TRANSFER_ALERT 200 \"" + File(L"big.exe") + "\"";
  HWND alert = Request(request, L"big.exe");
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(Checking(Label(alert, kPublisher))) << Narrow(Label(alert, kPublisher));
  for (int i = 0; i < 6; ++i) {
    const size_t count = shown();
    ASSERT_TRUE(service_->SendWords({0}, request));
    ASSERT_TRUE(WaitUntil([&] { return shown() > count; }, 5000));
  }
  const bool repeatsDuringCheck = Checking(Label(alert, kPublisher));
  std::printf("every repeat came while the check ran: %s\n", repeatsDuringCheck ? "yes" : "no");
  EXPECT_EQ(Narrow(FinalPublisher(alert)), "Verified publisher: Fixture Works GmbH");
  // Once the line is final the buttons take the answer at once: no repeat
  // started a check of its own that they would wait for.
  const auto before = service_->Received(0).size();
  ud::PressKey(alert, VK_RETURN);
  EXPECT_TRUE(WaitUntil([&] { return service_->Received(0).size() == before + 1; }, 1500))
      << "the buttons still waited after the check was done";
  if (service_->Received(0).size() == before) {  // leave the window answered for the next case
    ::Sleep(3500);
    ud::PressKey(alert, VK_RETURN);
  }
  EXPECT_TRUE(ud::WaitUntilHidden(alert, 5000));
}

// Every disguising character, in each text the service sends: what the
// windows show holds no bidirectional control, and the real end stays in sight.
TEST_F(PublisherTest, DisguisedNamesAreShownPlainly) {
  const char* disguises[] = {"202A", "202B", "202C", "202D", "202E", "2066", "2067",
                             "2068", "2069", "200E", "200F", "200B", "FEFF", "00AD"};
  const auto plain = [](const std::wstring& text) {
    for (wchar_t c : text)
      if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
          c == 0x200B || c == 0xFEFF || c == 0x00AD)
        return false;
    return true;
  };
  const auto allPlain = [&](HWND window) {
    for (const auto& control : ud::Children(window))
      if (!plain(control.text)) return false;
    return plain(ud::Text(window));
  };
  for (const char* code : disguises) {
    SCOPED_TRACE(code);
    const std::string d = std::string("\\u") + code;
    const std::wstring marker = L"<U+" + Widen(code) + L">";
    // The window may still show the previous request: wait for this one's text.
    HWND alert = Request("TRANSFER_ALERT 200 \"C:\\\\Users\\\\Public\\\\invoice" + d + "txt.exe\"");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(WaitUntil(
        [&] { return Label(alert, kFileName) == L"C:\\Users\\Public\\invoice" + marker + L"txt.exe"; }, 5000))
        << Narrow(Label(alert, kFileName));
    EXPECT_EQ(Label(alert, kAppTitle), L"invoice" + marker + L"txt.exe");
    EXPECT_TRUE(allPlain(alert));

    HWND red = Request("TRANSFER_RED_ALERT \"C:\\\\x\\\\a" + d + "b.exe\" \"Trojan" + d + ".Fixture\" \"" +
                       d + "High\"");
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Label(red, kThreatName) == L"Trojan" + marker + L".Fixture"; }, 5000))
        << Narrow(Label(red, kThreatName));
    EXPECT_EQ(Label(red, kThreatType), marker + L"High");
    EXPECT_EQ(Label(red, kFileName), L"C:\\x\\a" + marker + L"b.exe");
    EXPECT_TRUE(allPlain(red));
  }
  HWND alert = Request("TRANSFER_ALERT 200 \"C:\\\\Users\\\\Public\\\\invoice\\u202Etxt.exe\"");
  WaitUntil([&] { return Label(alert, kAppTitle) == L"invoice<U+202E>txt.exe"; }, 5000);
  FinalPublisher(alert);
  ::Sleep(300);  // every label repainted
  SaveScreenshot(alert, L"disguised-name");

  // 150 blanks between a harmless name and the real extension.
  alert = Request("TRANSFER_ALERT 200 \"C:\\\\Users\\\\Public\\\\notepad.exe" + std::string(150, ' ') +
                  "x.scr\"");
  WaitUntil([&] { return Label(alert, kAppTitle).ends_with(L"x.scr"); }, 5000);
  EXPECT_EQ(Narrow(Label(alert, kAppTitle)), "notepad.exe <150 blanks> x.scr");
  EXPECT_EQ(Narrow(Label(alert, kFileName)), "C:\\Users\\Public\\notepad.exe <150 blanks> x.scr");
  FinalPublisher(alert);
  const auto problems = ud::LayoutProblems(alert);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  ::Sleep(300);
  SaveScreenshot(alert, L"padded-name");

  // A path the block's end cut short is marked as cut (and not verified).
  const std::string longName(2100, 'p');
  alert = Request("TRANSFER_ALERT 200 \"C:\\\\" + longName + ".exe\"");
  WaitUntil([&] { return Label(alert, kFileName).ends_with(L"<cut short>"); }, 5000);
  EXPECT_TRUE(Label(alert, kFileName).ends_with(L"ppp <cut short>"));
  EXPECT_EQ(Narrow(FinalPublisher(alert)), "Unidentified publisher (not verified)");
  ud::PressKey(alert, VK_ESCAPE);
}

}  // namespace
}  // namespace velm::test

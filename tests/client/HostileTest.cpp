// Hostile service blocks through the real pipe: the client stays up, shows
// nothing for what does not decode, and still answers a good request after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "testbed/harness/ClientSuite.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string Field(const std::string& text) {
  const std::string length = std::to_string(text.size());
  return std::to_string(length.size()) + length + text;
}

// Control commands for blocks that never decode to a known word.
class HostileBlocks {
 public:
  explicit HostileBlocks(unsigned seed) : rng_(seed) {}

  std::string Undecodable() {
    switch (Pick(5)) {
      case 0: {  // random bytes of random length (also odd counts and empty reads)
        std::string bytes(1 + Pick(4096), '\0');
        for (auto& b : bytes) b = static_cast<char>(Pick(256));
        return "send-hex 0 " + Hex(bytes);
      }
      case 1:  // a length with a sign, blank or other non-digit
        return "send-text 0 \"" + std::string(1, "12345"[Pick(5)]) + "-14TRANSFER_ALERT\"";
      case 2:  // width 0, or a width that is not a digit
        return Pick(2) ? "send-text 0 \"0TRANSFER_ALERT\"" : "send-text 0 \"x14TRANSFER_ALERT\"";
      case 3:  // an unknown word, or a known word in the wrong case
        return "send 0 " + std::string(Pick(2) ? "set_config" : "TRANSFER_ALERTZ") + " 64 C:\\a.exe";
      default:  // all zeros
        return "send-hex 0 bytes=4096 00";
    }
  }

  std::string AnyBlock() {
    switch (Pick(6)) {
      case 0:
        return Undecodable();
      case 1: {  // a request cut short anywhere
        const std::string whole = Field("TRANSFER_ALERT") + Field("200") + Field("C:\\x\\y.exe");
        return "send-hex 0 " + Hex(Utf16Le(whole).substr(0, 1 + Pick(2 * whole.size() - 1)));
      }
      case 2:  // a huge length: the field is the rest of the text
        return "send-text 0 \"9999999999TRANSFER_ALERT\"";
      case 3: {  // permission requests for missing files and odd paths
        const char* paths[] = {"",
                               "\\\\",
                               "C:\\\\",
                               "\\\\?\\\\C:\\\\nope.exe",
                               "\\u00c4\\u4e2d\\\\x.exe",
                               "C:\\\\a b\\\\c d.exe"};
        const char* codes[] = {"64", "-5", "99999999999", "abc", "255", "256"};
        return std::string("send 0 TRANSFER_ALERT ") + codes[Pick(6)] + " \"" + paths[Pick(6)] + "\"";
      }
      case 4: {  // a long path that fills the block
        return "send 0 TRANSFER_ALERT 64 \"C:\\\\" + std::string(1900, 'p') + ".exe\"";
      }
      default:  // known-malware reports with missing fields
        return Pick(2) ? "send 0 TRANSFER_RED_ALERT" : "send 0 TRANSFER_RED_ALERT C:\\missing.exe";
    }
  }

 private:
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

size_t BlockCount() {
  const char* n = std::getenv("VELM_HOSTILE_BLOCKS");
  return n ? std::strtoul(n, nullptr, 10) : 10000;
}

TEST_F(ClientTest, SurvivesHostileBlocksAndStillAnswers) {
  ServiceStandIn service;
  ClientProcess client(ClientFolder(L"hostile"));
  ASSERT_TRUE(service.WaitClient(1, 20000));
  HostileBlocks blocks(20261212);
  const size_t total = BlockCount();

  // First only blocks that do not decode: nothing may show.
  for (size_t i = 0; i < total / 5; ++i) {
    const auto reply = service.Command(blocks.Undecodable());
    ASSERT_TRUE(reply) << reply;
  }
  ::Sleep(300);
  EXPECT_EQ(client.Window(kAlertCaption, true), nullptr);
  EXPECT_EQ(CountContaining(ClientLog(), "Got "), 0u);
  ASSERT_TRUE(client.Running());

  for (size_t i = total / 5; i < total; ++i) {
    const auto reply = service.Command(blocks.AnyBlock());
    ASSERT_TRUE(reply) << reply;
    if (i % 1000 == 0) {
      ASSERT_TRUE(client.Running()) << "after " << i << " blocks";
    }
  }
  ASSERT_TRUE(client.Running());

  // A well-formed request is still shown and answered.
  ASSERT_TRUE(service.SendMessage({0}, {"TRANSFER_ALERT", "96", "C:\\final.exe"}));
  HWND alert = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    alert = client.VisibleAlert(true);
    return alert && AlertLabel(alert, alert_controls::kFileName) == L"C:\\final.exe";
  }));
  EXPECT_EQ(AlertLabel(alert, alert_controls::kDescription),
            L"This program is going to access the memory of another program:");
  ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
  const size_t before = service.Received(0).size();
  ud::PressKey(alert, VK_ESCAPE);
  ASSERT_TRUE(WaitUntil([&] { return service.Received(0).size() > before; }, 5000));
  EXPECT_EQ(service.ReceivedTexts(0).back(), "DENY_IT");
}

}  // namespace
}  // namespace velm::test

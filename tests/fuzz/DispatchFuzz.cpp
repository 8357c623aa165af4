// Fuzz target for the service message dispatch: any received block, decoded
// and dispatched against a target that checks what the windows would be told.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "client/core/MessageFraming.h"
#include "client/core/ServiceDispatch.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using velm::fuzz::Require;

// Counts what each window is told and checks the order the dispatcher promises.
struct CheckingTarget final : velm::DispatchTarget {
  int alertFills = 0, redFills = 0, shown = 0, redShown = 0, configured = 0;
  bool alertHeaderLogged = false, redHeaderLogged = false;

  void Log(std::u16string_view text) override {
    if (text == u"Got TRANSFER_ALERT") alertHeaderLogged = true;
    if (text == u"Got TRANSFER_RED_ALERT") redHeaderLogged = true;
  }
  void SetAlertDescription(std::u16string_view text) override {
    Require(alertHeaderLogged);
    bool known = false;
    for (auto d : velm::AlertDescriptions) known |= d == text;
    Require(known);
  }
  void SetAlertFileName(std::u16string_view) override {
    Require(alertHeaderLogged);
    ++alertFills;
  }
  void SetAlertTitle(std::u16string_view text) override {
    Require(text.find(u'\\') == std::u16string_view::npos);
  }
  void SetAlertPublisher(std::u16string_view text) override { Require(!text.empty()); }
  void UncheckAlertBoxes() override {}
  void ShowAlert() override { ++shown; }
  void SetRedFileName(std::u16string_view) override {
    Require(redHeaderLogged);
    ++redFills;
  }
  void SetRedThreatName(std::u16string_view) override {}
  void SetRedThreatType(std::u16string_view) override {}
  void SetRedTitle(std::u16string_view) override {}
  void SetRedPublisher(std::u16string_view) override {}
  void UncheckNeverWarn() override {}
  void ShowRedAlert() override { ++redShown; }
  void DrawAlertIcon(std::u16string_view path) override { Require(!path.empty()); }
  void DrawRedIcon(std::u16string_view path) override { Require(!path.empty()); }
  void ReadIdentity(std::u16string_view, velm::ExeIdentity&) override {}
  void ConfigureDriver() override { ++configured; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velm;
  const std::u16string text = fuzz::ReceivedText(data, size);
  CheckingTarget target;
  GetServerResponse(text, target);

  std::vector<std::u16string> fields;
  SplitMessage(text, fields);
  const std::u16string word = fields.empty() ? u"" : fields[0];
  // One message does at most one thing, and only for its exact word.
  Require(target.shown == (word == kMsgTransferAlert ? 1 : 0));
  Require(target.alertFills == target.shown);
  Require(target.redShown == (word == kMsgTransferRedAlert ? 1 : 0));
  Require(target.redFills == target.redShown);
  Require(target.configured == (word == kMsgSetConfig ? 1 : 0));
  return 0;
}

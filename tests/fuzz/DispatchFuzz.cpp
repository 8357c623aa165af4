// Fuzz target for the service message dispatch: any received block, decoded
// and dispatched against a target that checks what the windows would be told.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "client/core/MessageFraming.h"
#include "client/core/ServiceDispatch.h"
#include "shared/DisplayText.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using velm::fuzz::Require;

// Counts what each window is told and checks the order the dispatcher promises.
struct Counts {
  // Filled and shown counts for each window. The test's end requires each fill count to equal its
  // shown count, so a shown alert got exactly one file name and an unshown one got none.
  int alertFills = 0, redFills = 0, shown = 0, redShown = 0, configured = 0;
  // Set by the host's Log. The setters below abort if a window is filled before its header line
  // was logged.
  bool alertHeaderLogged = false, redHeaderLogged = false;
};

// Records the header lines and counts driver configurations. ReadIdentity leaves the identity
// untouched.
struct CheckingHost final : velm::DispatchHost {
  Counts& c;
  explicit CheckingHost(Counts& counts) : c(counts) {}
  void Log(std::u16string_view text) override {
    // Only these exact texts count; any other log line is ignored.
    if (text == u"Got TRANSFER_ALERT") c.alertHeaderLogged = true;
    if (text == u"Got TRANSFER_RED_ALERT") c.redHeaderLogged = true;
  }
  void ReadIdentity(std::u16string_view, velm::ExeIdentity&) override {}
  void ConfigureDriver() override { ++c.configured; }
};

struct CheckingAlert final : velm::PermissionAlertView {
  Counts& c;
  explicit CheckingAlert(Counts& counts) : c(counts) {}
  void SetDescription(std::u16string_view text) override {
    Require(c.alertHeaderLogged);
    bool known = false;
    // The description must equal one of the known alert descriptions, compared whole.
    for (auto d : velm::AlertDescriptions) known |= d == text;
    Require(known);
  }
  void SetFileName(std::u16string_view text) override {
    Require(c.alertHeaderLogged);
    Require(velm::ShowsPlainly(text));
    ++c.alertFills;
  }
  void SetTitle(std::u16string_view text) override {
    // The title may hold no backslash and nothing that ShowsPlainly rejects.
    Require(text.find(u'\\') == std::u16string_view::npos);
    Require(velm::ShowsPlainly(text));
  }
  void SetPublisher(std::u16string_view text) override { Require(!text.empty() && velm::ShowsPlainly(text)); }
  void VerifyPublisher(std::u16string_view) override {}
  void UncheckBoxes() override {}
  void DrawIcon(std::u16string_view path) override { Require(!path.empty()); }
  void ShowAlert() override { ++c.shown; }
};

// Nothing the service sends reaches a label able to hide or reorder text.
struct CheckingRedAlert final : velm::MalwareAlertView {
  Counts& c;
  explicit CheckingRedAlert(Counts& counts) : c(counts) {}
  void SetFileName(std::u16string_view text) override {
    Require(c.redHeaderLogged);
    Require(velm::ShowsPlainly(text));
    ++c.redFills;
  }
  void SetThreatName(std::u16string_view text) override { Require(velm::ShowsPlainly(text)); }
  void SetThreatType(std::u16string_view text) override { Require(velm::ShowsPlainly(text)); }
  void SetTitle(std::u16string_view) override {}
  void SetPublisher(std::u16string_view) override {}
  void VerifyPublisher(std::u16string_view) override {}
  void UncheckNeverWarn() override {}
  void DrawIcon(std::u16string_view path) override { Require(!path.empty()); }
  void ShowAlert() override { ++c.redShown; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velm;
  // The input is taken as one received block and dispatched once, against three checking windows
  // that share one Counts.
  const std::u16string text = fuzz::ReceivedText(data, size);
  Counts target;
  CheckingHost host(target);
  CheckingAlert alert(target);
  CheckingRedAlert red(target);
  GetServerResponse(text, {host, alert, red});

  std::vector<std::u16string> fields;
  SplitMessage(text, fields);
  // The first field is the message word. An input that splits into no fields gives an empty word.
  const std::u16string word = fields.empty() ? u"" : fields[0];
  // One message does at most one thing, and only for its exact word.
  Require(target.shown == (word == kMsgTransferAlert ? 1 : 0));
  // Shown is at most one here, so the file name was set exactly once for a shown alert and never
  // otherwise.
  Require(target.alertFills == target.shown);
  Require(target.redShown == (word == kMsgTransferRedAlert ? 1 : 0));
  Require(target.redFills == target.redShown);
  // The driver is configured once for the set-config word and never for any other.
  Require(target.configured == (word == kMsgSetConfig ? 1 : 0));
  return 0;
}

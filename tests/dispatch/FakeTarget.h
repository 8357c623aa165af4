#pragma once
// A dispatch target that records every call as one readable line.
#include <map>
#include <string>
#include <vector>

#include "client/core/ServiceDispatch.h"

namespace velm::test {

struct FakeTarget : DispatchTarget {
  std::vector<std::string> calls;
  std::vector<std::u16string> logs;
  std::map<std::u16string, ExeIdentity> identities;  // by path
  bool iconThrows = false;

  static std::string N(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
  }
  void Call(const std::string& name, std::u16string_view arg) { calls.push_back(name + "=" + N(arg)); }

  void Log(std::u16string_view text) override { logs.emplace_back(text); }
  void SetAlertDescription(std::u16string_view t) override { Call("desc", t); }
  void SetAlertFileName(std::u16string_view t) override { Call("file", t); }
  void SetAlertTitle(std::u16string_view t) override { Call("title", t); }
  void SetAlertPublisher(std::u16string_view t) override { Call("publisher", t); }
  void UncheckAlertBoxes() override { calls.push_back("uncheck"); }
  void ShowAlert() override { calls.push_back("show"); }
  void SetRedFileName(std::u16string_view t) override { Call("red.file", t); }
  void SetRedThreatName(std::u16string_view t) override { Call("red.name", t); }
  void SetRedThreatType(std::u16string_view t) override { Call("red.type", t); }
  void SetRedTitle(std::u16string_view t) override { Call("red.title", t); }
  void SetRedPublisher(std::u16string_view t) override { Call("red.publisher", t); }
  void UncheckNeverWarn() override { calls.push_back("red.uncheck"); }
  void ShowRedAlert() override { calls.push_back("red.show"); }
  void DrawAlertIcon(std::u16string_view p) override {
    Call("icon", p);
    if (iconThrows) throw std::runtime_error("no icon");
  }
  void DrawRedIcon(std::u16string_view p) override { Call("red.icon", p); }
  void ReadIdentity(std::u16string_view p, ExeIdentity& id) override {
    auto it = identities.find(std::u16string(p));
    if (it != identities.end()) id = it->second;
  }
  void ConfigureDriver() override { calls.push_back("configure"); }
};

}  // namespace velm::test

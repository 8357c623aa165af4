/*
 * FakeTarget stands in for the dispatcher's host and owns both alert views. Every host and view
 * call lands in the same calls vector, so a test sees their exact interleaving. Targets() hands
 * the host and the two views to the dispatcher together. Paths announced through ExpectIdentity
 * are recorded with the number of calls made so far, and ReadIdentity answers from the identities
 * map.
 */
#pragma once
// Fakes of the dispatcher's host and of both alert views that record every
// call, in order, as one readable line each.
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/core/ServiceDispatch.h"

namespace velm::test {

struct FakeTarget : DispatchHost {
  std::vector<std::string> calls;
  std::vector<std::u16string> logs;
  std::map<std::u16string, ExeIdentity> identities;  // by path
  bool iconThrows = false;

  FakeTarget() = default;
  FakeTarget(const FakeTarget&) = delete;  // the views point back at this one
  FakeTarget& operator=(const FakeTarget&) = delete;

  // Non-ASCII characters become '?', so each line stays a plain string; for example, "café" is
  // recorded as "caf?".
  static std::string N(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
  }
  // A call is recorded as "name=argument", for example "file=a.exe".
  void Call(const std::string& name, std::u16string_view arg) { calls.push_back(name + "=" + N(arg)); }

  void Log(std::u16string_view text) override { logs.emplace_back(text); }
  // Announced paths, each with the number of view calls made before it.
  std::vector<std::pair<std::string, size_t>> expected;
  void ExpectIdentity(std::u16string_view p) override { expected.emplace_back(N(p), calls.size()); }
  // For a path missing from identities, id is left exactly as the caller passed it.
  void ReadIdentity(std::u16string_view p, ExeIdentity& id) override {
    auto it = identities.find(std::u16string(p));
    if (it != identities.end()) id = it->second;
  }
  void ConfigureDriver() override { calls.push_back("configure"); }

  struct Alert final : PermissionAlertView {
    FakeTarget& t;
    explicit Alert(FakeTarget& target) : t(target) {}
    void SetDescription(std::u16string_view s) override { t.Call("desc", s); }
    void SetFileName(std::u16string_view s) override { t.Call("file", s); }
    void SetTitle(std::u16string_view s) override { t.Call("title", s); }
    void SetPublisher(std::u16string_view s) override { t.Call("publisher", s); }
    void VerifyPublisher(std::u16string_view p) override { t.Call("verify", p); }
    void UncheckBoxes() override { t.calls.push_back("uncheck"); }
    // The call is recorded before the throw, so the line shows the attempt even when iconThrows
    // makes it fail.
    void DrawIcon(std::u16string_view p) override {
      t.Call("icon", p);
      if (t.iconThrows) throw std::runtime_error("no icon");
    }
    void ShowAlert() override { t.calls.push_back("show"); }
  } alert{*this};

  struct Red final : MalwareAlertView {
    FakeTarget& t;
    explicit Red(FakeTarget& target) : t(target) {}
    void SetFileName(std::u16string_view s) override { t.Call("red.file", s); }
    void SetThreatName(std::u16string_view s) override { t.Call("red.name", s); }
    void SetThreatType(std::u16string_view s) override { t.Call("red.type", s); }
    void SetTitle(std::u16string_view s) override { t.Call("red.title", s); }
    void SetPublisher(std::u16string_view s) override { t.Call("red.publisher", s); }
    void VerifyPublisher(std::u16string_view p) override { t.Call("red.verify", p); }
    void UncheckNeverWarn() override { t.calls.push_back("red.uncheck"); }
    void DrawIcon(std::u16string_view p) override { t.Call("red.icon", p); }
    void ShowAlert() override { t.calls.push_back("red.show"); }
  } red{*this};

  // The views are members that refer back to this object. That is why copying is deleted and the
  // bundle must not outlive the fake.
  DispatchTargets Targets() { return {*this, alert, red}; }
};

}  // namespace velm::test

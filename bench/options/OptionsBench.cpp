// options_bench [FOLDER]: the options window's two figures, each a ratio of
// two measurements taken in turns in the same run (medians).
//  1. showing the window filled with 1,000 entries in each list  vs  with empty lists
//  2. OK with 1,000 entries in each list  vs  one decryption, encryption and atomic write of the same file
//     (OK reads the file afresh so that what others wrote meanwhile stays)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchTiming.h"
#include "client/settings/CryptedConfig.h"
#include "client/settings/OptionsFormUnit.h"
#include "shared/FileCipher.h"
#include "ui/Application.h"

namespace velm::bench {
namespace {

void Row(const char* what, double seconds) { std::printf("  %-58s %9.3f ms\n", what, seconds * 1e3); }
void Ratio(const char* what, double ratio, const char* goal) {
  std::printf("  %-58s %9.2f x   (goal %s)\n", what, ratio, goal);
}

BWList Entries(const wchar_t* folder) {
  BWList list;
  for (int i = 0; i < 1000; ++i)
    list.push_back(
        {std::wstring(L"c:\\program files\\") + folder + L" " + std::to_wstring(i) + L"\\application.exe",
         {i, -i}});
  return list;
}

template <class T>
BOOL CALLBACK CollectControl(HWND child, LPARAM param) {
  if (auto* control = dynamic_cast<T*>(ui::WindowControl::FromHandle(child)))
    reinterpret_cast<std::vector<T*>*>(param)->push_back(control);
  return TRUE;
}

// The window's controls of type T, hidden pages included.
template <class T>
std::vector<T*> ControlsOf(HWND window) {
  std::vector<T*> found;
  ::EnumChildWindows(window, CollectControl<T>, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The window's control of type T that shows `text`.
template <class T>
T& ControlByText(HWND window, std::wstring_view text) {
  for (T* control : ControlsOf<T>(window))
    if (control->Text() == text) return *control;
  std::fputs("options_bench: a control of the window is missing\n", stderr);
  std::abort();
}

// Handles what is waiting: the window's painting included.
void Pump(ui::Application& app) { app.ProcessMessages(); }

void Run(const std::wstring& folder) {
  ui::Application app;
  const std::wstring fullFile = folder + L"bench-options-full.dat",
                     emptyFile = folder + L"bench-options-empty.dat";
  for (const auto& f : {fullFile, emptyFile}) ::DeleteFileW(f.c_str());
  TCryptedConfig full(fullFile), empty(emptyFile);
  SaveBWList(kTrustedSection, Entries(L"vendor"), full);
  SaveBWList(kNotTrustedSection, Entries(L"denied"), full);
  empty.WriteInteger(kSectionCommon, kKeyAlerts, 1);

  TOptionsForm fullForm([&]() -> TCryptedConfig& { return full; }, nullptr, nullptr);
  TOptionsForm emptyForm([&]() -> TCryptedConfig& { return empty; }, nullptr, nullptr);
  const auto show = [&](TOptionsForm& form) {
    return Seconds([&] {
      form.ShowOnPage(OptionsPage::Status);
      ::UpdateWindow(form.Handle());
      ::RedrawWindow(form.Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
  };
  std::vector<double> fullShows, emptyShows;
  for (int i = 0; i < 31; ++i) {
    fullShows.push_back(show(fullForm));
    fullForm.Hide();
    Pump(app);
    emptyShows.push_back(show(emptyForm));
    emptyForm.Hide();
    Pump(app);
  }
  std::printf("1. Showing the options window (reload, fill, paint)\n");
  Row("empty lists", Median(emptyShows));
  Row("1,000 entries in each list", Median(fullShows));
  Ratio("ratio", Median(fullShows) / Median(emptyShows), "<= 1.5");

  // OK: the window's choice in one settings update; against the least any
  // save of those bytes costs.
  const std::wstring oneWriteFile = folder + L"bench-options-one-write.dat";
  const SettingsPlatform& platform = full.Platform();
  FileCipher cipher(kSettingsPassPhrase);
  std::vector<double> oks, saves, writes, rewrites;
  // The user's change: the first entry of each list deleted and added again
  // at the end, and a switch flipped; both lists are rewritten.
  const HWND window = fullForm.Handle();
  const auto change = [&] {
    for (BWListBox* box : ControlsOf<BWListBox>(window)) {
      const BWListEntry first = box->Data(0);
      box->Delete(0);
      box->Add(first.Path, first);
    }
    // The user account switch's other state, as its link is clicked.
    const HWND group =
        ::GetParent(ControlByText<ui::Label>(window, L"Velmora User Account Protection:").Handle());
    ControlByText<ui::Label>(group, fullForm.Choice().userAccountProtectionOn ? L"Off" : L"On").OnClick();
  };
  for (int i = 0; i < 31; ++i) {
    fullForm.ShowOnPage(OptionsPage::Status);
    Pump(app);
    change();
    saves.push_back(Seconds([&] { SaveOptions(full, fullForm.Shown(), fullForm.Choice()); }));
    ControlByText<ui::Button>(window, L"&Cancel").Click();
    fullForm.ShowOnPage(OptionsPage::Status);
    Pump(app);
    change();
    ui::Button& ok = ControlByText<ui::Button>(window, L"&OK");
    oks.push_back(Seconds([&] { ok.Click(); }));
    const std::vector<uint8_t> plain = full.Contents().Serialize(platform.ansi);
    writes.push_back(Seconds([&] {
      std::vector<uint8_t> bytes = plain;
      cipher.Encrypt(bytes);
      platform.files.Replace(oneWriteFile, bytes);
    }));
    // What any save that keeps others' writes costs at least: the settings
    // file read and decrypted, encrypted again and written in its place (same
    // bytes back: the file stays as OK left it).
    rewrites.push_back(Seconds([&] {
      std::vector<uint8_t> bytes = platform.files.ReadAll(fullFile);
      cipher.Decrypt(bytes);
      cipher.Encrypt(bytes);
      platform.files.Replace(fullFile, bytes);
    }));
  }
  std::printf("2. OK with 1,000 entries in each list (file of %zu bytes)\n",
              full.Contents().Serialize(platform.ansi).size());
  Row("one encryption + atomic write of the same bytes", Median(writes));
  Row("one decryption + encryption + atomic write of the file", Median(rewrites));
  Row("OK's save (the file read again, the user's changes, one write)", Median(saves));
  Ratio("ratio to the decryption + encryption + write", Median(saves) / Median(rewrites), "<= 1.5");
  Ratio("ratio to the write alone", Median(saves) / Median(writes), "none; for the record");
  Row("OK click (the save, hiding the window)", Median(oks));
  Ratio("ratio", Median(oks) / Median(writes), "none; for the record");
  for (const auto& f : {fullFile, emptyFile, oneWriteFile}) ::DeleteFileW(f.c_str());
}

}  // namespace
}  // namespace velm::bench

int wmain(int argc, wchar_t** argv) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring folder = argc > 1 ? argv[1] : temp;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  try {
    velm::bench::Run(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "options_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

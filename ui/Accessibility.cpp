/*
 * Pure helpers for what a screen reader is told: role numbers, access-key marks in control texts,
 * captioned names and progress percentages. AccessKeyProblems builds on AccessKeyOf and
 * WithoutAccessKey to check a set of texts for missing or shared keys.
 */
#include "ui/Accessibility.h"

#include <algorithm>
#include <cwctype>
#include <map>

#include "shared/DecimalText.h"

namespace velm::ui {

long RoleNumber(AccessibleRole role) noexcept {
  switch (role) {
    case AccessibleRole::Standard: return 0;
    case AccessibleRole::Window: return 0x09;
    case AccessibleRole::Dialog: return 0x12;
    case AccessibleRole::Grouping: return 0x14;
    case AccessibleRole::StatusBar: return 0x17;
    case AccessibleRole::Link: return 0x1e;
    case AccessibleRole::List: return 0x21;
    case AccessibleRole::PageTabList: return 0x3c;
    case AccessibleRole::Graphic: return 0x28;
    case AccessibleRole::StaticText: return 0x29;
    case AccessibleRole::Text: return 0x2a;
    case AccessibleRole::PushButton: return 0x2b;
    case AccessibleRole::CheckBox: return 0x2c;
    case AccessibleRole::RadioButton: return 0x2d;
    case AccessibleRole::ComboBox: return 0x2e;
    case AccessibleRole::ProgressBar: return 0x30;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

// "Save && &Quit" reads "Save & Quit". A lone '&' is dropped, including one at the end.
std::wstring WithoutAccessKey(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == L'&') {
      out += L'&';
      ++i;
    }
  }
  return out;
}

// "&&" pairs are skipped, so "R&&D &tools" gives 'T'. A trailing '&' gives no key. The
// upper-casing makes "&c" and "&C" the same key.
std::optional<wchar_t> AccessKeyOf(std::wstring_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towupper(text[i + 1]));
  }
  return std::nullopt;
}

// The map keeps the first text for each key. Every later text with that key adds its own line
// naming that first text, so three texts sharing 'S' give two lines.
std::vector<std::wstring> AccessKeyProblems(const std::vector<std::wstring>& texts) {
  std::vector<std::wstring> problems;
  std::map<wchar_t, std::wstring> taken;
  for (const std::wstring& text : texts) {
    const auto key = AccessKeyOf(text);
    if (!key) {
      problems.push_back(L"\"" + WithoutAccessKey(text) + L"\" has no access key");
      continue;
    }
    const auto [it, fresh] = taken.emplace(*key, text);
    if (!fresh) {
      problems.push_back(L"\"" + WithoutAccessKey(text) + L"\" and \"" + WithoutAccessKey(it->second) +
                         L"\" share the access key " + std::wstring(1, *key));
    }
  }
  return problems;
}

std::wstring CaptionedName(std::wstring_view caption, std::wstring_view text) {
  if (caption.empty()) return std::wstring(text);
  return std::wstring(caption) + L": " + std::wstring(text);
}

// Rounds half up. Example: range 0..200 at 91 gives (9100 + 100) / 200 = 46, so "46%". The long
// long span keeps INT_MIN..INT_MAX from overflowing.
std::wstring PercentText(int position, int minimum, int maximum) {
  if (maximum <= minimum) return L"0%";
  const long long span = static_cast<long long>(maximum) - minimum;
  const long long at = std::clamp<long long>(static_cast<long long>(position) - minimum, 0, span);
  return DecimalText((at * 100 + span / 2) / span) + L"%";
}

}  // namespace velm::ui

/*
 * Holds an INI settings file in memory as ordered sections of lines, with lookups that ignore
 * case. Parse decodes the bytes through DecodePlain and splits them with ParseText. sectionIndex_
 * maps a name to its first section, and index_, parallel to sections_, maps each key to its first
 * line in that section; every change keeps the three in step. Text and Serialize write the lines
 * back in the encoding that was read. Blank lines, comments and lines before the first section are
 * not kept.
 */
#include "client/settings/IniText.h"

#include <algorithm>
#include <stdexcept>

namespace velm {
namespace {

// Maps a lowercase letter to its uppercase by a fixed offset within its block, e.g. 0x61 to 0x41
// and 0x430 to 0x410, and moves 0x450..0x45F down by 0x50. 0xF7 and 0x3C2 are skipped because they
// have no uppercase at that offset. Everything else comes back unchanged.
wchar_t FoldChar(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80) return u >= 'a' && u <= 'z' ? static_cast<wchar_t>(u - 0x20) : c;
  if ((u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x3B1 && u <= 0x3C9 && u != 0x3C2) ||
      (u >= 0x430 && u <= 0x44F))
    return static_cast<wchar_t>(u - 0x20);
  if (u >= 0x450 && u <= 0x45F) return static_cast<wchar_t>(u - 0x50);
  return c;
}

constexpr std::wstring_view kLineEnd = L"\r\n";

}  // namespace

// Folds only where the units differ: "Key" and "KEY" match, while "Ke" and "Key" fail on size
// first.
bool SameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// Hashes the folded units, so any two names that SameName accepts hash alike, as NameIndex needs
// alongside NameEqual.
size_t NameHash::operator()(std::wstring_view name) const {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : name) hash = (hash ^ static_cast<uint32_t>(FoldChar(c))) * 1099511628211ull;
  return static_cast<size_t>(hash);
}

IniFile IniFile::Parse(std::span<const uint8_t> plain, const AnsiCodec& ansi) {
  IniEncoding encoding = IniEncoding::Ansi;
  const std::wstring text = DecodePlain(plain, ansi, encoding);
  IniFile ini = ParseText(text);
  ini.encoding_ = encoding;
  return ini;
}

std::wstring IniFile::DecodePlain(std::span<const uint8_t> plain, const AnsiCodec& ansi,
                                  IniEncoding& encoding) {
  // The text ends at its first NUL character; cutting the bytes there first
  // spares decoding what follows (no code page has a zero byte inside a
  // character).
  encoding = IniEncoding::Ansi;
  std::wstring text;
  // The two-byte mark picks the encoding and is dropped. A single byte or any other start is read
  // as ANSI.
  if (plain.size() >= 2 &&
      ((plain[0] == 0xFF && plain[1] == 0xFE) || (plain[0] == 0xFE && plain[1] == 0xFF))) {
    encoding = plain[0] == 0xFF ? IniEncoding::Utf16LE : IniEncoding::Utf16BE;
    std::span<const uint8_t> units = plain.subspan(2);
    // Steps over whole units only, so a zero byte that is half of a nonzero unit, as in 41 00 for
    // "A" in UTF-16LE, does not end the text.
    for (size_t i = 0; i + 1 < units.size(); i += 2)
      if (units[i] == 0 && units[i + 1] == 0) {
        units = units.first(i);
        break;
      }
    text = DecodeUtf16(units, encoding == IniEncoding::Utf16BE);
  } else {
    text = ansi.Decode(
        plain.first(static_cast<size_t>(std::find(plain.begin(), plain.end(), 0) - plain.begin())));
  }
  return text;
}

IniFile IniFile::ParseText(std::wstring_view text) {
  // Plain INI text never holds a NUL; what follows one is not text.
  text = text.substr(0, text.find(L'\0'));
  IniFile ini;
  bool inSection = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(L"\r\n", at);
    if (end == std::wstring_view::npos) end = text.size();
    const std::wstring_view line = TrimBlanks(text.substr(at, end - at));
    // A line ends at CR LF, CR or LF.
    at = end == text.size() ? end : end + 1;
    // For "a\r\nb" the first line ends at 1; at becomes 2, and the LF there moves it to 3, so no
    // empty line is read between the two.
    if (end + 1 < text.size() && text[end] == L'\r' && text[end + 1] == L'\n') ++at;

    if (line.empty() || line.front() == L';') continue;
    if (line.size() >= 2 && line.front() == L'[' && line.back() == L']') {
      // A repeated section name still gets its own entry and takes the lines after it. try_emplace
      // leaves the index on the first one, so lookups never reach the later copy.
      ini.sections_.push_back({std::wstring(TrimBlanks(line.substr(1, line.size() - 2))), {}});
      ini.index_.emplace_back();
      ini.sectionIndex_.try_emplace(ini.sections_.back().name, ini.sections_.size() - 1);
      inSection = true;
      continue;
    }
    if (!inSection) continue;  // lines before the first section are dropped
    const size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) {
      // With hasValue false, AddLine indexes no key for this line and Text writes it back without
      // "=".
      ini.AddLine(ini.sections_.size() - 1, {std::wstring(line), {}, false});
    } else {
      // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c".
      ini.AddLine(ini.sections_.size() - 1, {std::wstring(TrimBlanks(line.substr(0, eq))),
                                             std::wstring(TrimBlanks(line.substr(eq + 1))), true});
    }
  }
  return ini;
}

std::wstring IniFile::Text() const {
  size_t length = 0;
  for (const IniSection& s : sections_) {
    // Per section: the name, the brackets and two line ends (the header and the trailing blank
    // line). Per line: name, value, "=" and a line end. Section "a" with "k=v" gives 7 + 5 = 12,
    // the length of "[a]\r\nk=v\r\n\r\n"; a line without "=" counts one over.
    length += s.name.size() + 2 * kLineEnd.size() + 2;
    for (const IniLine& l : s.lines) length += l.name.size() + l.value.size() + 1 + kLineEnd.size();
  }
  std::wstring text;
  text.reserve(length);
  for (const IniSection& s : sections_) {
    text.append(L"[").append(s.name).append(L"]").append(kLineEnd);
    for (const IniLine& l : s.lines) {
      text.append(l.name);
      if (l.hasValue) text.append(L"=").append(l.value);
      text.append(kLineEnd);
    }
    text.append(kLineEnd);
  }
  return text;
}

std::vector<uint8_t> IniFile::Serialize(const AnsiCodec& ansi) const {
  const std::wstring text = Text();
  std::vector<uint8_t> bytes;
  switch (encoding_) {
    case IniEncoding::Ansi:
      ansi.Encode(text, bytes);
      break;
    case IniEncoding::Utf16LE:
      bytes = {0xFF, 0xFE};
      EncodeUtf16(text, false, bytes);
      break;
    case IniEncoding::Utf16BE:
      bytes = {0xFE, 0xFF};
      EncodeUtf16(text, true, bytes);
      break;
  }
  return bytes;
}

const IniSection* IniFile::FindSection(std::wstring_view section) const {
  const auto it = sectionIndex_.find(section);
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// Lines without "=" are never indexed, so a bare "k" line never matches key k. Only the first
// section of the name is searched.
const std::wstring* IniFile::Find(std::wstring_view section, std::wstring_view key) const {
  const auto s = sectionIndex_.find(section);
  if (s == sectionIndex_.end()) return nullptr;
  const auto& keys = index_[s->second].keys;
  const auto k = keys.find(key);
  // The pointer refers into sections_, so a later Set, AppendSection, EraseSection or RestoreLines
  // may leave it dangling.
  return k == keys.end() ? nullptr : &sections_[s->second].lines[k->second].value;
}

IniSection& IniFile::SectionFor(std::wstring_view section) {
  if (const auto it = sectionIndex_.find(section); it != sectionIndex_.end()) return sections_[it->second];
  sectionIndex_.emplace(section, sections_.size());
  sections_.push_back({std::wstring(section), {}});
  index_.emplace_back();
  return sections_.back();
}

void IniFile::AddLine(size_t section, IniLine line) {
  auto& lines = sections_[section].lines;
  if (line.hasValue) index_[section].keys.try_emplace(line.name, lines.size());
  lines.push_back(std::move(line));
}

std::wstring_view IniValueProblem(std::wstring_view value) {
  // The explicit length 3 keeps the NUL in the set; the literal alone would end before it.
  if (value.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring_view::npos)
    return L"a value cannot hold a line break or a NUL character";
  return {};
}

std::wstring_view IniSectionNameProblem(std::wstring_view section) {
  if (!IniValueProblem(section).empty()) return L"a section name cannot hold a line break or a NUL character";
  if (TrimBlanks(section) != section)
    return L"a section name cannot begin or end with blanks or control characters";
  return {};
}

std::wstring_view IniKeyNameProblem(std::wstring_view key) {
  if (key.empty()) return L"a key name cannot be empty";
  if (!IniValueProblem(key).empty()) return L"a key name cannot hold a line break or a NUL character";
  if (TrimBlanks(key) != key) return L"a key name cannot begin or end with blanks or control characters";
  if (key.find(L'=') != std::wstring_view::npos) return L"a key name cannot hold \"=\"";
  if (key.front() == L';') return L"a key name cannot begin with \";\" (the line would be a comment)";
  // Key "[k" with value "]" would be written as "[k=]", which the reader takes for a section.
  if (key.find_first_of(L"[]") != std::wstring_view::npos)
    return L"a key name cannot hold \"[\" or \"]\" (the line could read as a section)";
  return {};
}

void IniFile::Set(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  // All three are checked before anything changes, so a refused call leaves the file as it was.
  for (std::wstring_view problem :
       {IniSectionNameProblem(section), IniKeyNameProblem(key), IniValueProblem(value)})
    if (!problem.empty()) throw std::invalid_argument(std::string(problem.begin(), problem.end()));
  IniSection& s = SectionFor(section);
  // SectionFor has already appended any new section, so the reference points into the current
  // buffer.
  const size_t at = static_cast<size_t>(&s - sections_.data());
  const auto k = index_[at].keys.find(key);
  if (k != index_[at].keys.end()) {
    // Only the value changes: the line keeps its place and its first-written name. For example,
    // Set with "KEY" over "key=1" gives "key=2".
    s.lines[k->second].value = value;
    return;
  }
  AddLine(at, {std::wstring(key), std::wstring(value), true});
}

void IniFile::AppendSection(std::wstring_view section, std::vector<IniLine> lines) {
  const auto refuse = [](std::wstring_view problem) {
    throw std::invalid_argument(std::string(problem.begin(), problem.end()));
  };
  if (const auto problem = IniSectionNameProblem(section); !problem.empty()) refuse(problem);
  if (sectionIndex_.contains(section)) refuse(L"the section exists already");
  // The key index is built aside, and nothing is added until every line has passed, so a refusal
  // leaves the file unchanged.
  SectionIndex index;
  index.keys.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    for (std::wstring_view problem : {IniKeyNameProblem(lines[i].name), IniValueProblem(lines[i].value)})
      if (!problem.empty()) refuse(problem);
    // Forced true so that each line is written with "=" and indexed, whatever the caller set.
    lines[i].hasValue = true;
    if (!index.keys.try_emplace(lines[i].name, i).second) refuse(L"a key is given twice");
  }
  sectionIndex_.emplace(section, sections_.size());
  sections_.push_back({std::wstring(section), std::move(lines)});
  index_.push_back(std::move(index));
}

bool IniFile::EraseSection(std::wstring_view section) {
  // The key indexes of the other sections move along unchanged: only the
  // section index is built again.
  size_t kept = 0;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, section)) continue;
    if (kept != i) {
      sections_[kept] = std::move(sections_[i]);
      index_[kept] = std::move(index_[i]);
    }
    ++kept;
  }
  if (kept == sections_.size()) return false;
  sections_.resize(kept);
  index_.resize(kept);
  sectionIndex_.clear();
  // Positions have shifted, so the section index is rebuilt; the first of any remaining duplicate
  // names wins again.
  for (size_t i = 0; i < sections_.size(); ++i) sectionIndex_.try_emplace(sections_[i].name, i);
  return true;
}

IniFile::Lines IniFile::SaveLines() const { return {sections_, encoding_}; }

void IniFile::RestoreLines(Lines lines) {
  sections_ = std::move(lines.sections);
  encoding_ = lines.encoding;
  RebuildIndex();
}

void IniFile::RebuildIndex() {
  // Uses the same first-wins rule as parsing, so lookups after a restore find what they found
  // before the save.
  index_.assign(sections_.size(), {});
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) {
    sectionIndex_.try_emplace(sections_[i].name, i);
    for (size_t j = 0; j < sections_[i].lines.size(); ++j)
      if (sections_[i].lines[j].hasValue) index_[i].keys.try_emplace(sections_[i].lines[j].name, j);
  }
}

}  // namespace velm

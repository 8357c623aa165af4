#pragma once
// The plain layer of the settings file: INI text held in memory as ordered
// sections of ordered key lines. Names match without regard to case.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/TextCodec.h"

namespace velm {

enum class IniEncoding { Ansi, Utf16LE, Utf16BE };

// A key line as read: "name=value", or a line without "=" kept verbatim (it
// never matches a key).
struct IniLine {
  std::wstring name;
  std::wstring value;
  bool hasValue = true;
};

struct IniSection {
  std::wstring name;
  std::vector<IniLine> lines;
};

// Names compare without regard to case (ASCII, Latin-1, Greek and Cyrillic letters).
bool SameName(std::wstring_view a, std::wstring_view b);

// Hashing and equality of names without regard to case, usable with
// std::wstring_view keys so that lookups allocate nothing.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::wstring_view name) const;
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const { return SameName(a, b); }
};
using NameIndex = std::unordered_map<std::wstring, size_t, NameHash, NameEqual>;

// Why a name could not be found again once written, or an empty text when
// it can: the reader trims every line, skips lines that begin with ";", takes
// a line in brackets for a section, splits at the first "=" and ends a line
// at CR or LF (and the text at a NUL).
std::wstring_view IniKeyNameProblem(std::wstring_view key);
std::wstring_view IniSectionNameProblem(std::wstring_view section);
// A value must stay on its line.
std::wstring_view IniValueProblem(std::wstring_view value);

class IniFile {
 public:
  // Reads plain text: a UTF-16 mark (FF FE / FE FF) selects UTF-16, anything
  // else is ANSI. The text ends at its first NUL character.
  static IniFile Parse(std::span<const uint8_t> plain, const AnsiCodec& ansi);
  static IniFile ParseText(std::wstring_view text);
  // Parse in two steps, so a caller can free the bytes before the lines are built.
  static std::wstring DecodePlain(std::span<const uint8_t> plain, const AnsiCodec& ansi,
                                  IniEncoding& encoding);

  // "[name]", the key lines, one empty line per section; CR LF line ends; in
  // the encoding the text was read in (UTF-16 with its mark).
  std::vector<uint8_t> Serialize(const AnsiCodec& ansi) const;
  std::wstring Text() const;

  const std::wstring* Find(std::wstring_view section, std::wstring_view key) const;
  // Replaces the key's first line in place, or appends the key to its
  // section, or appends a new section. Raises std::invalid_argument for a
  // name or value that would not read back (see IniKeyNameProblem).
  void Set(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  // Appends a section that does not exist yet with these key lines, in one
  // go: the file Set would give adding them one by one. Raises
  // std::invalid_argument when the section exists, a key repeats, or a name
  // or value would not read back.
  void AppendSection(std::wstring_view section, std::vector<IniLine> lines);
  // Removes every section of that name; false when there was none.
  bool EraseSection(std::wstring_view section);

  // The lines without their lookup index, cheaper to keep than a whole copy:
  // a caller that may have to undo its changes keeps them and puts them back.
  struct Lines {
    std::vector<IniSection> sections;
    IniEncoding encoding;
  };
  Lines SaveLines() const;
  void RestoreLines(Lines lines);

  const IniSection* FindSection(std::wstring_view section) const;
  const std::vector<IniSection>& Sections() const { return sections_; }
  IniEncoding Encoding() const { return encoding_; }
  void SetEncoding(IniEncoding e) { encoding_ = e; }

 private:
  struct SectionIndex {
    NameIndex keys;  // name -> first line of that name
  };
  IniSection& SectionFor(std::wstring_view section);
  void AddLine(size_t section, IniLine line);
  void RebuildIndex();

  std::vector<IniSection> sections_;
  std::vector<SectionIndex> index_;  // parallel to sections_
  NameIndex sectionIndex_;           // name -> first section of that name
  IniEncoding encoding_ = IniEncoding::Ansi;
};

}  // namespace velm

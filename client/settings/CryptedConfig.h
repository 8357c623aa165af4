#pragma once
// The encrypted settings file "settings.dat", shared with the protection
// service. The parsed copy lives in memory; every write operation re-encrypts
// the whole copy in memory and replaces the file in one atomic step, so the
// file on disk is always a complete encrypted text, old or new.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/settings/IniText.h"
#include "client/settings/SettingsPlatform.h"
#include "shared/FileCipher.h"

namespace velm {

// Key catalogue.
inline constexpr std::wstring_view kUnreadableSuffix = L".unreadable";
inline constexpr std::wstring_view kSectionCommon = L"Common";
inline constexpr std::wstring_view kKeyAlerts = L"Alerts";
inline constexpr std::wstring_view kKeyRedAlerts = L"RedAlerts";
inline constexpr std::wstring_view kKeyLastUpdate = L"LastUpdate";
inline constexpr std::wstring_view kKeyItemsAtDB = L"ItemsAtDB";
inline constexpr std::wstring_view kKeyRemindPeriod = L"RemindPeriod";
// The highest threat database version an update put in place (decimal): no
// older download goes in, even when database.db.sig is gone. Written by the client only.
inline constexpr std::wstring_view kKeyDbVersionFloor = L"DbVersionFloor";
inline constexpr int32_t kDefaultAlerts = 1;
inline constexpr int32_t kDefaultRedAlerts = 1;
inline constexpr int32_t kDefaultItemsAtDB = 354665;
// "LastUpdate" defaults to the current local date and time: LastUpdate().

class TCryptedConfig {
 public:
  // Opens the store on the file, creating missing folders and an empty file.
  // Raises TFileError when the file cannot be created or read.
  explicit TCryptedConfig(std::wstring fileName);
  TCryptedConfig(std::wstring fileName, const SettingsPlatform& platform);

  int32_t ReadInteger(std::wstring_view section, std::wstring_view key, int32_t defaultValue) const;
  std::wstring ReadString(std::wstring_view section, std::wstring_view key,
                          std::wstring_view defaultValue) const;
  // Text that does not convert in the user's regional formats gives the default.
  double ReadDateTime(std::wstring_view section, std::wstring_view key, double defaultValue) const;
  bool ValueExists(std::wstring_view section, std::wstring_view key) const;

  // Each changes the copy, then UpdateFile.
  void WriteInteger(std::wstring_view section, std::wstring_view key, int32_t value);
  void WriteString(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  void WriteDateTime(std::wstring_view section, std::wstring_view key, double value);
  void EraseSection(std::wstring_view section);

  // Changes of the copy only, for callers that end a batch with UpdateFile.
  void SetString(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  void SetInteger(std::wstring_view section, std::wstring_view key, int32_t value);
  void RemoveSection(std::wstring_view section);
  // A new section of these key lines, in the copy only (IniFile::AppendSection).
  void AppendSection(std::wstring_view section, std::vector<IniLine> lines);

  void SetDateTime(std::wstring_view section, std::wstring_view key, double value);

  // One settings update: `change` edits the copy (Set*, RemoveSection), then
  // the file is written once. When `change` or the write fails, the copy is
  // put back as it was and the file keeps its old state; the error passes on.
  void Update(const std::function<void(TCryptedConfig&)>& change);
  // The same on a fresh copy: the file is read again first and `change`
  // applies the caller's own edits to it, so what another program (the
  // service) wrote since the last reading stays. The new text moves in only
  // while the file still holds what was read; when another writer came in
  // between, the file is read again and `change` applied again (up to
  // kAmendAttempts readings, then TFileError and nothing written). Every
  // writer of a user's edit goes through here. A file that cannot be read
  // raises and nothing is written.
  static constexpr int kAmendAttempts = 5;
  void Amend(const std::function<void(TCryptedConfig&)>& change);
  // The size of the file that writing the copy with `change` applied would
  // give; the copy is left as it was.
  uint64_t FileSizeWith(const std::function<void(TCryptedConfig&)>& change);

  // Writes the whole copy, encrypted, over the file. A file that did not read
  // as settings is kept once beside it (".unreadable") before it is replaced.
  // A text the ANSI code page cannot hold whole is written as UTF-16 with its
  // mark (which every reader takes) instead of with question marks; a text
  // past kMaxSettingsFileSize, which no reader would take, is refused
  // (TFileError) and the file stays as it was.
  void UpdateFile();
  // Reads the file again; on failure the copy stays as it was.
  void Reload();

  double Now() const { return platform_.regional.Now(); }
  double LastUpdate() const { return ReadDateTime(kSectionCommon, kKeyLastUpdate, Now()); }

  // The file was not empty but held no settings (until the next write).
  bool FileHeldNoSettings() const { return heldNoSettings_; }
  const std::wstring& FileName() const { return fileName_; }
  const IniFile& Contents() const { return ini_; }
  const SettingsPlatform& Platform() const { return platform_; }

 private:
  void Load(std::wstring_view where);
  std::vector<uint8_t> ReadStored(std::wstring_view where);
  void Parse(std::vector<uint8_t> bytes, std::wstring_view where);
  // UpdateFile; with `unchanged`, the file is replaced only while it answers
  // true (false: nothing written).
  bool WriteStored(const std::function<bool()>* unchanged);
  std::vector<uint8_t> PlainBytes();
  void KeepUnreadableFile();

  std::wstring fileName_;
  const SettingsPlatform& platform_;
  FileCipher cipher_;
  IniFile ini_;
  // Its bytes are not kept in memory: they are read again when the next
  // write keeps them beside the file.
  bool heldNoSettings_ = false;
};

// The client's one store, opened at start-up and kept until the process ends.
// A file that cannot be opened then is logged (false; the defaults apply) and
// opened again by the next Config(), which raises the error if it still fails.
bool OpenConfig(std::wstring fileName);
TCryptedConfig& Config();  // raises std::logic_error before OpenConfig

}  // namespace velm

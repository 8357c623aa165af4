#include "client/settings/CryptedConfig.h"

#include "client/settings/IntegerText.h"

namespace velm {

TCryptedConfig::TCryptedConfig(std::wstring fileName, const SettingsPlatform& platform)
    : fileName_(std::move(fileName)), platform_(platform), cipher_(kSettingsPassPhrase) {
  try {
    if (!platform_.files.Exists(fileName_)) platform_.files.CreateEmpty(fileName_);
  } catch (const TFileError& e) {
    platform_.log(e.Text(), L"TCryptedConfig.Create");
    throw;
  }
  Load(L"TCryptedConfig.Create");
}

std::vector<uint8_t> TCryptedConfig::ReadStored(std::wstring_view where) {
  try {
    return platform_.files.ReadAll(fileName_);
  } catch (const TFileError& e) {
    platform_.log(e.Text(), where);
    throw;
  }
}

void TCryptedConfig::Load(std::wstring_view where) { Parse(ReadStored(where), where); }

void TCryptedConfig::Parse(std::vector<uint8_t> bytes, std::wstring_view where) {
  // Decrypted in place, in memory only: plain text never reaches the disk.
  // Each form of the text is wiped and freed before the next is built, so
  // no two copies of the whole file are held at once beyond the decoding.
  const bool empty = bytes.empty();
  cipher_.Decrypt(bytes);
  IniEncoding encoding = IniEncoding::Ansi;
  std::wstring text = IniFile::DecodePlain(bytes, platform_.ansi, encoding);
  SecureWipe(bytes);
  std::vector<uint8_t>().swap(bytes);
  IniFile ini = IniFile::ParseText(text);
  ini.SetEncoding(encoding);
  SecureWipe({reinterpret_cast<uint8_t*>(text.data()), text.size() * sizeof(wchar_t)});
  heldNoSettings_ = !empty && ini.Sections().empty();
  if (heldNoSettings_) {
    platform_.log(L"The settings file \"" + fileName_ +
                      L"\" holds no settings; defaults apply and the next write keeps it as \"" + fileName_ +
                      std::wstring(kUnreadableSuffix) + L"\"",
                  where);
  }
  ini_ = std::move(ini);
}

void TCryptedConfig::KeepUnreadableFile() {
  // Read again now rather than held since opening: its bytes live only as
  // long as it takes to keep them. A file that is gone meanwhile has nothing
  // left to lose; one that cannot be read stops the write, so nothing is lost.
  if (platform_.files.Exists(fileName_)) {
    const std::wstring keep = fileName_ + std::wstring(kUnreadableSuffix);
    platform_.files.Replace(keep, platform_.files.ReadAll(fileName_));
    platform_.log(L"Kept the unreadable settings file as \"" + keep + L"\"", L"TCryptedConfig.UpdateFile");
  }
  heldNoSettings_ = false;
}

void TCryptedConfig::Reload() { Load(L"TCryptedConfig.Reload"); }

std::vector<uint8_t> TCryptedConfig::PlainBytes() {
  if (ini_.Encoding() != IniEncoding::Ansi) return ini_.Serialize(platform_.ansi);
  // A path stored as question marks names another file or none: a text the
  // code page cannot give back whole goes to UTF-16, and stays there.
  const std::wstring text = ini_.Text();
  std::vector<uint8_t> bytes;
  platform_.ansi.Encode(text, bytes);
  if (platform_.ansi.Decode(bytes) != text) {
    ini_.SetEncoding(IniEncoding::Utf16LE);
    bytes = {0xFF, 0xFE};
    EncodeUtf16(text, false, bytes);
  }
  return bytes;
}

void TCryptedConfig::UpdateFile() { WriteStored(nullptr); }

bool TCryptedConfig::WriteStored(const std::function<bool()>* unchanged) {
  try {
    std::vector<uint8_t> bytes = PlainBytes();
    if (bytes.size() > kMaxSettingsFileSize) {
      // The reader refuses such a file: writing it would lock every later
      // reading out.
      throw TFileError(kErrorFileTooLarge,
                       L"The settings would grow to " +
                           std::wstring(IntegerChars(static_cast<int64_t>(bytes.size())).View()) +
                           L" bytes, past the limit of " +
                           std::wstring(IntegerChars(static_cast<int64_t>(kMaxSettingsFileSize)).View()) +
                           L" bytes of \"" + fileName_ + L"\"; nothing was written");
    }
    if (heldNoSettings_) KeepUnreadableFile();
    cipher_.Encrypt(bytes);
    if (unchanged) return platform_.files.ReplaceIfUnchanged(fileName_, bytes, *unchanged);
    platform_.files.Replace(fileName_, bytes);
    return true;
  } catch (const TFileError& e) {
    platform_.log(e.Text(), L"TCryptedConfig.UpdateFile");
    throw;
  }
}

int32_t TCryptedConfig::ReadInteger(std::wstring_view section, std::wstring_view key,
                                    int32_t defaultValue) const {
  const std::wstring* text = ini_.Find(section, key);
  return text ? ParseInteger(*text).value_or(defaultValue) : defaultValue;
}

std::wstring TCryptedConfig::ReadString(std::wstring_view section, std::wstring_view key,
                                        std::wstring_view defaultValue) const {
  const std::wstring* text = ini_.Find(section, key);
  return text ? *text : std::wstring(defaultValue);
}

double TCryptedConfig::ReadDateTime(std::wstring_view section, std::wstring_view key,
                                    double defaultValue) const {
  const std::wstring* text = ini_.Find(section, key);
  if (!text) return defaultValue;
  return ParseDateTime(*text, platform_.regional.Formats()).value_or(defaultValue);
}

bool TCryptedConfig::ValueExists(std::wstring_view section, std::wstring_view key) const {
  return ini_.Find(section, key) != nullptr;
}

void TCryptedConfig::SetString(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  ini_.Set(section, key, value);
}

void TCryptedConfig::SetInteger(std::wstring_view section, std::wstring_view key, int32_t value) {
  ini_.Set(section, key, IntegerChars(value).View());
}

void TCryptedConfig::RemoveSection(std::wstring_view section) { ini_.EraseSection(section); }

void TCryptedConfig::AppendSection(std::wstring_view section, std::vector<IniLine> lines) {
  ini_.AppendSection(section, std::move(lines));
}

void TCryptedConfig::Update(const std::function<void(TCryptedConfig&)>& change) {
  IniFile::Lines before = ini_.SaveLines();
  try {
    change(*this);
    UpdateFile();
  } catch (...) {
    ini_.RestoreLines(std::move(before));
    throw;
  }
}

void TCryptedConfig::Amend(const std::function<void(TCryptedConfig&)>& change) {
  constexpr std::wstring_view kWhere = L"TCryptedConfig.Amend";
  for (int attempt = 1;; ++attempt) {
    // The file's bytes as read stay at hand: the new text moves in only while
    // the file still holds them. A writer that came in between (the service)
    // gets its change read and the caller's applied to it again.
    const std::vector<uint8_t> read = ReadStored(kWhere);
    Parse(read, kWhere);
    const std::function<bool()> unchanged = [&] {
      try {
        return platform_.files.ReadAll(fileName_) == read;
      } catch (const TFileError&) {
        return false;  // gone or held by its writer: changed all the same
      }
    };
    IniFile::Lines before = ini_.SaveLines();
    try {
      change(*this);
      if (WriteStored(&unchanged)) return;
    } catch (...) {
      ini_.RestoreLines(std::move(before));
      throw;
    }
    ini_.RestoreLines(std::move(before));
    if (attempt == kAmendAttempts) {
      const std::wstring text = L"The settings file \"" + fileName_ + L"\" kept changing while it was written; " +
                                L"the change was not written";
      platform_.log(text, kWhere);
      throw TFileError(kErrorFileInvalid, text);
    }
    platform_.log(L"The settings file changed while it was written; the change is applied to it again", kWhere);
  }
}

uint64_t TCryptedConfig::FileSizeWith(const std::function<void(TCryptedConfig&)>& change) {
  IniFile::Lines before = ini_.SaveLines();
  try {
    change(*this);
    const uint64_t size = PlainBytes().size();
    ini_.RestoreLines(std::move(before));
    return size;
  } catch (...) {
    ini_.RestoreLines(std::move(before));
    throw;
  }
}

void TCryptedConfig::WriteString(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  SetString(section, key, value);
  UpdateFile();
}

void TCryptedConfig::WriteInteger(std::wstring_view section, std::wstring_view key, int32_t value) {
  SetInteger(section, key, value);
  UpdateFile();
}

void TCryptedConfig::SetDateTime(std::wstring_view section, std::wstring_view key, double value) {
  SetString(section, key, FormatDateTime(value, platform_.regional.Formats()));
}

void TCryptedConfig::WriteDateTime(std::wstring_view section, std::wstring_view key, double value) {
  SetDateTime(section, key, value);
  UpdateFile();
}

void TCryptedConfig::EraseSection(std::wstring_view section) {
  RemoveSection(section);
  UpdateFile();
}

}  // namespace velm

/*
 * Test doubles and file helpers for the settings tests. MemoryFiles serves byte vectors from a map
 * as sampled files that record each range read, and CaptureLog collects log lines in one
 * process-wide vector. Bytes, Encrypted and Decrypted convert between text and settings-file bytes
 * with the settings pass phrase. The remaining helpers give seeded random bytes, temporary folders
 * and whole-file reads, writes and permission changes on the real file system.
 */
#include "tests/settings/TestPlatform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "shared/FileCipher.h"

namespace velm::test {

std::unique_ptr<SampledFile> MemoryFiles::OpenSampled(const std::wstring& path) {
  const auto it = files.find(path);
  // A missing path and a path marked as failing both give nullptr.
  if (it == files.end() || failing.contains(path)) return nullptr;
  // bytesSampled totals the bytes read through every sampled file opened here.
  return std::make_unique<MemorySampledFile>(it->second, &bytesSampled);
}

void MemorySampledFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  // A range running past the end raises, and no bytes are copied.
  if (offset + out.size() > bytes_.size()) throw TFileError(38, L"read beyond the end");
  std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
  // Each read is recorded as an offset and a length, in the order it came.
  ranges.emplace_back(offset, out.size());
  if (counter_) *counter_ += out.size();
}

std::vector<std::wstring>& CapturedLog() {
  // A function-local static, so the log persists across tests until a test clears it.
  static std::vector<std::wstring> log;
  return log;
}

void CaptureLog(std::wstring_view text, std::wstring_view where) {
  // Entries read "where: text", and the store tests check that prefix.
  CapturedLog().push_back(std::wstring(where) + L": " + std::wstring(text));
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Encrypted(std::string_view plain) {
  std::vector<uint8_t> bytes = Bytes(plain);
  FileCipher(kSettingsPassPhrase).Encrypt(bytes);
  return bytes;
}

std::string Decrypted(std::span<const uint8_t> file) {
  std::vector<uint8_t> bytes(file.begin(), file.end());
  FileCipher(kSettingsPassPhrase).Decrypt(bytes);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  // Each 32-bit draw fills four bytes, low byte first. When n is not a multiple of 4, the last
  // draw is only partly used: n = 77 takes 20 draws and one byte of the last. The same seed always
  // gives the same bytes.
  for (size_t i = 0; i < n; i += 4) {
    const uint32_t word = random();
    for (size_t k = 0; k < 4 && i + k < n; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  return bytes;
}

TempFolder::TempFolder() {
  static std::atomic<int> serial{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  root_ = std::filesystem::temp_directory_path() /
          ("velm-settings-" + std::to_string(stamp) + "-" + std::to_string(serial++));
  std::filesystem::create_directories(root_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Write permission is given back first so that files made read-only by SetReadOnly do not block
  // removal. All errors are ignored.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::wstring TempFolder::Path(std::wstring_view name) const { return (root_ / name).wstring(); }

std::vector<uint8_t> ReadAllBytes(const std::wstring& path) {
  // Opening at the end lets tellg give the file's size.
  std::ifstream in(std::filesystem::path(path), std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read test file");
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteAllBytes(const std::wstring& path, std::span<const uint8_t> bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file");
}

void SetReadOnly(const std::wstring& path, bool readOnly) {
  namespace fs = std::filesystem;
  // Removes or adds write permission for owner, group and others together.
  fs::permissions(fs::path(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

}  // namespace velm::test

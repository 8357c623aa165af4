#include "client/settings/SettingsFileSteps.h"

#include "shared/FileError.h"
#include "shared/FileLayer.h"

namespace velm {
namespace {

#ifdef _WIN32
constexpr int32_t kAccessDenied = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int32_t kAccessDenied = 13;  // EACCES
#endif

}  // namespace

bool ReplaceSettingsFileIf(const std::wstring& path, std::span<const uint8_t> bytes,
                           const std::function<bool()>& unchanged) {
  // A rename would pass over the read-only mark that a plain replace honours.
  if (KindOfPath(path) == PathKind::ReadOnlyFile)
    throw TFileError(kAccessDenied, L"Cannot replace the read-only file \"" + path + L"\"");
  // Written, flushed and named by this writer alone before the question, so
  // nothing slow stands between the answer and the move.
  const std::wstring staged = UniqueTempPathBeside(path);
  ReplaceFileWith(staged, bytes);
  try {
    if (!unchanged()) {
      RemoveFile(staged);
      return false;
    }
    MoveFileOver(staged, path);
  } catch (...) {
    RemoveFile(staged);
    throw;
  }
  return true;
}

}  // namespace velm

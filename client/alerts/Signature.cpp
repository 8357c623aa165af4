#include "client/alerts/Signature.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <atomic>
#include <exception>
#include <vector>

#include "client/alerts/LookupPath.h"
#include "shared/Logger.h"
#include "ui/ErrorReport.h"
#include "ui/WorkerThread.h"

namespace velm {
namespace {

constexpr wchar_t kWhere[] = L"CheckSignature";

// Checks stuck on a file that never answers keep their threads; past this
// many no new ones start (a hostile service must not pile up threads).
constexpr int kMaxRunningChecks = 4;
std::atomic<int> runningChecks{0};

// The verification's state stays open while the signer is read; closed here
// on every path.
class TrustState {
 public:
  explicit TrustState(WINTRUST_DATA& data, GUID& action) : data_(data), action_(action) {}
  ~TrustState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;

 private:
  WINTRUST_DATA& data_;
  GUID& action_;
};

std::wstring SignerName(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
  CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* cert = signer ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!cert || !cert->pCert) return {};
  const DWORD size = ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (size <= 1) return {};
  std::vector<wchar_t> name(size);
  ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
  return std::wstring(name.data());
}

}  // namespace

SignatureCheck CheckSignature(const std::wstring& path) {
  SignatureCheck result;
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // Never wait for the network while a user waits for the alert.
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  result.status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  TrustState state(data, action);
  if (result.status != ERROR_SUCCESS) return result;
  result.signer = SignerName(data.hWVTStateData);
  // A valid signature whose certificate names no one says nothing about who published it.
  if (!result.signer.empty()) result.state = PublisherState::Verified;
  return result;
}

bool StartSignatureCheck(std::wstring_view path, std::function<void(SignatureCheck)> done) {
  std::wstring file(path);
  if (!IsPlainFilePath(file)) return false;
  if (runningChecks.load() >= kMaxRunningChecks) {
    LogMessage(L"Earlier signature checks are still running; this one is skipped", kWhere);
    return false;
  }
  ++runningChecks;
  try {
    ui::WorkerThread::Start([file = std::move(file), done = std::move(done)](ui::WorkerThread& worker) {
      // Hashing a large file must not take the CPU from the windows.
      ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
      SignatureCheck result = CheckSignature(file);
      --runningChecks;
      worker.Synchronize([&] { done(std::move(result)); });
    });
  } catch (...) {
    --runningChecks;
    LogMessage(ui::ExceptionMessage(std::current_exception()), kWhere);
    return false;
  }
  return true;
}

}  // namespace velm

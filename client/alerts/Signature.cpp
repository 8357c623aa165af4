#include "client/alerts/Signature.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include "client/alerts/LookupPath.h"
#include "shared/Logger.h"
#include "shared/WinHandle.h"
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

// The signer's certificate and the time the signature is judged at (its
// timestamp when it has one), as the verification found them.
struct Signer {
  PCCERT_CONTEXT cert = nullptr;
  FILETIME verifiedAt{};
};

Signer SignerOf(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
  CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* cert = signer ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!cert || !cert->pCert) return {};
  return {cert->pCert, signer->sftVerifyAsOf};
}

std::wstring NameOf(PCCERT_CONTEXT cert) {
  const DWORD size = ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (size <= 1) return {};
  std::vector<wchar_t> name(size);
  ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
  return std::wstring(name.data());
}

void CloseStore(HCERTSTORE store) { ::CertCloseStore(store, 0); }
using UniqueStore = std::unique_ptr<void, CloseWith<CloseStore>>;
using UniqueChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, CloseWith<::CertFreeCertificateChain>>;

// The revocation lists the machine holds (its CA and Root stores): read-only,
// never the user's stores.
UniqueStore MachineCrlStores() {
  UniqueStore all(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!all) return all;
  for (const wchar_t* name : {L"CA", L"Root"}) {
    UniqueStore store(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                      CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG |
                                          CERT_STORE_OPEN_EXISTING_FLAG,
                                      name));
    if (store) ::CertAddStoreToCollection(all.get(), store.get(), 0, 0);
  }
  return all;
}

// Whether any certificate of the chain below its root was revoked, from
// cached data only (revocation lists of the machine's stores and those the
// system fetched before): no network while the user waits. Unknown when one
// of them cannot be answered that way.
PublisherState CachedRevocation(const CERT_SIMPLE_CHAIN& chain, int32_t& status) {
  const UniqueStore crls = MachineCrlStores();
  bool unknown = false;
  for (DWORD i = 0; i + 1 < chain.cElement; ++i) {
    CERT_REVOCATION_PARA para{};
    para.cbSize = sizeof para;
    para.pIssuerCert = chain.rgpElement[i + 1]->pCertContext;
    para.hCrlStore = crls.get();
    CERT_REVOCATION_STATUS revocation{};
    revocation.cbSize = sizeof revocation;
    void* cert = const_cast<CERT_CONTEXT*>(chain.rgpElement[i]->pCertContext);
    if (::CertVerifyRevocation(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, CERT_CONTEXT_REVOCATION_TYPE, 1, &cert,
                               CERT_VERIFY_CACHE_ONLY_BASED_REVOCATION, &para, &revocation))
      continue;
    status = static_cast<int32_t>(revocation.dwError);
    if (revocation.dwError == static_cast<DWORD>(CRYPT_E_REVOKED)) return PublisherState::NotVerified;
    unknown = true;
  }
  return unknown ? PublisherState::Unknown : PublisherState::Verified;
}

// Whether the signer's certificate chains to a root that the machine trusts.
// The verification above builds its chain with the current user's stores,
// where any program of the user can add a root; the machine's engine reads
// only the machine's stores. An unknown revocation answer is no "verified".
PublisherState MachineChainVerdict(const Signer& signer, int32_t& status) {
  char codeSigning[] = szOID_PKIX_KP_CODE_SIGNING;
  LPSTR usages[] = {codeSigning};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT raw = nullptr;
  // The signature's own certificates (intermediates) come with the signer's store.
  FILETIME at = signer.verifiedAt;
  if (!::CertGetCertificateChain(HCCE_LOCAL_MACHINE, signer.cert, &at, signer.cert->hCertStore, &para,
                                 CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &raw)) {
    status = static_cast<int32_t>(HRESULT_FROM_WIN32(::GetLastError()));
    return PublisherState::NotVerified;
  }
  const UniqueChain chain(raw);
  if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR || chain->cChain == 0) {
    status = static_cast<int32_t>(chain->TrustStatus.dwErrorStatus);
    return PublisherState::NotVerified;
  }
  // The code-signing policy on the machine's chain as well (it adds what the
  // chain's own status does not say, such as a root the policy distrusts).
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  CERT_CHAIN_POLICY_STATUS policy{};
  policy.cbSize = sizeof policy;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain.get(), &policyPara, &policy) ||
      policy.dwError != 0) {
    status = static_cast<int32_t>(policy.dwError ? policy.dwError : HRESULT_FROM_WIN32(::GetLastError()));
    return PublisherState::NotVerified;
  }
  return CachedRevocation(*chain->rgpChain[0], status);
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
  // Revocation is asked later, on the machine's chain and from cached data.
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
  const Signer signer = SignerOf(data.hWVTStateData);
  if (!signer.cert) return result;
  result.signer = NameOf(signer.cert);
  // A valid signature whose certificate names no one says nothing about who published it.
  if (result.signer.empty()) return result;
  result.state = MachineChainVerdict(signer, result.status);
  if (result.state == PublisherState::NotVerified) result.signer.clear();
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

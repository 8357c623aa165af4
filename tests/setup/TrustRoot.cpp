// velmtrust: trusts a code-signing root on this machine as an administrator
// would: the root certificate into the machine's Root store and, when given,
// the root's revocation list into the system's cache of fetched data under
// the address its certificates name (so a check from cached data only can
// tell that nothing under the root was revoked; the address never answers).
//   velmtrust ROOT.der [LIST.crl URL]     exit code 0 when everything went in
#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shared/FileError.h"
#include "shared/FileLayer.h"
#include "shared/WinHandle.h"

namespace {

void CloseStore(HCERTSTORE store) { ::CertCloseStore(store, 0); }
using UniqueStore = std::unique_ptr<void, velm::CloseWith<CloseStore>>;

int Fail(const char* what, const std::wstring& item) {
  std::fprintf(stderr, "velmtrust: %s %ls (error %lu)\n", what, item.c_str(), ::GetLastError());
  return 1;
}

// Puts the file into the cache of fetched data as fetched from url a moment
// ago, good for ten days.
bool CacheAsFetched(const std::wstring& url, const std::wstring& file) {
  wchar_t local[MAX_PATH] = {};
  if (!::CreateUrlCacheEntryW(url.c_str(), 0, L"crl", local, 0) || !::CopyFileW(file.c_str(), local, FALSE))
    return false;
  FILETIME expires{};
  ::GetSystemTimeAsFileTime(&expires);
  ULARGE_INTEGER t{{expires.dwLowDateTime, expires.dwHighDateTime}};
  t.QuadPart += 10ULL * 24 * 3600 * 10000000;
  expires = {t.LowPart, t.HighPart};
  const FILETIME none{};
  return ::CommitUrlCacheEntryW(url.c_str(), local, expires, none, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr,
                                nullptr) != FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: velmtrust ROOT.der [LIST.crl URL]\n");
    return 2;
  }
  std::vector<uint8_t> der;
  try {
    der = velm::ReadWholeFile(argv[1], 1 << 20);
  } catch (const velm::TFileError&) {
    return Fail("cannot read", argv[1]);
  }
  const UniqueStore store(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
  if (!store) return Fail("cannot open the machine's Root store for", argv[1]);
  if (!::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    return Fail("cannot add", argv[1]);
  if (argc == 4 && !CacheAsFetched(argv[3], argv[2])) return Fail("cannot cache", argv[2]);
  return 0;
}

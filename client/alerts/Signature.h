#pragma once
// Who signed a program: its Authenticode signature checked by the system
// (generic verify action, no UI), the signer's certificate chained to a root
// of the machine's stores (a root in the user's own stores does not count),
// revocation from cached data only, and the signer's name from the
// certificate. The check reads the whole file, so
// it runs off the main thread and reports back there.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/alerts/PublisherLine.h"

namespace velm {

struct SignatureCheck {
  PublisherState state = PublisherState::NotVerified;  // Verified, Unknown or NotVerified
  std::wstring signer;  // the signing certificate's display name, unless NotVerified
  // What failed: WinVerifyTrust's result, or the machine chain's error
  // status (0: valid)
  int32_t status = 0;
};

// Checks the file now, on the calling thread. Never throws.
SignatureCheck CheckSignature(const std::wstring& path);

// Checks the file on a worker thread and runs `done` with the result on the
// main thread. False, with nothing started, when the path is not a plain file
// path (devices, pipes and the like are never opened because the service
// named them), too many earlier checks are still running, or no thread could
// start.
bool StartSignatureCheck(std::wstring_view path, std::function<void(SignatureCheck)> done);

}  // namespace velm

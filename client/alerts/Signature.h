#pragma once
// Who signed a program: its Authenticode signature checked by the system
// (generic verify action, no revocation check over the network, no UI), and
// the signer's name from the certificate. The check reads the whole file, so
// it runs off the main thread and reports back there.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/alerts/PublisherLine.h"

namespace velm {

struct SignatureCheck {
  PublisherState state = PublisherState::NotVerified;  // Verified or NotVerified
  std::wstring signer;  // the signing certificate's display name, when verified
  int32_t status = 0;   // what WinVerifyTrust returned (0: valid)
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

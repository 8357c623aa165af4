#pragma once
// The publisher line of both alerts. A version block's company is only what a
// program says about itself (any program can claim any company); a valid
// signature names who really published it. The line shows which one the user
// is reading: the signer's name marked as verified, or the claim marked as
// not verified, each in its own wording and colour.
#include <string>
#include <string_view>

namespace velm {

enum class PublisherState {
  Checking,     // the signature is being checked
  Verified,     // a valid signature; the name is the signer's
  NotVerified,  // unsigned, a signature that does not verify, no file, or no answer in time
  Unknown,      // a valid signature from a trusted root, but whether it was revoked is not known
};

struct PublisherLine {
  std::u16string text;
  PublisherState state;
};

inline constexpr std::u16string_view kVerifiedPrefix = u"Verified publisher: ";
inline constexpr std::u16string_view kNotVerifiedMark = u" (not verified)";
inline constexpr std::u16string_view kUnknownMark = u" (could not be checked)";
inline constexpr std::u16string_view kCheckingMark = u" (checking signature\u2026)";
// The known-malware alert has no fallback for a missing company.
inline constexpr std::u16string_view kNoClaimNotVerified = u"Publisher not verified";
inline constexpr std::u16string_view kNoClaimChecking = u"Checking signature\u2026";

// claimed: what the line would show without a signature (the version block's
// company, the permission alert's fallback, or empty), already made
// displayable. signer: the certificate's name, as it comes (made displayable
// here).
PublisherLine MakePublisherLine(PublisherState state, std::u16string_view claimed,
                                std::u16string_view signer = {});

}  // namespace velm

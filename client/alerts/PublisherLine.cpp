#include "client/alerts/PublisherLine.h"

#include "shared/DisplayText.h"

namespace velm {

PublisherLine MakePublisherLine(PublisherState state, std::u16string_view claimed,
                                std::u16string_view signer) {
  switch (state) {
    case PublisherState::Verified:
      // A certificate's name is as much outside text as a version block's.
      if (!signer.empty()) return {std::u16string(kVerifiedPrefix) + DisplayText(signer), state};
      // A signature without a name names no one.
      state = PublisherState::NotVerified;
      break;
    case PublisherState::Unknown:
      // The signer's name, but not vouched for: whether its certificate was
      // revoked could not be read.
      if (!signer.empty()) return {DisplayText(signer) + std::u16string(kUnknownMark), state};
      state = PublisherState::NotVerified;
      break;
    case PublisherState::Checking:
      if (claimed.empty()) return {std::u16string(kNoClaimChecking), state};
      return {std::u16string(claimed) + std::u16string(kCheckingMark), state};
    case PublisherState::NotVerified:
      break;
  }
  if (claimed.empty()) return {std::u16string(kNoClaimNotVerified), state};
  return {std::u16string(claimed) + std::u16string(kNotVerifiedMark), state};
}

}  // namespace velm

// The publisher line's four states, each told apart by its wording.
#include <gtest/gtest.h>

#include "client/alerts/PublisherLine.h"

namespace velm {
namespace {

// The rows tell the four states apart by their wording: verified, not verified, could not be
// checked, and checking.
TEST(PublisherLine, WordingByState) {
  using S = PublisherState;
  struct Case {
    const char* name;
    S state;
    std::u16string claimed, signer, text;
    // state is what the signature check reported, while shown is the state the line ends up with.
    // A Verified or Unknown result with an empty signer name becomes NotVerified and is worded
    // from the claim.
    S shown;
  } cases[] = {
      {"verified: the certificate's name, not the claim", S::Verified, u"Big Corp", u"Fixture Works GmbH",
       u"Verified publisher: Fixture Works GmbH", S::Verified},
      {"verified without a claim", S::Verified, u"", u"Fixture Works GmbH",
       u"Verified publisher: Fixture Works GmbH", S::Verified},
      {"a signer's name is shown plainly too", S::Verified, u"", u"Evil\u202Eco",
       u"Verified publisher: Evil<U+202E>co", S::Verified},
      {"a signature naming no one", S::Verified, u"Big Corp", u"", u"Big Corp (not verified)",
       S::NotVerified},
      {"claim not verified", S::NotVerified, u"Big Corp", u"", u"Big Corp (not verified)", S::NotVerified},
      {"fallback not verified", S::NotVerified, u"Unidentified publisher", u"",
       u"Unidentified publisher (not verified)", S::NotVerified},
      {"no claim at all", S::NotVerified, u"", u"", u"Publisher not verified", S::NotVerified},
      {"revocation not known: the signer's name, marked", S::Unknown, u"Big Corp", u"Fixture Works GmbH",
       u"Fixture Works GmbH (could not be checked)", S::Unknown},
      {"revocation not known, signer shown plainly", S::Unknown, u"", u"Evil\u202Eco",
       u"Evil<U+202E>co (could not be checked)", S::Unknown},
      {"revocation not known, no name", S::Unknown, u"Big Corp", u"", u"Big Corp (not verified)", S::NotVerified},
      {"checking", S::Checking, u"Big Corp", u"", u"Big Corp (checking signature\u2026)", S::Checking},
      {"checking without a claim", S::Checking, u"", u"", u"Checking signature\u2026", S::Checking},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Once a signer name is present, it is the only name shown, and it appears with a hidden
    // character written out as its code. The version block's claim then never appears.
    const PublisherLine line = MakePublisherLine(c.state, c.claimed, c.signer);
    EXPECT_TRUE(line.text == c.text);
    EXPECT_EQ(line.state, c.shown);
  }
}

// Here MakePublisherLine gets no signer name.
TEST(PublisherLine, AClaimNeverReadsAsVerified) {
  // A version block that claims the verified wording still ends up marked.
  const PublisherLine line = MakePublisherLine(PublisherState::NotVerified, u"Verified publisher: Big Corp");
  // The claim's own text is kept and only gains the suffix, so ends_with checks that the verified
  // wording can't stand unmarked.
  EXPECT_TRUE(line.text.ends_with(u" (not verified)"));
}

}  // namespace
}  // namespace velm

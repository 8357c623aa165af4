#include "client/database/DbSignature.h"

namespace velm {

// A shipped build trusts the release keys only.
std::span<const TDbKey> TrustedDatabaseKeys() { return ReleaseDatabaseKeys(); }

}  // namespace velm

#pragma once
// The install run's database step in the data folder, as the system account
// does it: through TrustedFolder (no link followed), under DatabaseRunLock
// (no other run interleaves), by the shipped database's rule
// (ChooseShippedDatabase). Every line is logged (location "main").
#include "shared/DatabaseRunLock.h"

namespace velm {

// The machine's database run lock for an installer step. A client's update
// run holds it while it downloads; the installer waits up to two minutes,
// then goes on without it (logged).
DatabaseRunLock TakeDatabaseLock();

struct DatabaseCopy {
  bool valid = false;           // a valid signed database is in place afterwards
  bool databasePut = false;     // this run put database.db where there was none
  bool signaturePut = false;    // ... and database.db.sig where there was none
};

// A staged signature a cut run left is never moved in: one that signs the
// installed database with a higher version than its signature file is
// written afresh as database.db.sig; every staged one is then deleted.
// The shipped database then goes in (database.db, then database.db.sig, each
// a fresh file renamed over the old) when ChooseShippedDatabase says so.
DatabaseCopy CopyShippedDatabase();

// After a failed install: removes what `copy` says this run put there itself.
void TakeBackDatabase(const DatabaseCopy& copy);

}  // namespace velm

#pragma once
// A look-up table on each test database, and the job settings that point
// the auto-fill look-up at it.

#include <memory>

#include "platform/data/connection.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/data_backends.h"

namespace autofill_testing {

// Creates "customers" (acct, region, name, city, amount, issued, paid) with
// one record for 1001, three for 2002 (the second without a city), one for
// O'Neil, one for 3003 without name and city, and one for 4004.
void CreateCustomers(platform::data::Connection& db);

// A fresh test database of `kind` holding "customers"; null after a test
// failure saying why (use ASSERT_TRUE on the result).
std::unique_ptr<data_testing::Backend> MakeCustomersDatabase(data_testing::Kind kind);

// Auto-fill from "customers" keyed by `acct`: field 0 the key, field 1 a
// second key when a case sets one, fields 2 and 3 filled from name and city.
void SetUpLookup(quillmark::QuillmarkState& qm, const data_testing::Backend& backend);

}  // namespace autofill_testing

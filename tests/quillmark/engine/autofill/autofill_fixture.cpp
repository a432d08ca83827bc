/*
 * Builds a small customer table in a fresh test database and points a job's auto-fill settings at
 * it. The rows go in through a connection local to MakeCustomersDatabase, so a test reaches them
 * through the backend's connection string, which SetUpLookup puts into the job.
 */
#include "tests/quillmark/engine/autofill/autofill_fixture.h"

namespace autofill_testing {

using namespace quillmark;

void CreateCustomers(platform::data::Connection& db) {
  db.Execute(
      QStringLiteral("CREATE TABLE customers (acct VARCHAR(20), region VARCHAR(4), name VARCHAR(40), "
                     "city VARCHAR(40), amount INTEGER, issued DATE, paid BOOLEAN)"));
  const QString insert = QStringLiteral("INSERT INTO customers VALUES (?, ?, ?, ?, ?, ?, ?)");
  struct Row {
    const char* acct;
    const char* region;
    const char* name;
    const char* city;
    int amount;
    QDate issued;
  };
  // Amounts and dates differ in each row, so a numeric or date key picks out one record. The order
  // of the 2002 rows matters: tests expect BOLT, COG and DART as choices 1, 2 and 3.
  const Row rows[] = {
      {"1001", "N", "ACME", "PARIS", 7, QDate(2024, 3, 4)},
      {"2002", "N", "BOLT", "LYON", 8, QDate(2024, 5, 6)},
      {"2002", "S", "COG", "", 9, QDate(2024, 5, 7)},
      {"2002", "E", "DART", "NICE", 10, QDate(2024, 5, 8)},
      {"O'Neil", "W", "ONEIL CO", "CORK", 11, QDate(2024, 6, 1)},
      {"3003", "N", "", "", 12, QDate(2024, 6, 2)},
      {"4004", "N", "EVE", "ROME", 13, QDate(2024, 6, 3)},
  };
  for (const Row& r : rows)
    db.Execute(insert, {QString(r.acct), QString(r.region), QString(r.name), QString(r.city), r.amount, r.issued,
                        r.amount % 2 == 0});
}

std::unique_ptr<data_testing::Backend> MakeCustomersDatabase(data_testing::Kind kind) {
  auto backend = data_testing::MakeBackend(kind);
  if (!backend) return nullptr;
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  CreateCustomers(db);
  return backend;
}

void SetUpLookup(QuillmarkState& qm, const data_testing::Backend& backend) {
  qm.MaxFieldIndex = 4;
  qm.FieldDefs.assign(5, DefaultFieldRow());
  qm.FieldDefs[0][Field::FieldType] = QStringLiteral("Text");
  qm.FieldDefs[1][Field::FieldType] = QStringLiteral("Text");
  for (int field : {2, 3}) qm.FieldDefs[size_t(field)][Field::FieldType] = QStringLiteral("Autofill");
  qm.FieldDefs[2][Field::FieldTemplate] = QStringLiteral("name");
  qm.FieldDefs[3][Field::FieldTemplate] = QStringLiteral("city");
  qm.panel.Resize(qm.MaxFieldIndex);
  qm.job.AutofillSource = backend.ConnectionString();
  // The table was created as customers, so the look-up has to find it whatever the case of its
  // name.
  qm.job.AutofillTable = QStringLiteral("Customers");
  qm.job.AutofillKeyColumn = QStringLiteral("acct | String");
  qm.job.AutofillKeyField = 0;
  qm.job.AutofillKeyColumn2.clear();
  // -1 stands for no second key field and goes with the empty column name above.
  qm.job.AutofillKeyField2 = -1;
}

}  // namespace autofill_testing

// The search conditions and record sources of the database modes, judged by
// the rows they return on both test databases: the special texts (null,
// !null, a text merely containing "null", "!" alone, Date), AND and OR, and
// values that look like SQL, which match only literally.

#include "quillmark/engine/database/record_sources.h"

#include <gtest/gtest.h>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "platform/data/record_set.h"
#include "tests/support/data_backends.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

// Runs the condition builder and the record sources against a real table, once on each database
// kind. SetUp creates six rows and the quoted names. Term makes a SearchTerm, JoinConditions joins
// the terms into text plus parameters, a source function wraps that in a statement, and Ids
// executes it and returns the ids to compare. The last test needs no database: it pins the exact
// SQL text and the order of the parameters.
class RecordSourcesTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    db.Open(backend->ConnectionString());
    db.Execute(
        "CREATE TABLE records (id INTEGER PRIMARY KEY, name VARCHAR(40), status VARCHAR(20), issued DATE, "
        "image VARCHAR(100), rev VARCHAR(20))");
    // Doubled quotes are SQL escapes, so row 5 really stores x' OR 'a'='a. The images run from
    // a.tif to f.tif in id order, so a result sorted by image gives ascending ids, the order the
    // expected lists are written in.
    const char* rows[] = {
        "(1, 'smith', 'done', '2003-01-02', 'a.tif', 'ann')",
        "(2, 'jones', 'open', '2003-02-01', 'b.tif', 'ann')",
        "(3, NULL, 'open', NULL, 'c.tif', 'bob')",
        "(4, 'annulled', NULL, NULL, 'd.tif', 'ann')",
        "(5, 'x'' OR ''a''=''a', 'open', NULL, 'e.tif', 'ann')",
        "(6, 'O''Neil', 'done', NULL, 'f.tif', 'bob')",
    };
    for (const char* row : rows) db.Execute(QString("INSERT INTO records VALUES ") + row);
    names = RecordNames{
        db.QuotedTable("records"), db.QuotedColumn("records", "image"), db.QuotedColumn("records", "rev"), {}};
  }
  SearchTerm Term(const char* column, const QString& text, bool isDate = false) {
    return SearchTerm{column, db.QuotedColumn("records", column), text, isDate};
  }
  // The statement must return an id column. The ids keep the order of the rows, so a comparison
  // checks sorting as well as selection, and an empty result gives an empty list.
  std::vector<int> Ids(const BoundSql& sql) {
    platform::data::RecordSet rows;
    rows.Open(db, sql.text, sql.params, platform::data::RecordSetOptions{0, true});
    std::vector<int> ids;
    for (; !rows.Bof() && !rows.Eof(); rows.MoveNext()) ids.push_back(rows.Value("id").toInt());
    return ids;
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection db;
  RecordNames names;
};

TEST_P(RecordSourcesTest, ConditionsSelectTheRowsTheirTextsMean) {
  struct Case {
    std::vector<std::pair<const char*, QString>> terms;  // column, text
    const char* andOr;
    std::vector<int> ids;
  };
  // A row whose column is NULL meets neither LIKE nor NOT LIKE: "!done" returns 2, 3 and 5, but
  // not 4, whose status is NULL. The lower-case "or" shows that the joining word is accepted in
  // either case.
  const Case cases[] = {
      {{}, "AND", {1, 2, 3, 4, 5, 6}},
      {{{"name", "smith"}}, "AND", {1}},
      {{{"name", "NULL"}}, "AND", {3}},
      {{{"name", "annulled"}}, "AND", {3}},  // contains "null": a Null test, as the texts say
      {{{"name", "!Null"}}, "AND", {1, 2, 4, 5, 6}},
      {{{"status", "!"}}, "AND", {}},
      {{{"status", "!done"}}, "AND", {2, 3, 5}},
      {{{"name", "s"}, {"status", "open"}}, "AND", {2}},
      {{{"name", "smith"}, {"status", "open"}}, "or", {1, 2, 3, 5}},
      {{{"name", "x' OR 'a'='a"}}, "AND", {5}},
      {{{"name", "O'Neil"}}, "AND", {6}},
      {{{"name", "' OR 1=1 --"}}, "AND", {}},
  };
  for (const Case& c : cases) {
    std::vector<SearchTerm> terms;
    for (const auto& [column, text] : c.terms) terms.push_back(Term(column, text));
    const BoundSql where = JoinConditions(terms, c.andOr);
    EXPECT_EQ(Ids(UpdateSource(names, where)), c.ids) << where.text.toStdString();
  }
}

// The word null stays a Null test in a date field and finds rows 3 to 6. Text that is no date
// makes JoinConditions throw before a statement exists, and the error's detail names the field.
TEST_P(RecordSourcesTest, ADateFieldMatchesTheDayAndRefusesAText) {
  EXPECT_EQ(Ids(UpdateSource(names, JoinConditions({Term("issued", "2003-01-02", true)}, "AND"))), std::vector<int>{1});
  EXPECT_EQ(Ids(UpdateSource(names, JoinConditions({Term("issued", "null", true)}, "AND"))),
            (std::vector<int>{3, 4, 5, 6}));
  try {
    JoinConditions({Term("name", "smith"), Term("issued", "next tuesday", true)}, "AND");
    FAIL() << "a date field took a text";
  } catch (const common::QmError& error) {
    EXPECT_EQ(error.number(), common::kSearchValueInvalid);
    EXPECT_TRUE(error.detail().contains("issued")) << error.detail().toStdString();
  }
}

TEST_P(RecordSourcesTest, TheHolderTestBindsToEveryConditionEvenWithOr) {
  // The conditions alone match 1, 2, 3 and 5; row 3 is held by bob, so ann gets 1, 2 and 5.
  const BoundSql where = JoinConditions({Term("name", "smith"), Term("status", "open")}, "OR");
  EXPECT_EQ(Ids(HeldSource(names, where, "ann")), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(Ids(HeldSource(names, {}, "bob")), (std::vector<int>{3, 6}));
  // The holder's name is bound as a parameter, so its quotes stay part of the value and no row has
  // such a holder.
  EXPECT_EQ(Ids(HeldSource(names, {}, "ann' OR 'a'='a")), std::vector<int>{});
}

TEST_P(RecordSourcesTest, RetrieveReadsTheImageAndTheFieldColumns) {
  const BoundSql sql = RetrieveSource(names, {db.QuotedColumn("records", "id"), db.QuotedColumn("records", "name")},
                                      JoinConditions({Term("status", "done")}, "AND"));
  EXPECT_EQ(Ids(sql), (std::vector<int>{1, 6}));
  platform::data::RecordSet rows;
  rows.Open(db, sql.text, sql.params);
  // The image column comes in addition to the two requested columns, which makes three.
  EXPECT_EQ(rows.ColumnNames().size(), 3);
}

TEST(RecordSourceTexts, KeepTheirFormsWithMarkersForValues) {
  const RecordNames n{"\"T\"", "\"I\"", "\"R\"", "\"B\""};
  const BoundSql where = JoinConditions({SearchTerm{"f", "\"C\"", "a"}, SearchTerm{"g", "\"D\"", "!b"}}, "OR");
  EXPECT_EQ(where.text, "((\"C\" LIKE ?) OR (\"D\" NOT LIKE ?))");
  // Parameters stand in the order of their markers. The "!" turns into NOT LIKE and is dropped
  // from the value, so "!b" binds %b%.
  EXPECT_EQ(where.params, (QVariantList{"%a%", "%b%"}));
  EXPECT_EQ(RetrieveSource(n, {"\"C\""}, {}).text, "SELECT \"I\",\"C\" FROM \"T\" ORDER BY \"I\"");
  EXPECT_EQ(UpdateSource(n, where).text, "Select * FROM \"T\" WHERE " + where.text + " ORDER BY \"B\",\"I\"");
  const BoundSql held = HeldSource(n, where, "ann");
  EXPECT_EQ(held.text, "Select * from \"T\" WHERE " + where.text + " AND \"R\" = ? ORDER BY \"B\",\"I\"");
  // The holder's marker follows the conditions in the text, so its value must come last.
  EXPECT_EQ(held.params, (QVariantList{"%a%", "%b%", "ann"}));
  // The joining word goes into the SQL text itself and cannot be bound, so anything but AND or OR
  // is refused, even when there are no terms to join.
  for (const char* joint : {"AND OR", "", "1=1", "AND;"}) {
    try {
      JoinConditions({}, joint);
      ADD_FAILURE() << joint;
    } catch (const common::QmError& error) {
      EXPECT_EQ(error.number(), common::kInvalidPropertyValue);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordSourcesTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace

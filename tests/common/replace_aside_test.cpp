#include "common/replace_aside.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cerrno>

#include "common/qm_error.h"
#include "tests/support/test_support.h"

using namespace common;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// The record of the act failing after it (a full disk where the journal
// lives): the new file stays in under the document's name, the old one
// aside, and the step returns the record's error for the caller to name.
TEST(ReplaceAside, TheActStandsWhenTheRecordAfterItFails) {
  TempFolder dir;
  dir.Write("Doc.PDF", "the document as it was");
  dir.Write(".Doc.PDF.new", "the joined pages");
  AsideRecords records;
  int told = 0;
  records.in = [&](const AsideOutcome&) {
    ++told;
    throw QmError::FromErrno(ENOSPC, QStringLiteral("/state/steps.log"));
  };
  records.copied = [](const FileIdentity&) {};
  AsideOutcome outcome;
  ASSERT_NO_THROW(outcome = ReplaceWithAside(dir.file(".Doc.PDF.new"), dir.file("Doc.PDF"),
                                             dir.file(".Doc.PDF.copy"), records));
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(outcome.unrecorded.has_value());
  EXPECT_EQ(outcome.unrecorded->path(), QStringLiteral("/state/steps.log"));
  EXPECT_EQ(outcome.unrecorded->systemError(), ENOSPC);
  EXPECT_EQ(ReadAll(dir.file("Doc.PDF")), "the joined pages");
  // The old file where the way taken keeps it: under the new file's name
  // after an exchange, under the copy's name where the file system has none.
  const QString kept = outcome.way == AsideWay::Exchanged ? ".Doc.PDF.new" : ".Doc.PDF.copy";
  EXPECT_EQ(ReadAll(dir.file(kept)), "the document as it was");
  EXPECT_TRUE(outcome.placed.has_value());
  EXPECT_TRUE(outcome.kept.has_value());
}

// Only the copy's own temporaries (".COPY.~mv" and six characters) of this
// account go by their name; the copy itself and other names stay.
TEST(ReplaceAside, OnlyTheCopysTemporariesGoByTheirName) {
  TempFolder dir;
  for (const char* name : {"..Doc.PDF.1234.qmreplaced.~mvAbC123", "..Doc.PDF.1234.qmreplaced.~mvAbC12",
                           ".Doc.PDF.1234.qmreplaced", "..Doc.PDF.5678.qmreplaced.~mvAbC123", "Doc.PDF"})
    dir.Write(name, "bytes");
  EXPECT_EQ(RemoveCopyTemporaries(dir.file(".Doc.PDF.1234.qmreplaced")), QStringList());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"..Doc.PDF.1234.qmreplaced.~mvAbC12", "..Doc.PDF.5678.qmreplaced.~mvAbC123",
                         ".Doc.PDF.1234.qmreplaced", "Doc.PDF"}));
}

}  // namespace

// A removal a stop cut short leaves its file under a private name
// (".NAME.<32 hex>.qmremove") in the folder it removed from; when the
// record's line of it is lost as well (a machine's stop before the line
// reached the disk), the name the private name keeps is the way back. A
// real automatic run ("quillmark job /q") puts the user's own one-link
// files back by it in the input folder, the output folder and the log
// folder before it takes or releases anything there, and names whatever
// else it finds under such a name, leaving it as it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

const QString kPrivate = QStringLiteral(".%1.0123456789abcdef0123456789abcdef.qmremove");

struct PutBackCase {
  const char* name;
  const char* folder;  // where the private name is
  const char* file;    // the name it keeps
  // What is under the private name: the user's own page, a second link to
  // another file, a symbolic link.
  enum { OwnFile, SecondLink, SymbolicLink } kind;
  bool inputPage;   // a page p1.tif in the input folder besides
  bool putBack;     // it is under its name after the run
  int docPages;     // pages of out/Doc.TIF after the run
  const char* named;  // what standard error says of it, when it stays
};

void PrintTo(const PutBackCase& c, std::ostream* os) {
  *os << c.name;
}

class RunFoldersPutBack : public release_testing::ReleaseTest, public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(RunFoldersPutBack, TheUsersOwnFileGoesBackAndAnythingElseIsNamed) {
  const PutBackCase& c = GetParam();
  NewJob();
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  qm.job.OutputFileType = "TIF";
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  for (const char* folder : {"in", "out", "log"}) ASSERT_TRUE(QDir().mkpath(Dir(folder)));
  if (c.inputPage) release_testing::MakePages(Dir("in/p1.tif"), 1);

  const QString folder = Dir(c.folder);
  const QString aside = folder + "/" + kPrivate.arg(c.file);
  const QString whole = folder + "/" + c.file;
  release_testing::MakePages(Dir("page.tif"), 1);
  switch (c.kind) {
    case PutBackCase::OwnFile: ASSERT_TRUE(QFile::copy(Dir("page.tif"), aside)); break;
    case PutBackCase::SecondLink:
      ASSERT_EQ(::link(QFile::encodeName(Dir("page.tif")).constData(), QFile::encodeName(aside).constData()), 0);
      break;
    case PutBackCase::SymbolicLink: ASSERT_TRUE(QFile::link(Dir("page.tif"), aside)); break;
  }

  const release_testing::ProgramEnd end = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
  EXPECT_EQ(end.status, 0) << end.errors.toStdString();
  if (c.putBack) {
    EXPECT_FALSE(QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) << end.errors.toStdString();
    // Taken as a page of the batch where it is an input.
    if (QString(c.folder) != "in") {
      EXPECT_TRUE(QFileInfo(whole).isFile()) << end.errors.toStdString();
    }
  } else {
    EXPECT_TRUE(QFileInfo(aside).isSymLink() || QFileInfo(aside).isFile());
    EXPECT_FALSE(QFileInfo::exists(whole) || QFileInfo(whole).isSymLink());
    EXPECT_TRUE(end.errors.contains(aside + " " + c.named)) << end.errors.toStdString();
  }
  EXPECT_EQ(TiffPages(Out("Doc.TIF")), c.docPages) << end.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunFoldersPutBack,
    ::testing::Values(
        // An input page whose removal was stopped is an input again.
        PutBackCase{"InputPage", "in", "p2.tif", PutBackCase::OwnFile, false, true, 1, ""},
        // A document whose removal was stopped takes the batch's page.
        PutBackCase{"OutputDocument", "out", "Doc.TIF", PutBackCase::OwnFile, true, true, 2, ""},
        PutBackCase{"LogFile", "log", "old.idx", PutBackCase::OwnFile, true, true, 1, ""},
        PutBackCase{"SecondLinkInTheInputFolder", "in", "p2.tif", PutBackCase::SecondLink, true, false, 1,
                    "is a regular file with 2 links"},
        PutBackCase{"SymbolicLinkInTheOutputFolder", "out", "Old.TIF", PutBackCase::SymbolicLink, true, false, 1,
                    "is a symbolic link"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

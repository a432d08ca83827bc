// The files a run leaves are the user's as the user would have them: under
// a private umask every file a run makes (a document, its text, a kept page)
// is the user's alone, whatever the mode of the page it came from, and a
// file it adds to keeps its own mode; and a file whose removal a stop cut
// short between its private name and its unlink comes back under its whole
// name, however long. Each case is the program as the user runs it
// ("quillmark job /q"), from a program folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::ScopedUmask;

namespace {

unsigned ModeBitsOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return unsigned(info.st_mode & 07777);
}

void SetModeBits(const QString& path, unsigned mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0) << path.toStdString();
}

std::string OctalMode(unsigned mode) {
  return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')).toStdString();
}

class UserFiles : public release_testing::ReleaseTest {
 protected:
  UserFiles() {
    QDir(Dir("temp")).removeRecursively();
    QDir().mkpath(Dir("bin"));
    const QString program = Dir("bin/quillmark");
    if (::link(QM_QUILLMARK_PROGRAM, QFile::encodeName(program).constData()) != 0) {
      EXPECT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, program));
    }
    NewJob();
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
  }

  void UseSettings(const QByteArray& lines) {
    common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"), lines);
  }

  release_testing::ProgramEnd Run(const QString& job) const {
    return release_testing::RunAutomatic(Dir("bin/quillmark"), job);
  }
};

// ------------------------------------------- a private input folder, umask 077

struct PrivateInput {
  const char* name;
  const char* outputType;
  bool multiPage;
  bool indexed;   // else nobody indexes the batch under /q: its pages are kept
  bool existing;  // the document and its text are there before, mode 0640
  // Files the run leaves, each with the mode it must have.
  std::vector<std::pair<const char*, unsigned>> files;
};

class PrivateInputFolder : public UserFiles, public ::testing::WithParamInterface<PrivateInput> {};

TEST_P(PrivateInputFolder, NoNewFileIsReadableByOthersAndAFileAddedToKeepsItsMode) {
  const PrivateInput& c = GetParam();
  qm.job.OutputFileType = c.outputType;
  qm.job.OutputMultiPage = c.multiPage;
  qm.job.PreIndexBatch = c.indexed;
  UseSettings("OUTPUT_OCR_TEXT: True\r\nOCR_FILE_TYPE: TEXT\r\nABORTED_BATCH_FOLDER: " + Dir("kept").toUtf8() +
              "\r\n");
  // The input folder is the user's alone; its pages could be read by all
  // accounts, were the folder theirs to enter.
  release_testing::MakePages(Dir("in/p1.tif"), 1);
  common::WriteFileBytesAtomic(Dir("in/p1.txt"), "the page's words");
  SetModeBits(Dir("in/p1.tif"), 0644);
  SetModeBits(Dir("in/p1.txt"), 0644);
  SetModeBits(Dir("in"), 0700);
  QDir().mkpath(Dir("kept"));
  SetModeBits(Dir("kept"), 01777);  // every account may keep pages there, none remove another's
  if (c.existing) {
    release_testing::MakePages(Out("Doc.TIF"), 1);
    common::WriteFileBytesAtomic(Out("Doc.txt"), "words before\r\n");
    SetModeBits(Out("Doc.TIF"), 0640);
    SetModeBits(Out("Doc.txt"), 0640);
  }
  const QString job = SaveJob();

  release_testing::ProgramEnd end;
  {
    const ScopedUmask mask(077);
    end = Run(job);
  }

  const QStringList all = AllFilesUnder(Dir(""));
  for (const auto& [pattern, mode] : c.files) {
    SCOPED_TRACE(pattern);
    const QStringList found = all.filter(QRegularExpression::fromWildcard(QString::fromLatin1(pattern), Qt::CaseInsensitive));
    ASSERT_EQ(found.size(), 1) << all.join(' ').toStdString() << end.errors.toStdString();
    EXPECT_EQ(OctalMode(ModeBitsOf(Dir(found.first()))), OctalMode(mode));
  }
  // Nothing the run made may be read by another account.
  for (const QString& file : all) {
    if (!file.startsWith("out/") && !file.startsWith("kept/")) continue;
    const bool before = c.existing && (file == "out/Doc.TIF" || file == "out/Doc.txt");
    if (!before) {
      EXPECT_EQ(ModeBitsOf(Dir(file)) & 0077, 0u) << file.toStdString() << " " << OctalMode(ModeBitsOf(Dir(file)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrivateInputFolder,
    ::testing::Values(
        PrivateInput{"NewTiffDocumentAndText", "TIF", true, true, false, {{"out/Doc.TIF", 0600}, {"out/Doc.txt", 0600}}},
        PrivateInput{"NewPdfDocumentAndText", "PDF", true, true, false, {{"out/Doc.PDF", 0600}, {"out/Doc.txt", 0600}}},
        PrivateInput{"APageAFile", "TIF", false, true, false, {{"out/Doc*.TIF", 0600}}},
        PrivateInput{"KeptPages", "TIF", true, false, false, {{"kept/*/p1.tif", 0600}}},
        PrivateInput{"ADocumentAndTextAppendedTo", "TIF", true, true, true, {{"out/Doc.TIF", 0640}, {"out/Doc.txt", 0640}}}),
    [](const ::testing::TestParamInfo<PrivateInput>& info) { return std::string(info.param.name); });

// ------------------------------------------------ a removal stopped half-way

// A removal an earlier version stopped between its private name and its
// unlink left the page as ".NAME.<32 hex>.qmremove" in the temporary
// folder. The next run brings it back under its name before it judges the
// folder: with ABORTED_BATCH_FOLDER "DELETE" nobody asked to delete what
// is there, so the run names the page and leaves it. (The long names that
// no private name can hold: Ferrywing's removal table.)
TEST_F(UserFiles, APageLeftUnderAnOldPrivateNameIsPutBackBeforeTheRunJudgesTheFolder) {
  UseSettings("ABORTED_BATCH_FOLDER: DELETE\r\n");
  const QString job = SaveJob();
  QDir().mkpath(Dir("temp"));
  const QString name = QStringLiteral("page %1.TIF").arg(QChar(0xE9));
  const QString aside = Dir("temp/." + name + ".0123456789abcdef0123456789abcdef.qmremove");
  const QByteArray page = testing_support::ReadAll(release_testing::MakePages(aside, 1));

  const release_testing::ProgramEnd end = Run(job);

  EXPECT_NE(end.status, 0);
  QStringList left = QDir(Dir("temp")).entryList(QDir::Files | QDir::Hidden);
  left.removeAll(".qmlocks");
  ASSERT_EQ(left, QStringList{name}) << AllFilesUnder(Dir("")).join(' ').toStdString() << end.errors.toStdString();
  EXPECT_EQ(testing_support::ReadAll(Dir("temp/" + name)), page);
  EXPECT_TRUE(end.errors.contains("holds an unfinished batch: " + name)) << end.errors.toStdString();
}

}  // namespace

// An output folder every account may write (1777, as /tmp): what another
// account puts there under the names a release uses is never read, written
// or released as the operator's. Real automatic runs ("quillmark job /q")
// of the operator, with the other account made for the test.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <vector>

#include "common/file_tools.h"
#include "quillmark/engine/job/job_config.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

using namespace quillmark;

namespace {

class SharedOutputFolder : public release_testing::ReleaseTest {
 protected:
  void SetUp() override {
    const QString unavailable = testing_support::ThrowawayUser::Unavailable();
    if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
    other = std::make_unique<testing_support::ThrowawayUser>(QStringLiteral("qmout"));
    ASSERT_TRUE(other->created());
    const struct passwd* account = ::getpwnam(other->name().toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    otherUid = account->pw_uid;
    otherGid = account->pw_gid;
  }

  // Makes `path` (not what a link there names) the other account's.
  void GiveAway(const QString& path) const {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), otherUid, otherGid), 0) << path.toStdString();
  }

  QString SaveJob(const QString& type) {
    NewJob();
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.OutputFileType = type;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString job = Dir("job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, job));
    return job;
  }

  // One page in the input folder, the output folder 1777, the operator's
  // private page at private/scan.tif; then the run.
  int Run(const QString& job, const std::function<void()>& plant, QString& errors) {
    release_testing::MakePages(Dir("in/p1.tif"), 1);
    EXPECT_TRUE(QDir().mkpath(Dir("out")));
    EXPECT_EQ(::chmod(QFile::encodeName(Dir("out")).constData(), 01777), 0);
    EXPECT_TRUE(QDir().mkpath(Dir("private")));
    release_testing::MakePages(Dir("private/scan.tif"), 1);
    EXPECT_EQ(::chmod(QFile::encodeName(Dir("private/scan.tif")).constData(), 0600), 0);
    plant();
    QProcess run;
    StartAutomaticRun(run, job);
    run.waitForFinished(-1);
    errors = QString::fromUtf8(run.readAllStandardError());
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  }

  // The batch's page "Contract" with its text, released with a text
  // output, into the output folder (1777) where the other account's link
  // Contract.txt leads to the operator's private notes.
  void TextOutputLinkedToThePrivateNotes() {
    UseNameFields();
    qm.program.OutputOcrText = true;
    qm.program.OcrFileType = "TEXT";
    ASSERT_TRUE(QDir().mkpath(Dir("private")));
    ASSERT_EQ(::chmod(QFile::encodeName(Dir("private")).constData(), 0700), 0);
    QFile file(Dir("private/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the operator's own words\r\n");
    file.close();
    ASSERT_TRUE(QDir().mkpath(Out("")));
    ASSERT_EQ(::chmod(QFile::encodeName(Out("")).constData(), 01777), 0);
    ASSERT_TRUE(QFile::link(Dir("private/notes.txt"), Out("Contract.txt")));
    GiveAway(Out("Contract.txt"));
    AddPage("p1.TIF", {"Contract", ""}, 1, "the text");
  }

  std::unique_ptr<testing_support::ThrowawayUser> other;
  uid_t otherUid = 0;
  gid_t otherGid = 0;
};

// A TIFF another station put aside while converting it is its business: one
// planted under such a name, or a link there to the operator's page, does
// not go into the operator's PDF and is left as it is.
TEST_F(SharedOutputFolder, AnAsideAnotherAccountPutThereIsNotConverted) {
  struct Row {
    const char* name;
    bool link;
  };
  const QString job = SaveJob("PDF");
  for (const Row row : {Row{"another account's page", false}, Row{"a link to the operator's page", true}}) {
    SCOPED_TRACE(row.name);
    common::RemoveEntry(Dir("out"));
    const QString aside = Out(".Doc.TIF.0123456789abcdef0123456789abcdef.qmconvert");
    QByteArray planted;
    QString errors;
    const int code = Run(
        job,
        [&] {
          if (row.link) {
            ASSERT_TRUE(QFile::link(Dir("private/scan.tif"), aside));
          } else {
            release_testing::MakePages(aside, 1);
          }
          GiveAway(aside);
          planted = testing_support::ReadAll(aside);
        },
        errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(PdfPages(Out("Doc.PDF")), 1) << errors.toStdString();
    EXPECT_EQ(testing_support::ReadAll(aside), planted);
    EXPECT_EQ(QFileInfo(aside).isSymLink(), row.link);
  }
}

// A document another account made a link to a file of the operator's: the
// operator's file is never written through it, the document fails once
// (its page kept with the batch's unreleased files), named with whose the
// link is, and the run says it failed.
TEST_F(SharedOutputFolder, ADocumentThatIsALinkFailsOnceAndNothingIsWrittenThroughIt) {
  const QString job = SaveJob("TIF");
  QByteArray before;
  QString errors;
  const int code = Run(
      job,
      [&] {
        ASSERT_TRUE(QFile::link(Dir("private/scan.tif"), Out("Doc.TIF")));
        GiveAway(Out("Doc.TIF"));
        before = testing_support::ReadAll(Dir("private/scan.tif"));
      },
      errors);
  EXPECT_EQ(code, 1) << errors.toStdString();
  EXPECT_EQ(testing_support::ReadAll(Dir("private/scan.tif")), before);
  EXPECT_TRUE(QFileInfo(Out("Doc.TIF")).isSymLink());
  EXPECT_TRUE(errors.contains(Out("Doc.TIF") + " is a symbolic link (owner " + other->name() + ")"))
      << errors.toStdString();
  // The page is kept, whole, outside the output folder.
  int kept = 0;
  for (const QString& file : AllFilesUnder(Dir("")))
    if (file.endsWith(".tif", Qt::CaseInsensitive) && !file.startsWith("private/") && !file.startsWith("out/"))
      kept += TiffPages(Dir(file));
  EXPECT_EQ(kept, 1) << AllFilesUnder(Dir("")).join(' ').toStdString() << errors.toStdString();
}

// A text output another account made a link to a file of the operator's:
// the old text is never read through it nor copied beside it; the box names
// the link and whose it is, and the document is released with its line.
TEST_F(SharedOutputFolder, ATextOutputThatIsALinkIsNeverReadThrough) {
  ASSERT_NO_FATAL_FAILURE(TextOutputLinkedToThePrivateNotes());
  Finalize(qm);
  EXPECT_EQ(TiffPages(Out("Contract.TIF")), 1);
  EXPECT_EQ(IndexLog().size(), 1);
  EXPECT_EQ(testing_support::ReadAll(Dir("private/notes.txt")), "the operator's own words\r\n");
  EXPECT_TRUE(QFileInfo(Out("Contract.txt")).isSymLink());
  EXPECT_TRUE(QDir(Out("")).entryList({"*.~mv*"}, QDir::Files | QDir::Hidden).isEmpty());
  ASSERT_TRUE(Titles().contains("Error writing text output")) << Texts().join('\n').toStdString();
  EXPECT_EQ(Texts().filter(Out("Contract.txt") + " is a symbolic link (owner " + other->name() + "); it is not followed")
                .size(),
            1)
      << Texts().join('\n').toStdString();
}

// The database export reads the document's text through the one way in
// too: the other account's link at its name puts nothing of the file it
// leads to (the operator's own, in a folder only the operator may read)
// into the full-text column; the link is named.
TEST_F(SharedOutputFolder, ATextThatIsALinkPutsNothingIntoTheFullTextColumn) {
  const auto backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  platform::data::Connection connection;
  connection.Open(backend->ConnectionString());
  connection.Execute(QString("CREATE TABLE \"DOCS\" (\"ID\" %1, \"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10), "
                             "\"BATCHID\" varchar(60), \"FULLTEXT\" varchar(4000))")
                         .arg(backend->AutoKeyType()));
  UseDocsTable(backend->ConnectionString());
  qm.job.OcrEnabled = true;
  qm.job.DbFullTextColumn = "FULLTEXT";
  ASSERT_NO_FATAL_FAILURE(TextOutputLinkedToThePrivateNotes());
  Finalize(qm);
  EXPECT_EQ(testing_support::ReadAll(Dir("private/notes.txt")), "the operator's own words\r\n");
  platform::data::RecordSet records;
  records.Open(connection, "SELECT \"FULLTEXT\" FROM \"DOCS\"");
  for (; !records.Eof(); records.MoveNext())
    EXPECT_FALSE(records.Value(0).toString().contains("own words")) << records.Value(0).toString().toStdString();
  records.Close();
  EXPECT_FALSE(Texts().filter(Out("Contract.txt") + " is a symbolic link (owner " + other->name() + ")").isEmpty())
      << Texts().join('\n').toStdString();
}

// A hard link carries its victim's owner and mode: another account that
// may write the output folder (1777) links the operator's private page
// (0600, in a folder of the operator's that it cannot even list) under a
// name the release uses, and the link passes every test but its count of
// links. Whatever the name, the link is named with its kind and owner and
// left as it is, and nothing of the page it leads to is read into the
// release or written: a TIFF kept aside by a conversion (".….qmconvert",
// which a conversion of the operator's account would put into its PDF), a
// hidden temporary a stopped release left its name to (which the next run
// removes), and a document (which the operator's pages would be appended
// to). Tests run as root, the operator here, so the link is the operator's
// by its owner as it would be on a machine without protected hard links.
TEST_F(SharedOutputFolder, AHardLinkToTheOperatorsFileIsNamedAndNothingOfItIsUsed) {
  enum class At { Aside, HiddenTemporary, Document };
  struct Row {
    const char* name;
    At at;
    const char* output;  // the job's output type
    int status;          // the runs' end
    int pdfPages;        // pages of Doc.PDF, when the output is PDF
    int tiffPages;       // pages of Doc.TIF, when the output is TIF and it is not the link
  };
  const Row rows[] = {
      {"a TIFF kept aside by a conversion", At::Aside, "PDF", 0, 1, 0},
      {"a hidden temporary a stopped release named", At::HiddenTemporary, "TIF", 0, 0, 1},
      // The document fails once; its page is kept with the batch.
      {"a document", At::Document, "TIF", 1, 0, 0},
  };
  const QString privatePage = Dir("private/scan.tif");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const QString& folder : {Dir("in"), Dir("out"), Dir("temp"), Dir("private"), RecordsOf({}, "release")})
      if (common::EntryExists(folder)) common::RemoveEntry(folder);
    const QString job = SaveJob(row.output);
    ASSERT_TRUE(QDir().mkpath(Dir("in")));
    release_testing::MakePages(Dir("in/p1.tif"), 1);
    ASSERT_TRUE(QDir().mkpath(Out("")));
    ASSERT_EQ(::chmod(QFile::encodeName(Out("")).constData(), 01777), 0);
    ASSERT_TRUE(QDir().mkpath(Dir("private")));
    ASSERT_EQ(::chmod(QFile::encodeName(Dir("private")).constData(), 0700), 0);
    release_testing::MakePages(privatePage, 2);
    ASSERT_EQ(::chmod(QFile::encodeName(privatePage).constData(), 0600), 0);
    const QByteArray before = testing_support::ReadAll(privatePage);
    const auto linkAt = [&](const QString& name) {
      ASSERT_EQ(::link(QFile::encodeName(privatePage).constData(), QFile::encodeName(name).constData()), 0)
          << name.toStdString();
    };
    QString planted;
    QString errors;
    int status = -1;
    switch (row.at) {
      case At::Aside:
        planted = Out(".Doc.TIF.0123456789abcdef0123456789abcdef.qmconvert");
        linkAt(planted);
        break;
      case At::Document:
        planted = Out("Doc.TIF");
        linkAt(planted);
        break;
      case At::HiddenTemporary: {
        // Stopped as the new document's temporary was about to be made
        // beside it: the journal names it, and the name is free.
        const testing_support::FaultRun killed =
            testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, "^open \\.Doc\\.TIF\\.~mv.{6}$", 1,
                                          testing_support::Fault::Kill, {{"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_TRUE(killed.killed) << killed.err.toStdString();
        QFile steps(RecordsOf({}, "release/steps.log"));
        ASSERT_TRUE(steps.open(QIODevice::ReadOnly));
        for (const QByteArray& line : steps.readAll().split('\n')) {
          const QJsonObject o = QJsonDocument::fromJson(line).object();
          if (o.value("step").toString() == "temporary") planted = o.value("key").toString();
        }
        ASSERT_TRUE(planted.startsWith(Out(".Doc.TIF.~mv"))) << planted.toStdString();
        ASSERT_FALSE(common::EntryExists(planted));
        linkAt(planted);
        break;
      }
    }
    QProcess run;
    StartAutomaticRun(run, job);
    run.waitForFinished(-1);
    errors = QString::fromUtf8(run.readAllStandardError());
    status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    EXPECT_EQ(status, row.status) << errors.toStdString();
    // Named, with its kind and owner.
    EXPECT_TRUE(errors.contains(planted + " is a regular file with 2 links (owner " +
                                common::AccountName(::geteuid()) + ")"))
        << errors.toStdString();
    // Left as it is, and the operator's page neither read into the release
    // nor written.
    struct stat entry {};
    EXPECT_EQ(::lstat(QFile::encodeName(planted).constData(), &entry), 0);
    EXPECT_EQ(entry.st_nlink, 2u);
    EXPECT_EQ(testing_support::ReadAll(privatePage), before);
    if (row.pdfPages > 0) {
      EXPECT_EQ(PdfPages(Out("Doc.PDF")), row.pdfPages) << errors.toStdString();
    }
    if (row.tiffPages > 0) {
      EXPECT_EQ(TiffPages(Out("Doc.TIF")), row.tiffPages) << errors.toStdString();
    }
    // The page of the batch is never lost: released, or kept outside the
    // output folder.
    if (row.status != 0) {
      int kept = 0;
      for (const QString& file : AllFilesUnder(Dir("")))
        if (file.endsWith(".tif", Qt::CaseInsensitive) && !file.startsWith("private/") && !file.startsWith("out/"))
          kept += TiffPages(Dir(file));
      EXPECT_EQ(kept, 1) << AllFilesUnder(Dir("")).join(' ').toStdString() << errors.toStdString();
    }
  }
}

}  // namespace

// The file side of an "Update" record save on real folders: the target name,
// the stored path, the folder check, and the move built beside its target
// and put in place only after the record is stored, read back with tiffinfo
// and the databases' own clients' view through a second connection.

#include "quillmark/engine/database/update_files.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fcntl.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <ctime>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "common/file_move.h"
#include "common/file_removal.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"
#include "platform/data/record_set.h"
#include "platform/imaging/page_file.h"
#include "platform/system/document_lock.h"
#include "tests/platform/pdf/pdf_fixtures.h"
#include "tests/quillmark/engine/database/update_fixture.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"

namespace {

using platform::data::Connection;
using platform::data::DbError;
using platform::data::RecordSet;
using quillmark::Field;
using quillmark::RecordFileMove;
using Kind = RecordFileMove::Kind;
using update_testing::Leftovers;
using update_testing::Pages;
using update_testing::ReadBack;
using update_testing::Widths;

class UpdateFilesTest : public driver_testing::DriverTest {
 protected:
  UpdateFilesTest() {
    qm.job.DbMode = QStringLiteral("Update");
    qm.batch.JobIdle = false;
    qm.batch.CurrentFileIndex = 0;
    qm.batch.LastFileIndex = 0;
    qm.batch.IndexValues = quillmark::IndexValueList(3);
    QDir().mkpath(Dir("out"));
  }
  // The record's file (two pages) and its text in in/, and no document
  // out/Smith.TIF or text yet; the record's file.
  QString FreshRecord() {
    const QString source = Pages(Dir("in/rec.tif"), 2, 100);
    root.Write("in/rec.TXT", "mine\r\n");
    QFile::remove(Dir("out/Smith.TIF"));
    QFile::remove(Dir("out/Smith.TXT"));
    return source;
  }

  update_testing::StateFolder state_{Dir("state")};

  // A save of the record's file `source` to `target` placed and stopped
  // before its row (a child that ends without undoing anything, as a kill
  // would): its own record written to `journal` as a save writes it (the
  // move's lines, then `rowLines`), and this account's note beside the
  // record's file.
  void PlaceAndStop(const QString& source, const QString& target, Kind kind, const quillmark::ImageAppender& appender,
                    const QString& mark, const QString& journal, const QStringList& rowLines) {
    const pid_t placing = fork();
    if (placing == 0) {
      RecordFileMove move(common::HeldFile(source), common::HeldFile(target), kind, appender, mark);
      move.Prepare();
      const auto write = [&](const QStringList& lines) {
        common::WriteFileBytesAtomic(journal, ((lines + rowLines).join(u'\n') + u'\n').toUtf8(),
                                     common::FileAccess::OwnerOnly);
      };
      write(move.Journal());
      quillmark::KeepSaveRecordsWithPlace(qm, move, write);
      quillmark::NoteMarkedSave(qm, move);
      move.Place();
      _exit(0);
    }
    ASSERT_GT(placing, 0);
    int status = 0;
    ASSERT_EQ(waitpid(placing, &status, 0), placing);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // The input and output folders, empty.
  void EmptyFolders() {
    for (const char* folder : {"in", "out"}) {
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
  }

  // The job as `account`'s stations name it (a data source name carries
  // the account), for its saves' marks, written into `folder`, its own.
  QString JobAs(const testing_support::Account& account, const QString& folder) {
    const QString jobFile = folder + "/job";
    EXPECT_EQ(testing_support::RunAsAccount(account,
                                            [&] {
                                              QFile file(jobFile);
                                              return file.open(QIODevice::WriteOnly) &&
                                                             file.write(quillmark::SaveJobIdentity(qm).toUtf8()) > 0
                                                         ? 0
                                                         : 1;
                                            }),
              0);
    return QString::fromUtf8(testing_support::ReadAll(jobFile));
  }

  // Another station of the job saving record 2 (its file `from`) into
  // `target`: appended where the name holds a document, else moved there.
  void SaveRecordTwoInto(const QString& from, const QString& target) {
    const quillmark::ImageAppender appender = [](const QString& pages, const QString& to) {
      platform::imaging::AppendPages(to, pages, 1, platform::imaging::PageCount(pages));
      return qint32(0);
    };
    RecordFileMove save(common::HeldFile(from), common::HeldFile(target),
                        QFile::exists(target) ? Kind::Append : Kind::Move, appender,
                        quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"2"}, "/two.tif"));
    save.Prepare();
    save.Commit();
  }
};

TEST_F(UpdateFilesTest, TargetNameFollowsTheValuesAndTheOutputType) {
  SetField(0, "Text");
  SetAttribute(0, Field::FieldInFilename, "True");
  SetField(1, "Text");
  SetAttribute(1, Field::FieldFolder, "True");
  struct Case {
    const char* name;
    QStringList values;
    bool pdf;
    QString outputFolder;
    QString expected;
  };
  const QString out = Dir("out");
  const std::vector<Case> cases = {
      {"file-name and folder fields", {"Smith", "ACME"}, false, out, out + "/ACME/Smith.TIF"},
      {"PDF output", {"Smith", "ACME"}, true, out, out + "/ACME/Smith.pdf"},
      {"an empty value gives the blank-value text", {"", "ACME"}, false, out, out + "/ACME/MISSING.TIF"},
      {"an output folder ending in a separator", {"Smith", "ACME"}, false, out + "/", out + "/ACME/Smith.TIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm.job.OutputFolder = c.outputFolder;
    qm.job.OutputIsPdf = c.pdf;
    (*qm.batch.IndexValues)[0] = c.values + QStringList{"", "", ""};
    qm.batch.CurrentFile = qm.Held(Dir("in/scan.tif"));
    EXPECT_EQ(quillmark::UpdateTargetName(qm, "/A\\B\\other.tif"), c.expected);
    EXPECT_TRUE(QFileInfo(out + "/ACME").isDir());  // the folder is made on every save
  }
}

TEST_F(UpdateFilesTest, OnlyALeadingOutputFolderIsCut) {
  struct Case {
    QString path;
    QString output;
    QString stored;
  };
  const std::vector<Case> cases = {
      {"/srv/Out/A/B.TIF", "/srv/Out", "/A/B.TIF"},
      {"/srv/out/A/B.TIF", "/SRV/OUT/", "/A/B.TIF"},                 // letter case and a closing separator
      {"/srv/Out/x/srv/Out/B.TIF", "/srv/Out", "/x/srv/Out/B.TIF"},  // an inner folder of that name stays
      {"/data/srv/Out/B.TIF", "/srv/Out", "/data/srv/Out/B.TIF"},
      {"/srv/Outer/B.TIF", "/srv/Out", "/srv/Outer/B.TIF"},
      {"/srv/Out/B.TIF", "", "/srv/Out/B.TIF"},
  };
  for (const Case& c : cases) EXPECT_EQ(quillmark::StoredImagePath(c.path, c.output), c.stored) << c.path.toStdString();
}

TEST_F(UpdateFilesTest, OnlyFilesInTheJobFoldersAreTouched) {
  const std::vector<std::pair<QString, bool>> cases = {
      {Dir("in/a.tif"), true},        {Dir("out/x/a.tif"), true},
      {Dir("out/../in/a.tif"), true}, {Dir("out/../elsewhere/a.tif"), false},
      {Dir("outer/a.tif"), false},    {"/etc/passwd", false},
  };
  for (const auto& [path, inside] : cases) {
    SCOPED_TRACE(path.toStdString());
    if (inside) {
      EXPECT_NO_THROW(quillmark::RequireInsideJobFolders(qm, path));
    } else {
      try {
        quillmark::RequireInsideJobFolders(qm, path);
        ADD_FAILURE() << "no error";
      } catch (const common::QmError& e) {
        EXPECT_EQ(e.number(), common::kPathFileAccessError);
        EXPECT_TRUE(e.description().contains("outside the job's input and output folders"));
      }
    }
  }
}

// Each kind on real folders: nothing at the target until the commit, then
// every page where it belongs and the side text with it.
TEST_F(UpdateFilesTest, MoveReplaceAndAppendPutEveryPageInPlace) {
  const auto appender = [this](const QString& source, const QString& target) {
    return quillmark::AppendRecordImage(qm, source, target);
  };
  struct Case {
    Kind kind;
    bool targetExists;
    QStringList widths;
    QByteArray text;
  };
  const std::vector<Case> cases = {
      {Kind::Move, false, {"100", "100"}, "mine\r\n"},
      {Kind::Replace, true, {"100", "100"}, "mine\r\n"},
      {Kind::Append, true, {"300", "100", "100"}, "theirs\r\nmine\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    const QString source = FreshRecord();
    const QString target = Dir("out/Smith.TIF");
    if (c.targetExists) {
      Pages(target, 1, 300);
      root.Write("out/Smith.TXT", "theirs\r\n");
      QFile::setPermissions(target, QFileDevice::ReadOwner);  // read-only is replaced too
    }
    {
      RecordFileMove move(common::HeldFile(source), common::HeldFile(target), c.kind, appender);
      move.Prepare();
      EXPECT_EQ(Widths(target), c.targetExists ? QStringList{"300"} : QStringList{});
      EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
      move.Commit();
    }
    EXPECT_EQ(Widths(target), c.widths);
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), c.text);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(Dir("in/rec.TXT")));
    EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
  }
}

// A file the save writes for another's content takes its permission bits
// only: the record's file and text (another account's, set-user-ID, in a
// shared input folder) moved in, and a document and text of another
// account's replaced, give the user's new files no set-id bit.
TEST_F(UpdateFilesTest, ASavesFilesTakeNoSetIdBit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
  struct Case {
    Kind kind;
    mode_t mode;  // of the record's files for a move, of the document's for a replacement
  };
  for (const Case& c : {Case{Kind::Move, 04755}, Case{Kind::Replace, 06775}}) {
    SCOPED_TRACE(int(c.kind));
    const QString source = FreshRecord();
    const QString target = Dir("out/Smith.TIF");
    QStringList given = {source, Dir("in/rec.TXT")};
    if (c.kind == Kind::Replace) {
      Pages(target, 1, 300);
      root.Write("out/Smith.TXT", "theirs\r\n");
      given = {target, Dir("out/Smith.TXT")};
    }
    for (const QString& file : given) {
      ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
    }
    {
      RecordFileMove move(common::HeldFile(source), common::HeldFile(target), c.kind);
      move.Prepare();
      move.Commit();
    }
    for (const QString& file : {target, Dir("out/Smith.TXT")}) {
      struct stat info {};
      ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << file.toStdString();
      EXPECT_EQ(info.st_mode & 07777, c.mode & 0777) << file.toStdString();
    }
  }
}

// The record's text is read through the one way in: a link put under its
// name (to a file of the user's no other account may read) and a pipe are
// named, the save does not wait on them, and nothing is appended to the
// document's text.
TEST_F(UpdateFilesTest, ALinkOrPipeAsTheRecordsTextIsNamedAndNothingAppended) {
  ASSERT_TRUE(QDir().mkpath(Dir("private")));
  const QString secret = root.Write("private/secret.txt", "the user's own\r\n");
  struct Case {
    const char* name;
    std::function<void(const QString& side)> plant;
    const char* told;
  };
  const Case cases[] = {
      {"a link", [&](const QString& side) { ASSERT_TRUE(QFile::link(secret, side)); }, "is a symbolic link"},
      {"a pipe", [](const QString& side) { ASSERT_EQ(::mkfifo(QFile::encodeName(side).constData(), 0600), 0); },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = Pages(Dir("in/rec.tif"), 2, 100);
    const QString side = Dir("in/rec.TXT");
    QFile::remove(side);
    c.plant(side);
    const QString target = Pages(Dir("out/Smith.TIF"), 1, 300);
    root.Write("out/Smith.TXT", "theirs\r\n");
    RecordFileMove move(
        common::HeldFile(source), common::HeldFile(target), Kind::Append,
        [this](const QString& from, const QString& to) { return quillmark::AppendRecordImage(qm, from, to); });
    try {
      move.Prepare();
      ADD_FAILURE() << "the record's text was taken";
    } catch (const common::QmError& e) {
      const QString told = e.description() + ' ' + e.detail();
      EXPECT_TRUE(told.contains(side + ' ' + c.told)) << told.toStdString();
    }
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "theirs\r\n");
    EXPECT_EQ(Widths(target), QStringList{"300"});
    EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
    QFile::remove(side);
  }
}

// The record's old file goes only while its name still holds the file the
// save read: a file put under that name (or its text's) once the move was
// prepared, as another account may in a shared input folder, stays.
TEST_F(UpdateFilesTest, FinishRemovesOnlyTheSourceItRead) {
  const QString source = Pages(Dir("in/rec.tif"), 2, 100);
  root.Write("in/rec.TXT", "mine\r\n");
  const QString target = Dir("out/Smith.TIF");
  RecordFileMove move(common::HeldFile(source), common::HeldFile(target), Kind::Move);
  move.Prepare();
  ASSERT_TRUE(QFile::remove(source));
  ASSERT_TRUE(QFile::remove(Dir("in/rec.TXT")));
  const QString planted = Pages(Dir("in/rec.tif"), 1, 300);
  root.Write("in/rec.TXT", "planted\r\n");
  move.Commit();
  EXPECT_EQ(Widths(planted), QStringList{"300"});
  EXPECT_EQ(testing_support::ReadAll(Dir("in/rec.TXT")), "planted\r\n");
  EXPECT_EQ(Widths(target), (QStringList{"100", "100"}));
  EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "mine\r\n");
}

// A PDF of `pages` white pages `width` points wide, made by img2pdf.
QString PdfPages(const QString& path, int pages, int width) {
  QStringList images;
  for (int p = 0; p < pages; ++p) {
    QImage page(width, 200, QImage::Format_Grayscale8);
    page.fill(255 - p);
    page.setDotsPerMeterX(2835);  // 72 dots an inch: a pixel a point
    page.setDotsPerMeterY(2835);
    images << path + QStringLiteral(".%1.png").arg(p);
    EXPECT_TRUE(page.save(images.last()));
  }
  testing_support::Tool(QStringLiteral("img2pdf"), QStringList(images) << QStringLiteral("-o") << path);
  for (const QString& image : images) QFile::remove(image);
  return path;
}

// Each page's width in points, as pdfinfo reads it.
QStringList PdfWidths(const QString& pdf) {
  if (!QFile::exists(pdf)) return {};
  QStringList widths;
  const int pages = testing_support::PdfInfo(pdf, QStringLiteral("Pages")).toInt();
  for (int p = 1; p <= pages; ++p)
    widths << testing_support::PdfInfo(pdf, QStringLiteral("Page size"), p).section(u' ', 0, 0);
  return widths;
}

// How many times the text stands in the PDF once qpdf has written its
// objects out uncompressed: the page keys that carry a save's mark.
int MarksInPdf(const QString& pdf, const QString& mark) {
  const QString plain = pdf + QStringLiteral(".qdf");
  testing_support::Tool(QStringLiteral("qpdf"), {"--qdf", "--object-streams=disable", pdf, plain});
  const QByteArray bytes = testing_support::ReadAll(plain);
  QFile::remove(plain);
  return int(bytes.count(QByteArray("/QuillmarkPlacedMark (") + mark.toUtf8() + ')'));
}

// A record's PDF appended into a PDF document carries the save's mark on its
// pages alone, and the pages of that save, which no record took, come out
// again exactly, the document's own page and text kept; a save that made
// the document takes the whole file with it.
TEST_F(UpdateFilesTest, ASavesPagesInAPdfCarryItsMarkAndComeOutExactly) {
  qm.job.OutputIsPdf = true;
  QDir().mkpath(Dir("in"));
  const auto appender = [this](const QString& source, const QString& target) {
    return quillmark::AppendRecordImage(qm, source, target);
  };
  const QString source = PdfPages(Dir("in/rec.pdf"), 2, 100);
  root.Write("in/rec.TXT", "mine\n");
  const QString target = PdfPages(Dir("out/Smith.pdf"), 1, 300);
  root.Write("out/Smith.TXT", "theirs\n");
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.pdf");
  {
    RecordFileMove move(common::HeldFile(source), common::HeldFile(target), Kind::Append, appender, mark);
    move.Prepare();
    quillmark::NoteMarkedSave(qm, move);  // as a save notes it before placing
    move.Place();
    EXPECT_EQ(PdfWidths(target), (QStringList{"300", "100", "100"}));
    EXPECT_EQ(MarksInPdf(target, mark), 2);
    EXPECT_EQ(MarksInPdf(source, mark), 0);  // the record's own file is never written
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "theirs\nmine\n");
    // Any station of this account: the record still names its own file, so
    // no row took them; its note says what the save did to the text.
    quillmark::RemoveUntakenSaves(qm, common::HeldFile(target), [](const QStringList& key) -> std::optional<QString> {
      if (key != QStringList{"1"}) return std::nullopt;
      return QStringLiteral("/rec.pdf");
    });
    EXPECT_EQ(PdfWidths(target), QStringList{"300"});
    EXPECT_TRUE(testing_support::QpdfCheckPasses(target));
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "theirs\n");
    move.Undo();  // finds nothing more of its own
  }
  EXPECT_EQ(PdfWidths(target), QStringList{"300"});
  EXPECT_EQ(PdfWidths(source), (QStringList{"100", "100"}));

  const QString made = Dir("out/Jones.pdf");
  {
    RecordFileMove move(common::HeldFile(source), common::HeldFile(made), Kind::Move, appender, mark);
    move.Prepare();
    move.Place();
    EXPECT_EQ(MarksInPdf(made, mark), 2);
    move.Undo();
  }
  EXPECT_FALSE(QFile::exists(made));
  EXPECT_FALSE(QFile::exists(Dir("out/Jones.TXT")));
  EXPECT_EQ(PdfWidths(source), (QStringList{"100", "100"}));
  EXPECT_EQ(testing_support::ReadAll(Dir("in/rec.TXT")), "mine\n");
  EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
}

TEST_F(UpdateFilesTest, AFailureBeforeTheCommitChangesNoFile) {
  const QString source = Pages(Dir("in/rec.tif"), 2, 100);
  const QString target = Pages(Dir("out/Smith.TIF"), 1, 300);
  // A failed append is a failure, and leaves both files as they were.
  {
    RecordFileMove move(common::HeldFile(source), common::HeldFile(target), Kind::Append,
                        [](const QString&, const QString&) { return qint32(1); });
    EXPECT_THROW(move.Prepare(), common::QmError);
  }
  // A target folder the program may not write into.
  QDir().mkpath(Dir("out/locked"));
  const QString locked = update_testing::ReadOnlyFolder(Dir("out/locked"));
  {
    RecordFileMove move(common::HeldFile(source), common::HeldFile(locked + "/Smith.TIF"), Kind::Move);
    EXPECT_THROW(move.Prepare(), common::QmError);
  }
  // Prepared but never committed (the record store failed).
  {
    RecordFileMove move(common::HeldFile(source), common::HeldFile(target), Kind::Replace);
    move.Prepare();
  }
  // Placed, then the record refused it: each kind puts back what was there.
  for (Kind kind : {Kind::Move, Kind::Replace, Kind::Append}) {
    const QString placed = kind == Kind::Move ? Dir("out/New.TIF") : target;
    RecordFileMove move(
        common::HeldFile(source), common::HeldFile(placed), kind,
        [this](const QString& from, const QString& to) { return quillmark::AppendRecordImage(qm, from, to); });
    move.Prepare();
    move.Place();
    EXPECT_EQ(Widths(placed).size(), kind == Kind::Append ? 3 : 2);
    move.Undo();
    EXPECT_FALSE(QFile::exists(Dir("out/New.TIF")));
  }
  // Another program wrote the target after the new file was built from it.
  {
    RecordFileMove move(
        common::HeldFile(source), common::HeldFile(target), Kind::Append,
        [this](const QString& from, const QString& to) { return quillmark::AppendRecordImage(qm, from, to); });
    move.Prepare();
    Pages(Dir("out/other.TIF"), 1, 200);
    platform::imaging::AppendPages(target, Dir("out/other.TIF"), 1, 1);
    try {
      move.Place();
      ADD_FAILURE() << "placed over a changed target";
    } catch (const common::QmError& e) {
      EXPECT_EQ(e.number(), common::kFileAlreadyOpen);
    }
    EXPECT_EQ(Widths(target), (QStringList{"300", "200"}));
    QFile::remove(Dir("out/other.TIF"));
    Pages(target, 1, 300);
  }
  update_testing::Writable(Dir("out/locked"));
  EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
  EXPECT_EQ(Widths(target), QStringList{"300"});
  EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
  EXPECT_EQ(QDir(Dir("out/locked")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// What a killed save left beside its target goes at the next save of a later
// batch: the program's own temporaries only, of this account, and only
// older ones. What a save keeps aside, and what is made for a document
// another station (a process of its own) holds the lock of, stays; the
// sweeping save's own lock does not hold anything back, and a lock file of
// the old form holds nothing.
TEST_F(UpdateFilesTest, SweepRemovesOnlyOwnOlderTemporaries) {
  const QString out = Dir("out");
  const QStringList ours = {".~Smith.AbC123.TIF", ".~Smith.x9Y8z7", ".Smith.TIF.~mvQw3rT9", ".~Brown.AbC123.TIF"};
  const QString anotherAccounts = ".~Green.AbC123.TIF";
  QStringList others = {".~lock.smith",
                        "Smith.TIF",
                        ".smith.tif.qmlock",
                        ".brown.tif.qmlock",
                        ".~Smith.AbC12.TIF",
                        ".~notes.txt",
                        ".~Smith.kept.AbC123.TIF",
                        ".~Smith.kept.Zz9Yy8.TXT",
                        ".~Jones.QwErTy.TIF",
                        "..~Jones.kept.QwErTy.TIF.~mvAbCdEf",
                        ".Jones.TIF.~mvAbCdEf",
                        anotherAccounts};
  for (const QString& name : ours + others) root.Write("out/" + name, "x");
  ASSERT_EQ(::chown(QFile::encodeName(out + "/" + anotherAccounts).constData(), 65534, 65534), 0);
  // Jones's save runs at another station until its pipe is closed.
  int held[2];
  int letGo[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(letGo), 0);
  const pid_t station = fork();
  if (station == 0) {
    const platform::system::DocumentLock theirs(out + "/Jones.TIF");
    char byte = 1;
    if (::write(held[1], &byte, 1) != 1) _exit(1);
    ::close(letGo[1]);
    while (::read(letGo[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  ASSERT_GT(station, 0);
  ::close(held[1]);
  ::close(letGo[0]);
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  const QString younger = ".~Brown.QwErTy.TIF";
  const QDateTime batchStart = QDateTime::currentDateTime().addSecs(3600);
  {
    const platform::system::DocumentLock mine(out + "/Smith.TIF");
    quillmark::SweepTemporaries(common::HeldFile(out), batchStart);
  }
  QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  QStringList expected = others << ".qmlocks";
  expected.sort();
  EXPECT_EQ(left, expected);
  root.Write("out/" + younger, "x");
  quillmark::SweepTemporaries(common::HeldFile(out), QDateTime::currentDateTime().addSecs(-3600));
  EXPECT_TRUE(QFile::exists(out + "/" + younger));
  // Once Jones's save is over, what it left goes; asides never.
  ::close(letGo[1]);
  int status = 0;
  ASSERT_EQ(waitpid(station, &status, 0), station);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  quillmark::SweepTemporaries(common::HeldFile(out), batchStart);
  for (const char* name : {".~Jones.QwErTy.TIF", ".Jones.TIF.~mvAbCdEf", "..~Jones.kept.QwErTy.TIF.~mvAbCdEf"})
    EXPECT_FALSE(QFile::exists(out + "/" + name)) << name;
  for (const char* name : {".~Smith.kept.AbC123.TIF", ".~Smith.kept.Zz9Yy8.TXT"})
    EXPECT_TRUE(QFile::exists(out + "/" + name)) << name;
}

// Another save runs in the same folder (its batch begun later, so its sweep
// takes everything older for a killed save's leftovers) while a save is
// between putting its file in place and finishing: that save, then undone
// (its record store failed), still finds what it kept aside, and the
// document is as it was: once, and whole.
TEST_F(UpdateFilesTest, AnotherSavesSweepLeavesWhatASaveKeptAside) {
  const auto appender = [this](const QString& source, const QString& target) {
    return quillmark::AppendRecordImage(qm, source, target);
  };
  struct Case {
    const char* name;
    bool otherProcess;  // another station; else this station's next record
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"another station replacing", true, Kind::Replace},
      {"another station appending", true, Kind::Append},
      {"this station's next record", false, Kind::Replace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Dir("out")).removeRecursively();
    QDir().mkpath(Dir("out"));
    const QString target = Pages(Dir("out/Smith.TIF"), 1, 300);
    const QString source = Pages(Dir("in/rec.tif"), 2, 100);
    Pages(Dir("in/b.tif"), 1, 200);
    {
      // The first save, as a save holds it: its lock.
      platform::system::DocumentLock lock(target);
      RecordFileMove move(common::HeldFile(source), common::HeldFile(target), c.kind, appender);
      move.Prepare();
      move.Place();
      // The other save, to another document in the folder.
      const auto otherSave = [this] {
        const platform::system::DocumentLock theirs(Dir("out/Jones.TIF"));
        quillmark::SweepTemporaries(common::HeldFile(Dir("out")), QDateTime::currentDateTime().addSecs(3600));
        RecordFileMove theirMove(common::HeldFile(Dir("in/b.tif")), common::HeldFile(Dir("out/Jones.TIF")), Kind::Move);
        theirMove.Prepare();
        theirMove.Commit();
      };
      if (c.otherProcess) {
        const pid_t station = fork();
        if (station == 0) {
          try {
            otherSave();
          } catch (...) {
            _exit(1);
          }
          _exit(0);
        }
        ASSERT_GT(station, 0);
        int status = 0;
        ASSERT_EQ(waitpid(station, &status, 0), station);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      } else {
        otherSave();
      }
      EXPECT_EQ(Widths(Dir("out/Jones.TIF")), QStringList{"200"});
      move.Undo();
    }
    EXPECT_EQ(Widths(target), QStringList{"300"});
    EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
    EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
  }
}

// A record's file put in place while the shim fails one call of that step
// (a child program): whichever call fails, the step either finished with
// the new file in place, or the old document is back whole and the record's
// file untouched. A folder flush failing after the rename is the row that
// matters: the new file is then in place, and undoing must put the old back.
TEST_F(UpdateFilesTest, AFailedCallWhilePlacingLeavesTheOldDocumentOrTheNew) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QByteArray older = "the document as it was";
  const QByteArray newer = "the record's pages";
  const QString source = Dir("in/rec.tif");
  const QString target = Dir("out/Smith.TIF");
  const QStringList args{"replace", source, target};
  const auto reset = [&] {
    QDir(Dir("out")).removeRecursively();
    QDir().mkpath(Dir("out"));
    root.Write("in/rec.tif", newer);
    root.Write("out/Smith.TIF", older);
  };
  reset();
  const QStringList points = testing_support::FaultPoints(child, args);
  ASSERT_FALSE(points.isEmpty());
  const qsizetype rename = points.indexOf(QRegularExpression("^rename .*"));
  ASSERT_GE(rename, 0) << points.join('\n').toStdString();
  ASSERT_FALSE(points.mid(rename).filter(QRegularExpression("^fsync ")).isEmpty()) << points.join('\n').toStdString();
  for (int at = 1; at <= points.size(); ++at) {
    SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Fail, at, points));
    reset();
    const testing_support::FaultRun run = testing_support::RunWithFault(child, args, at, testing_support::Fault::Fail);
    if (run.exitCode == 0) {
      EXPECT_EQ(testing_support::ReadAll(target), newer);
      EXPECT_FALSE(QFile::exists(source));
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
      EXPECT_EQ(testing_support::ReadAll(target), older);
      EXPECT_EQ(testing_support::ReadAll(source), newer);
    }
    EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
  }
}

// A save's Replace by an ordinary operator of a colleague's 0644 document
// and its text in the stations' group folder (2775), killed at each file
// system call of putting them in place (a child program running as the
// operator), its row never stored; then continued by the operator's own
// start (the save's own record), by another station of the operator's
// account (its note beside the record's file, and the sweep of its next
// save into the folder), or by a station of the colleague (the same note,
// not its own) followed by the operator's own start. Whatever the kill
// left, the document and its text are there exactly once (the very files
// the colleague owns), the record's pages and text where they were, and
// nothing hidden stays beside them. Or the colleague's station saves its
// own record 2 into the document first (an Append, a second process), its
// row stored: then the operator's start gives the old document with the
// colleague's page after it and the old text with the colleague's text
// after it, and nothing hidden. The same where the file system has no
// exchange and the save keeps copies aside.
// Each row of the kill table and each umask is a case of its own: the
// whole table takes minutes.
struct StoppedReplaceCase {
  const char* name;
  int row = -1;      // the row of the kill table, or
  mode_t umask = 0;  // the umask, for a row < 0
};

void PrintTo(const StoppedReplaceCase& c, std::ostream* os) {
  *os << c.name;
}

class StoppedReplaceTest : public UpdateFilesTest, public ::testing::WithParamInterface<StoppedReplaceCase> {};

TEST_P(StoppedReplaceTest, AnOrdinaryOperatorsStoppedReplaceOfAColleaguesDocumentLosesNothing) {
  using testing_support::Account;
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
  const Account& op = accounts.operatorAccount();
  const Account& colleague = accounts.colleague();
  const gid_t group = accounts.sharedGroup();
  testing_support::ReachableFolder base;
  const QString in = base.file("in");
  const QString out = base.file("out");
  const QString state = base.file("state");
  const QString colleagueState = base.file("colleague-state");
  qm.job.InputFolder = in;
  qm.job.OutputFolder = out;
  const QString source = in + "/rec.tif";
  const QString target = out + "/Smith.TIF";
  const QString journal = state + "/journal";
  // "UID:GID:GROUPS" for the child's --as.
  const auto asAccount = [](const Account& account) {
    QStringList groups;
    for (const gid_t each : account.groups) groups << QString::number(each);
    return QStringLiteral("%1:%2:%3").arg(account.uid).arg(account.gid).arg(groups.join(','));
  };
  const QString asOperator = asAccount(op);
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QByteArray olderText = "the colleague's text\n";
  const QByteArray newerText = "text of the record\n";
  const QByteArray colleaguesText = "text of record 2\n";
  const QString recordPages = Pages(Dir("rec.tif"), 2, 100);
  const QString documentPages = Pages(Dir("Smith.TIF"), 1, 300);
  const QString colleaguesPages = Pages(Dir("two.tif"), 1, 50);
  const auto give = [](const QString& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  };
  const auto write = [&](const QString& path, const QByteArray& bytes, uid_t uid, gid_t gid) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    give(path, uid, gid, 0644);
  };
  const auto reset = [&] {
    for (const QString& folder : {in, out, state, colleagueState}) {
      QDir(folder).removeRecursively();
      ASSERT_TRUE(QDir().mkpath(folder));
    }
    // The input folder the group shares, the output folder the colleague's,
    // the operator's own state folder.
    give(in, op.uid, group, 02775);
    give(out, colleague.uid, group, 02775);
    give(state, op.uid, op.gid, 0700);
    give(colleagueState, colleague.uid, colleague.gid, 0700);
    write(source, testing_support::ReadAll(recordPages), op.uid, group);
    write(in + "/rec.TXT", newerText, op.uid, group);
    write(in + "/two.tif", testing_support::ReadAll(colleaguesPages), colleague.uid, group);
    write(in + "/two.TXT", colleaguesText, colleague.uid, group);
    write(target, testing_support::ReadAll(documentPages), colleague.uid, group);
    write(out + "/Smith.TXT", olderText, colleague.uid, group);
  };
  if (const QString why = testing_support::UnreachableBy(op, base.path()); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  reset();
  const auto jobOf = [&](const Account& account, const QString& folder) { return JobAs(account, folder); };
  const QString mark = quillmark::NewSaveMark(jobOf(op, state), {"1"}, "/rec.tif");
  const QStringList args{"--as", asOperator, "replace-saved", source, target, mark, journal};
  // The colleague's station.
  const QString asColleague = asAccount(colleague);
  const QString colleaguesMark = quillmark::NewSaveMark(jobOf(colleague, colleagueState), {"2"}, "/two.tif");
  // Record 1's row still names its own file: the save was not stored.
  // Record 2's names the document once the colleague's save is stored.
  bool colleagueSaved = false;
  const auto recordImage = [&colleagueSaved](const QStringList& key) {
    if (key == QStringList{"2"}) return std::optional<QString>(colleagueSaved ? "/Smith.TIF" : "/two.tif");
    return std::optional<QString>("/rec.tif");
  };
  const auto named = [](const QString& image) { return image == "/rec.tif"; };
  const auto noLock = [](const common::HeldFile&) { return std::unique_ptr<platform::system::DocumentLock>(); };
  const auto heldNamed = [&named](const common::HeldFile& file) { return named(file.ToOpen()); };
  const auto ownStart = [&] {
    const QByteArray record = testing_support::ReadAll(journal);
    return testing_support::RunAsAccount(op, [&] {
      QStringList left;
      if (!quillmark::RepairInterruptedSave(qm, target, record, named, {}, recordImage, &left)) return 2;
      for (const QString& each : left) std::fprintf(stderr, "left: %s\n", qPrintable(each));
      return left.isEmpty() ? 0 : 3;
    });
  };
  enum class Then {
    OwnStart,
    AnotherStationOfTheAccount,
    TheColleaguesStationThenOwnStart,
    TheColleaguesAppendThenOwnStart
  };
  struct Row {
    const char* name;
    Then then;
    bool noExchange;  // the file system has no exchange: the old document is copied aside
  };
  const std::vector<Row> rows = {
      {"continued by the operator's own start", Then::OwnStart, false},
      {"continued by another station of the operator's account", Then::AnotherStationOfTheAccount, false},
      {"seen by the colleague's station, then the operator's own start", Then::TheColleaguesStationThenOwnStart,
       false},
      {"the colleague's Append, then the operator's own start", Then::TheColleaguesAppendThenOwnStart, false},
      // Where the file system has no exchange (EINVAL), the save copies the
      // document and its text aside and renames the new files over them.
      {"without an exchange, continued by the operator's own start", Then::OwnStart, true},
      {"without an exchange, continued by another station of the operator's account",
       Then::AnotherStationOfTheAccount, true},
      {"without an exchange, seen by the colleague's station, then the operator's own start",
       Then::TheColleaguesStationThenOwnStart, true},
      {"without an exchange, the colleague's Append, then the operator's own start",
       Then::TheColleaguesAppendThenOwnStart, true},
  };
  // The colleague's station saving record 2 into the document: what no row
  // took goes first, as its save does, then its own process appends.
  const auto colleaguesAppend = [&] {
    testing_support::RunAsAccount(colleague, [&] {
      quillmark::RemoveUntakenSaves(qm, common::HeldFile(target), recordImage);
      return 0;
    });
    const testing_support::FaultRun save = testing_support::RunWithFault(
        child,
        {"--as", asColleague, "append-saved", in + "/two.tif", target, colleaguesMark, colleagueState + "/journal"},
        0, testing_support::Fault::Fail);
    EXPECT_EQ(save.exitCode, 0) << save.err.toStdString();
    colleagueSaved = save.exitCode == 0;
  };
  if (GetParam().row >= 0) {
    ASSERT_LT(size_t(GetParam().row), rows.size());
    const Row& row = rows[size_t(GetParam().row)];
    SCOPED_TRACE(row.name);
    const Then then = row.then;
    if (row.noExchange) qputenv("QM_FAULT_EXCHANGE_ERRNO", QByteArray::number(EINVAL));
    reset();
    const QStringList points = testing_support::FaultPoints(child, args);
    ASSERT_GE(points.filter(QRegularExpression("^rename")).size(), 2) << points.join('\n').toStdString();
    for (int at = 1; at <= points.size(); ++at) {
      SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, at, points));
      reset();
      colleagueSaved = false;
      const testing_support::FaultRun run =
          testing_support::RunWithFault(child, args, at, testing_support::Fault::Kill);
      ASSERT_TRUE(run.killed) << run.err.toStdString();
      switch (then) {
        case Then::OwnStart:
          EXPECT_EQ(ownStart(), 0);
          break;
        case Then::AnotherStationOfTheAccount:
          EXPECT_EQ(testing_support::RunAsAccount(
                        op,
                        [&] {
                          const QStringList left = update_testing::Spelt(quillmark::RemoveUntakenSavesOfRecord(
                              qm, common::HeldFile(source), recordImage, noLock, heldNamed));
                          // Its next save into the folder.
                          quillmark::SweepTemporaries(common::HeldFile(out), QDateTime::currentDateTime().addSecs(1));
                          return left.isEmpty() ? 0 : 3;
                        }),
                    0);
          break;
        case Then::TheColleaguesStationThenOwnStart:
          EXPECT_LT(testing_support::RunAsAccount(colleague,
                                                  [&] {
                                                    quillmark::RemoveUntakenSavesOfRecord(
                                                        qm, common::HeldFile(source), recordImage, noLock, heldNamed);
                                                    return 0;
                                                  }),
                    2);
          EXPECT_EQ(ownStart(), 0);
          break;
        case Then::TheColleaguesAppendThenOwnStart:
          colleaguesAppend();
          EXPECT_EQ(ownStart(), 0);
          // Its next save into the folder.
          testing_support::RunAsAccount(op, [&] {
            quillmark::SweepTemporaries(common::HeldFile(out), QDateTime::currentDateTime().addSecs(1));
            return 0;
          });
          break;
      }
      const bool appended = then == Then::TheColleaguesAppendThenOwnStart;
      EXPECT_EQ(Widths(target), appended ? (QStringList{"300", "50"}) : QStringList{"300"});
      EXPECT_EQ(testing_support::ReadAll(out + "/Smith.TXT"), appended ? olderText + colleaguesText : olderText);
      EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
      EXPECT_EQ(testing_support::ReadAll(in + "/rec.TXT"), newerText);
      for (const QString& file : {target, out + "/Smith.TXT"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
        // The colleague's Append wrote new files in their place; a copy put
        // back is the operator's; the exchange keeps the very file.
        if (!appended && !row.noExchange) {
          EXPECT_EQ(info.st_uid, colleague.uid) << file.toStdString();
        }
        EXPECT_EQ(info.st_nlink, 1u) << file.toStdString();
      }
      QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
      files.removeAll(".qmlocks");
      EXPECT_EQ(files.join(' '), "Smith.TIF Smith.TXT");
    }
    qunsetenv("QM_FAULT_EXCHANGE_ERRNO");
    return;
  }

  // The same save under each umask a login gives, killed once the old
  // document is kept aside, once the new one is in its place, and with
  // every file placed and the row not yet stored: what the save wrote for
  // itself kept its own mode (its record 0600, this account's note 0644),
  // and the operator's next start gives the colleague's document and text
  // back whole, once, with the record's file where it was and nothing
  // hidden beside them.
  const QString note = in + QStringLiteral("/.~rec.tif.%1.qmsaves").arg(op.uid);
  {
    const mode_t mask = GetParam().umask;
    SCOPED_TRACE(QStringLiteral("umask %1").arg(mask, 3, 8, QChar(u'0')).toStdString());
    reset();
    const QStringList points = testing_support::FaultPoints(child, args);
    const qsizetype firstRename = points.indexOf(QRegularExpression("rename .*"));
    const qsizetype secondRename = points.indexOf(QRegularExpression("rename .*"), firstRename + 1);
    ASSERT_GE(secondRename, 0) << points.join('\n').toStdString();
    // A kill at call N comes before that call: index + 2 is the call after.
    for (const int at : {int(firstRename) + 2, int(secondRename) + 2, int(points.size())}) {
      SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, at, points));
      reset();
      const mode_t was = ::umask(mask);
      const testing_support::FaultRun run =
          testing_support::RunWithFault(child, args, at, testing_support::Fault::Kill);
      struct stat record {}, noted {};
      const bool recordThere = ::lstat(QFile::encodeName(journal).constData(), &record) == 0;
      const bool noteThere = ::lstat(QFile::encodeName(note).constData(), &noted) == 0;
      // Every line of the note is of a form that stations of earlier
      // versions of the account read (else they take the note for none).
      static const QRegularExpression earlierForm(
          "^([0-9a-f]{16} )?/[^\\t]+(\\t[0-9:]+\\t[0-9:]*(\\t[0-9A-Za-z]+(\\t[0-9:]*){3})?)?$");
      const QByteArray noteText = noteThere ? testing_support::ReadAll(note) : QByteArray();
      for (const QString& line : QString::fromUtf8(noteText).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(earlierForm.match(line).hasMatch()) << line.toStdString();
      const int started = ownStart();
      ::umask(was);
      ASSERT_TRUE(run.killed) << run.err.toStdString();
      ASSERT_TRUE(recordThere);
      EXPECT_EQ(record.st_mode & 07777, 0600u);
      ASSERT_TRUE(noteThere);
      EXPECT_EQ(noted.st_mode & 07777, 0644u);
      EXPECT_EQ(started, 0);
      EXPECT_EQ(Widths(target), QStringList{"300"});
      EXPECT_EQ(testing_support::ReadAll(out + "/Smith.TXT"), olderText);
      EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
      EXPECT_EQ(testing_support::ReadAll(in + "/rec.TXT"), newerText);
      QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
      files.removeAll(".qmlocks");
      EXPECT_EQ(files.join(' '), "Smith.TIF Smith.TXT");
      for (const QString& file : {target, out + "/Smith.TXT"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u) << file.toStdString();
      }
      // A save taken back whole leaves nothing beside the record's file:
      // its line went from this account's note, which held no other.
      EXPECT_EQ(Leftovers(in), QStringList{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppedReplaceTest,
    ::testing::Values(StoppedReplaceCase{"OwnStart", 0}, StoppedReplaceCase{"AnotherStationOfTheAccount", 1},
                      StoppedReplaceCase{"TheColleaguesStationThenOwnStart", 2},
                      StoppedReplaceCase{"TheColleaguesAppendThenOwnStart", 3},
                      StoppedReplaceCase{"NoExchangeOwnStart", 4},
                      StoppedReplaceCase{"NoExchangeAnotherStationOfTheAccount", 5},
                      StoppedReplaceCase{"NoExchangeTheColleaguesStationThenOwnStart", 6},
                      StoppedReplaceCase{"NoExchangeTheColleaguesAppendThenOwnStart", 7},
                      StoppedReplaceCase{"Umask002", -1, 002}, StoppedReplaceCase{"Umask007", -1, 007},
                      StoppedReplaceCase{"Umask022", -1, 022}, StoppedReplaceCase{"Umask077", -1, 077}),
    [](const ::testing::TestParamInfo<StoppedReplaceCase>& info) { return std::string(info.param.name); });

// A save taken back whose document holds nothing but its pages, while what
// lies under its aside's name is not the file it journaled as found (here a
// copy of the replaced document, as a save that could not link kept it):
// the document is not removed, and the aside stays where it is, named.
TEST_F(UpdateFilesTest, ATakeBackNeverRemovesAWholeDocumentBesideAnAsideItCannotJudge) {
  const QString document = Pages(Dir("out/Smith.TIF"), 2, 100);
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  platform::imaging::SetPageMarks(document, mark);
  quillmark::SaveMark read;
  ASSERT_TRUE(quillmark::ReadSaveMark(mark, read));
  const QString found = quillmark::IdentityText(common::HeldFile(Pages(Dir("found.TIF"), 1, 300)));
  const QString aside = Pages(quillmark::SaveAsideName(common::HeldFile(document), read.token).ToOpen(), 1, 300);
  for (const QString& placedAs : {QString(), quillmark::IdentityText(common::HeldFile(document))}) {
    SCOPED_TRACE(placedAs.isEmpty() ? "from a note" : "from the save's own record");
    EXPECT_EQ(
        quillmark::TakeBackSave(common::HeldFile(document), mark, placedAs, common::HeldFile(aside), found).ToOpen(),
        aside);
    EXPECT_EQ(Widths(document), (QStringList{"100", "100"}));
    EXPECT_EQ(Widths(aside), QStringList{"300"});
  }
}

// Which file a save placed is told by what a rename keeps, never by the
// device, inode and size alone: a file written since with as many bytes on
// the very inode, or a copy of the same source (its size and times) made
// on the inode number the placed file freed, is not it. The placed file
// renamed is, also by the five fields an earlier version journaled.
TEST_F(UpdateFilesTest, OnlyThePlacedFileItselfIsTakenForIt) {
  root.Write("in/rec.tif", "the record's pages");
  const QString source = Dir("in/rec.tif");
  // The source's times long past, as a copy carries them.
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), past, 0), 0);
  const QString target = Dir("out/Smith.TIF");
  const QString temp = Dir("out/.~Smith.AbCdEf.TIF");
  // A file placed as a save places it: built whole, its identity taken,
  // renamed in.
  const auto place = [&] {
    QFile::remove(target);
    common::CopyFile(source, temp);
    const QString placedAs = quillmark::IdentityText(common::HeldFile(temp));
    common::MoveFile(temp, target, common::ExistingTarget::Replace);
    return placedAs;
  };
  {
    const QString placedAs = place();
    EXPECT_TRUE(quillmark::HoldsPlaced(common::HeldFile(target), placedAs));
    EXPECT_TRUE(quillmark::HoldsPlaced(common::HeldFile(target), common::FileIdentity::FieldsOf(placedAs)));
    // Written since, as many bytes.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
    ::close(fd);
    EXPECT_FALSE(quillmark::HoldsPlaced(common::HeldFile(target), placedAs));
  }
  // A copy of the same source on the inode the placed file freed.
  const QString placedAs = place();
  const std::optional<common::FileId> placedId = quillmark::PlacedIdOf(placedAs);
  ASSERT_TRUE(placedId.has_value());
  QFile::remove(target);
  // Copies that got other inode numbers are kept, so the next takes another.
  for (int tries = 0; tries < 32; ++tries) {
    common::CopyFile(source, target);
    if (common::EntryIdAt(target) == placedId) break;
    common::MoveFile(target, Dir("out/other") + QString::number(tries));
  }
  if (common::EntryIdAt(target) != placedId) GTEST_SKIP() << "the file system gave no copy the freed inode";
  EXPECT_EQ(common::EntryIdentityAt(target)->size, common::FileIdentity::FromText(placedAs)->size);
  EXPECT_FALSE(quillmark::HoldsPlaced(common::HeldFile(target), placedAs));
}

// The exchange that puts a Replace's new document or text in place, refused
// (a child program under the fault shim): where the file system has no
// exchange (EINVAL, ENOSYS, as on NFS and SMB shares) the old file is
// copied aside and the new renamed over it, and the save ends placed;
// where the exchange is refused (EPERM, as in a sticky folder, or EXDEV)
// the save fails naming the file, with the document, its text and the
// record's file and text as they were. Nothing hidden is left either way.
TEST_F(UpdateFilesTest, AnExchangeTheFileSystemRefusesEndsPlacedByACopyOrFailsNamed) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QString source = Dir("in/rec.tif");
  const QString target = Dir("out/Smith.TIF");
  const QStringList args{"replace", source, target};
  const auto reset = [&] {
    EmptyFolders();
    root.Write("in/rec.tif", "the record's pages");
    root.Write("in/rec.TXT", "text of the record\n");
    root.Write("out/Smith.TIF", "the document as it was");
    root.Write("out/Smith.TXT", "the document's own text\n");
  };
  reset();
  const QStringList points = testing_support::FaultPoints(child, args);
  struct Row {
    const char* call;
    int error;
    bool placed;
  };
  const std::vector<Row> rows = {
      {"rename Smith.TIF", EINVAL, true}, {"rename Smith.TIF", ENOSYS, true},  {"rename Smith.TXT", EINVAL, true},
      {"rename Smith.TIF", EPERM, false}, {"rename Smith.TIF", EXDEV, false},  {"rename Smith.TXT", EPERM, false},
  };
  for (const Row& row : rows) {
    const int at = int(points.indexOf(row.call)) + 1;
    ASSERT_GT(at, 0) << points.join('\n').toStdString();
    SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Fail, at, points) + " errno " +
                 std::to_string(row.error));
    reset();
    const testing_support::FaultRun run =
        testing_support::RunWithFault(child, args, at, testing_support::Fault::Fail, row.error);
    if (row.placed) {
      EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
      EXPECT_EQ(testing_support::ReadAll(target), "the record's pages");
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "text of the record\n");
      EXPECT_FALSE(QFile::exists(source));
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(row.call + 7)) << run.err.toStdString();
      EXPECT_EQ(testing_support::ReadAll(target), "the document as it was");
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\n");
      EXPECT_EQ(testing_support::ReadAll(source), "the record's pages");
      EXPECT_EQ(testing_support::ReadAll(Dir("in/rec.TXT")), "text of the record\n");
    }
    QStringList files = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(".qmlocks");
    EXPECT_EQ(files.join(' '), "Smith.TIF Smith.TXT");
  }
}

// A save's Append of a record's PDF to a PDF document (a child program)
// whose folder flush fails right after the appended file is renamed in
// under its temporary name: the pages are in, so the save goes on and puts
// the document in place with them once, and the failed flush is reported.
TEST_F(UpdateFilesTest, APdfAppendWhoseFolderFlushFailsIsIn) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QString source = Dir("in/rec.pdf");
  const QString target = Dir("out/Smith.pdf");
  const QStringList args{"append-pdf", source, target};
  const auto reset = [&] {
    QDir(Dir("out")).removeRecursively();
    QDir(Dir("in")).removeRecursively();
    QDir().mkpath(Dir("in"));
    QDir().mkpath(Dir("out"));
    PdfPages(source, 2, 100);
    PdfPages(target, 1, 300);
  };
  reset();
  const QStringList points = testing_support::FaultPoints(child, args);
  // The append's own rename, into the save's temporary (a hidden name), and
  // the folder's flush after it.
  const qsizetype rename = points.indexOf(QRegularExpression("^rename \\..*"));
  ASSERT_GE(rename, 0) << points.join('\n').toStdString();
  const qsizetype flush = points.indexOf("fsync out", rename);
  ASSERT_GT(flush, rename) << points.join('\n').toStdString();
  ASSERT_LT(flush, points.indexOf(QRegularExpression("^rename Smith\\.pdf$"))) << points.join('\n').toStdString();
  reset();

  const testing_support::FaultRun run =
      testing_support::RunWithFault(child, args, int(flush) + 1, testing_support::Fault::Fail);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("could not be flushed")) << run.err.toStdString();
  EXPECT_EQ(PdfWidths(target), (QStringList{"300", "100", "100"})) << run.err.toStdString();
  EXPECT_TRUE(testing_support::QpdfCheckPasses(target));
  EXPECT_FALSE(QFile::exists(source));
  EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
}

// A save's Replace of a document and its text file killed at each file
// system call of putting them in place (a child program), its row never
// stored; then the job start's repair from the save's own record. Whatever
// the kill left (the aside a second name of the live document or text, a
// temporary not yet renamed, the new file placed), the document and its text
// are back as they were, the record's file and text untouched, nothing
// hidden stays beside them, and nothing is named for the user where nothing
// was written over.
TEST_F(UpdateFilesTest, AReplaceKilledAtEachCallIsTakenBackWithNothingLeftBeside) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QByteArray older = "the document as it was";
  const QByteArray olderText = "the document's own text\n";
  const QByteArray newer = "the record's pages";
  const QByteArray newerText = "text of the record\n";
  const QString source = Dir("in/rec.tif");
  const QString target = Dir("out/Smith.TIF");
  const QString journal = Dir("journal");
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  const QStringList args{"replace-saved", source, target, mark, journal};
  const auto reset = [&] {
    EmptyFolders();
    root.Write("in/rec.tif", newer);
    root.Write("in/rec.TXT", newerText);
    root.Write("out/Smith.TIF", older);
    root.Write("out/Smith.TXT", olderText);
  };
  reset();
  const QStringList points = testing_support::FaultPoints(child, args);
  ASSERT_GE(points.filter(QRegularExpression("^rename ")).size(), 2) << points.join('\n').toStdString();
  for (int at = 1; at <= points.size(); ++at) {
    SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, at, points));
    reset();
    const testing_support::FaultRun run = testing_support::RunWithFault(child, args, at, testing_support::Fault::Kill);
    ASSERT_TRUE(run.killed) << run.err.toStdString();
    QStringList left;
    EXPECT_TRUE(quillmark::RepairInterruptedSave(
        qm, target, testing_support::ReadAll(journal), [](const QString& text) { return text == "/rec.tif"; }, {},
        [](const QStringList&) { return std::optional<QString>("/rec.tif"); }, &left));
    EXPECT_EQ(left.join(' '), "");
    EXPECT_EQ(testing_support::ReadAll(target), older);
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), olderText);
    EXPECT_EQ(testing_support::ReadAll(source), newer);
    EXPECT_EQ(testing_support::ReadAll(Dir("in/rec.TXT")), newerText);
    EXPECT_EQ(QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden).join(' '), "Smith.TIF Smith.TXT");
  }
}

// A record's text goes through the same move as its pages, and is taken
// back by the identities its save journaled, never by its content: here the
// document's own text is the very text of the record. A Replace and an
// Append of the record, each killed at every file system call of putting
// the document and its text in place (a child program) and then repaired
// from the save's own record (its row not stored; an Append also stored as
// the save meant where every page is there), at once or after another
// station of the job saved record 2 into the document, or failing there
// (EIO) and undone in the process: every page and the record's text are in
// exactly one place, beside the pages that are theirs, the document's own
// text whole, nothing hidden left beside, nothing named.
TEST_F(UpdateFilesTest, ARecordsTextIsThereExactlyOnceAfterAKillOrAFailureAtEachCall) {
  using testing_support::Fault;
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QByteArray text = "the same text\n";
  const QString source = Dir("in/rec.tif");
  const QString target = Dir("out/Smith.TIF");
  const QString journal = Dir("journal");
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  struct Row {
    const char* name;
    const char* mode;
    Fault fault;
    bool store;         // the repair may store the row as the save meant
    bool otherStation;  // another station saves into the document first
  };
  const std::vector<Row> rows = {
      {"Replace killed, repaired", "replace-saved", Fault::Kill, false, false},
      {"Append killed, repaired", "append-saved", Fault::Kill, false, false},
      {"Append killed, stored by the repair", "append-saved", Fault::Kill, true, false},
      {"Replace killed, another station's save, repaired", "replace-saved", Fault::Kill, false, true},
      {"Append killed, another station's save, stored by the repair", "append-saved", Fault::Kill, true, true},
      {"Replace failing, undone", "replace-saved", Fault::Fail, false, false},
      {"Append failing, undone", "append-saved", Fault::Fail, false, false},
  };
  const QByteArray otherText = "text of record 2\n";
  const QString other = Dir("in/two.tif");
  // The key's record names its own file still; record 2 the document once
  // saved.
  const auto recordImage = [](const QStringList& key) {
    return std::optional<QString>(key == QStringList{"1"} ? "/rec.tif" : "/Smith.TIF");
  };
  const QString recordPages = Pages(Dir("rec.tif"), 2, 100);
  const QString documentPages = Pages(Dir("Smith.TIF"), 1, 300);
  const QString otherPages = Pages(Dir("two.tif"), 1, 50);
  const auto reset = [&] {
    EmptyFolders();
    ASSERT_TRUE(QFile::copy(recordPages, source));
    root.Write("in/rec.TXT", text);
    ASSERT_TRUE(QFile::copy(documentPages, target));
    root.Write("out/Smith.TXT", text);
    ASSERT_TRUE(QFile::copy(otherPages, other));
    root.Write("in/two.TXT", otherText);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool append = QString(row.mode) == "append-saved";
    const QStringList args{row.mode, source, target, mark, journal};
    reset();
    const QStringList points = testing_support::FaultPoints(child, args);
    ASSERT_GE(points.filter(QRegularExpression("^rename ")).size(), 2) << points.join('\n').toStdString();
    for (int at = 1; at <= points.size(); ++at) {
      SCOPED_TRACE(testing_support::FaultPlace(row.fault, at, points));
      reset();
      const testing_support::FaultRun run = testing_support::RunWithFault(child, args, at, row.fault);
      QStringList left;
      if (row.otherStation) {
        // Another station of the job holding the document to save record 2
        // into it: what no row took goes first, then its pages and text go
        // in.
        EXPECT_EQ(
            update_testing::Spelt(quillmark::RemoveUntakenSaves(qm, common::HeldFile(target), recordImage)).join(' '),
            "");
        SaveRecordTwoInto(other, target);
      }
      if (row.fault == Fault::Kill) {
        ASSERT_TRUE(run.killed) << run.err.toStdString();
        const auto store = [](const QByteArray&) { return true; };
        EXPECT_TRUE(quillmark::RepairInterruptedSave(
            qm, target, testing_support::ReadAll(journal), [](const QString& image) { return image == "/rec.tif"; },
            row.store ? std::function<bool(const QByteArray&)>(store) : nullptr, recordImage, &left));
      } else {
        EXPECT_LE(run.exitCode, 1) << run.err.toStdString();
      }
      EXPECT_EQ(left.join(' '), "");
      // Record 2's page and text after what the document held, when saved.
      const QStringList two = row.otherStation ? QStringList{"50"} : QStringList{};
      const QByteArray twoText = row.otherStation ? otherText : QByteArray();
      if (QFile::exists(source)) {
        EXPECT_EQ(Widths(target), QStringList{"300"} + two);
        EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), text + twoText);
        EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
        EXPECT_EQ(testing_support::ReadAll(Dir("in/rec.TXT")), text);
      } else {
        EXPECT_EQ(Widths(target), (append ? QStringList{"300", "100", "100"} : QStringList{"100", "100"}) + two);
        EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), (append ? text + text : text) + twoText);
        EXPECT_FALSE(QFile::exists(Dir("in/rec.TXT")));
      }
      QStringList files = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden);
      files.removeAll(".qmlocks");
      EXPECT_EQ(files.join(' '), "Smith.TIF Smith.TXT");
    }
  }
}

// A save placed and stopped before its row (a Replace, an Append, and a
// Replace into which another station of the job saved record 2 since), then
// taken back from its own record by a repair killed at each rename and
// removal it makes (a child program), then the next start's repair: the
// document holds what it held before the save (with record 2's page and
// text after it), the record's file and text are whole, nothing hidden
// stays beside them, nothing is named, and every step of the take-back
// went into the save's record before it was made.
TEST_F(UpdateFilesTest, ATakeBackKilledAtEachCallIsFinishedByTheNextStart) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  struct Row {
    const char* name;
    bool append;
    bool recordTwo;  // another station saved record 2 into the document since
    QStringList widths;
    QByteArray text;
  };
  const QByteArray own = "the document's own text\n";
  const QByteArray twoText = "text of record 2\n";
  const std::vector<Row> rows = {
      {"Replace", false, false, {"300"}, own},
      {"Append", true, false, {"300"}, own},
      {"Replace, record 2 saved into it since", false, true, {"300", "50"}, own + twoText},
  };
  const QString source = Dir("in/rec.tif");
  const QString target = Dir("out/Smith.TIF");
  const QString journal = Dir("journal");
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  const QByteArray recordText = "text of the record\n";
  const QString recordPages = Pages(Dir("rec.tif"), 2, 100);
  const QString documentPages = Pages(Dir("Smith.TIF"), 1, 300);
  const QString otherPages = Pages(Dir("two.tif"), 1, 50);
  const auto recordImage = [](const QStringList&) { return std::optional<QString>("/rec.tif"); };
  const auto named = [](const QString& image) { return image == "/rec.tif"; };
  // The save placed and stopped there (a child that ends without undoing
  // anything, as a kill would), then record 2's save.
  const auto stopped = [&](const Row& row) {
    EmptyFolders();
    ASSERT_TRUE(QFile::copy(recordPages, source));
    root.Write("in/rec.TXT", recordText);
    ASSERT_TRUE(QFile::copy(documentPages, target));
    root.Write("out/Smith.TXT", own);
    ASSERT_TRUE(QFile::copy(otherPages, Dir("in/two.tif")));
    root.Write("in/two.TXT", twoText);
    QFile::remove(journal);
    const quillmark::ImageAppender appender = [](const QString& from, const QString& to) {
      platform::imaging::AppendPages(to, from, 1, platform::imaging::PageCount(from));
      return qint32(0);
    };
    ASSERT_NO_FATAL_FAILURE(PlaceAndStop(source, target, row.append ? Kind::Append : Kind::Replace,
                                         row.append ? appender : quillmark::ImageAppender(), mark, journal,
                                         {"image=/rec.tif", "key.ID=1"}));
    if (row.recordTwo) SaveRecordTwoInto(Dir("in/two.tif"), target);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QStringList args{"take-back", target, journal, Dir("in"), Dir("out")};
    ASSERT_NO_FATAL_FAILURE(stopped(row));
    const QStringList points = testing_support::FaultPoints(child, args);
    ASSERT_GE(points.filter(QRegularExpression("^rename ")).size(), 2) << points.join('\n').toStdString();
    // From the take-back's first step in the save's record on: what the
    // repair does before changes nothing.
    const qsizetype begun = points.indexOf(QRegularExpression("^open \\.journal\\..*"));
    ASSERT_GE(begun, 0) << points.join('\n').toStdString();
    // A stop at a call that changes no name is a stop before the next one
    // that does: the kill goes at each rename and removal.
    static const QRegularExpression changes("^(rename|renameat2|unlink|unlinkat|link|linkat) .*");
    for (int at = int(begun) + 1; at <= points.size(); ++at) {
      if (!changes.match(points[at - 1]).hasMatch()) continue;
      SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, at, points));
      ASSERT_NO_FATAL_FAILURE(stopped(row));
      const testing_support::FaultRun run = testing_support::RunWithFault(child, args, at, testing_support::Fault::Kill);
      ASSERT_TRUE(run.killed) << run.err.toStdString();
      // The next start: stopped removals put back and the program's own
      // temporaries swept, as every start does, then the save's record.
      EXPECT_EQ(common::PutBackStoppedRemovals(), QStringList{});
      for (const char* folder : {"in", "out"})
        quillmark::SweepTemporaries(common::HeldFile(Dir(folder)), QDateTime::currentDateTime());
      QStringList left;
      EXPECT_TRUE(quillmark::RepairInterruptedSave(
          qm, target, testing_support::ReadAll(journal), named, {}, recordImage, &left, 0,
          [&](const QByteArray& bytes) {
            common::WriteFileBytesAtomic(journal, bytes, common::FileAccess::OwnerOnly);
          }));
      EXPECT_EQ(left.join(' '), "");
      EXPECT_EQ(Widths(target), row.widths);
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), row.text);
      EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
      EXPECT_EQ(testing_support::ReadAll(Dir("in/rec.TXT")), recordText);
      QStringList out = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden);
      out.removeAll(".qmlocks");
      EXPECT_EQ(out.join(' '), "Smith.TIF Smith.TXT");
      QStringList in = QDir(Dir("in")).entryList(QDir::Files | QDir::Hidden);
      in.removeAll(".qmlocks");
      EXPECT_EQ(in.join(" "), row.recordTwo ? "rec.tif rec.TXT" : "rec.tif rec.TXT two.tif two.TXT");
    }
  }
}

// A save's Replace placed and stopped before its row, its record naming the
// folders it was made in (which the repair then holds and works through);
// its take-back then fails at each rename it makes (EIO; a child program).
// What the failure says names the file as the job does, never by the
// descriptor the repair reached its folder through, and the next start
// takes the save back whole.
TEST_F(UpdateFilesTest, AFailedTakeBackNamesItsFileAsTheJobDoes) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QString source = Dir("in/rec.tif");
  const QString target = Dir("out/Smith.TIF");
  const QString journal = Dir("journal");
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  const QByteArray own = "the document's own text\n";
  const QByteArray recordText = "text of the record\n";
  const QString recordPages = Pages(Dir("rec.tif"), 2, 100);
  const QString documentPages = Pages(Dir("Smith.TIF"), 1, 300);
  // The save placed and stopped there (a child that ends without undoing
  // anything, as a kill would).
  const auto stopped = [&] {
    EmptyFolders();
    ASSERT_TRUE(QFile::copy(recordPages, source));
    root.Write("in/rec.TXT", recordText);
    ASSERT_TRUE(QFile::copy(documentPages, target));
    root.Write("out/Smith.TXT", own);
    QFile::remove(journal);
    // The save's record as a save writes it: with the folders it works in.
    ASSERT_NO_FATAL_FAILURE(
        PlaceAndStop(source, target, Kind::Replace, {}, mark, journal,
                     QStringList{"image=/rec.tif", "key.ID=1"} + quillmark::SaveFolderLines(qm, {target, source})));
  };
  const QStringList args{"take-back", target, journal, Dir("in"), Dir("out")};
  ASSERT_NO_FATAL_FAILURE(stopped());
  ASSERT_TRUE(testing_support::ReadAll(journal).contains("folder="));
  const QStringList points = testing_support::FaultPoints(child, args);
  const qsizetype begun = points.indexOf(QRegularExpression("^open \\.journal\\..*"));
  ASSERT_GE(begun, 0) << points.join('\n').toStdString();
  static const QRegularExpression renames("^(rename|renameat2) .*");
  int namedInOut = 0;
  for (int at = int(begun) + 1; at <= points.size(); ++at) {
    if (!renames.match(points[at - 1]).hasMatch()) continue;
    SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Fail, at, points));
    ASSERT_NO_FATAL_FAILURE(stopped());
    const testing_support::FaultRun run = testing_support::RunWithFault(child, args, at, testing_support::Fault::Fail);
    ASSERT_FALSE(run.killed) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("/proc/self/fd/")) << run.err.toStdString();
    if (run.exitCode == 1 && run.err.contains("file: " + Dir("out") + "/")) ++namedInOut;
    // The next start finishes what the failed take-back began.
    EXPECT_EQ(common::PutBackStoppedRemovals(), QStringList{});
    for (const char* folder : {"in", "out"})
      quillmark::SweepTemporaries(common::HeldFile(Dir(folder)), QDateTime::currentDateTime());
    QStringList left;
    EXPECT_TRUE(quillmark::RepairInterruptedSave(
        qm, target, testing_support::ReadAll(journal), [](const QString& image) { return image == "/rec.tif"; }, {},
        [](const QStringList&) { return std::optional<QString>("/rec.tif"); }, &left, 0,
        [&](const QByteArray& bytes) { common::WriteFileBytesAtomic(journal, bytes, common::FileAccess::OwnerOnly); }));
    EXPECT_EQ(left.join(' '), "");
    EXPECT_EQ(Widths(target), QStringList{"300"});
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), own);
    EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
    EXPECT_EQ(testing_support::ReadAll(Dir("in/rec.TXT")), recordText);
  }
  // The failures that named a file of the output folder: the put-back of
  // what the save kept aside at least.
  EXPECT_GT(namedInOut, 0);
}

// A save's Replace whose row is stored, killed at each file system call
// between the move of the record's file (or its text) to a private name and
// its removal (a child program), then the next start: the stopped removal
// put back, as each program's start does, and the save's own record
// repaired (or another station of the account finishing the save by the
// account's note beside the record's file). Run by the test's own
// account, and by an ordinary operator
// whose record is in the stations' group folder (2775) and who replaces a
// colleague's document there. The record's pages are in the document only,
// its file and text gone, nothing hidden left, nothing named.
TEST_F(UpdateFilesTest, ASavesRemovalOfTheRecordsFileCutHalfwayEndsWithThePagesOnce) {
  using testing_support::Account;
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  testing_support::ReachableFolder base;
  const QString in = base.file("in");
  const QString out = base.file("out");
  const QString state = base.file("state");
  qm.job.InputFolder = in;
  qm.job.OutputFolder = out;
  const QString source = in + "/rec.tif";
  const QString target = out + "/Smith.TIF";
  const QString journal = state + "/journal";
  const QByteArray recordPages = testing_support::ReadAll(Pages(Dir("rec.tif"), 2, 100));
  const QByteArray documentPages = testing_support::ReadAll(Pages(Dir("Smith.TIF"), 1, 300));
  // The row names the document now; no record names the record's file.
  const auto recordImage = [](const QStringList&) { return std::optional<QString>("/Smith.TIF"); };
  const auto named = [](const auto&) { return false; };
  const auto noLock = [](const common::HeldFile&) { return std::unique_ptr<platform::system::DocumentLock>(); };
  struct Row {
    const char* name;
    bool ordinary;
    // Finished by another station of the account, which judges by the
    // account's note rather than by the save's own record.
    bool anotherStation;
  };
  const std::vector<Row> rows = {{"the test's own account", false, false},
                                 {"an ordinary operator", true, false},
                                 {"the test's own account, another station", false, true},
                                 {"an ordinary operator, another station of the account", true, true}};
  const QByteArray ownState = qgetenv("XDG_STATE_HOME");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Account* op = nullptr;
    const Account* colleague = nullptr;
    gid_t group = 0;
    if (row.ordinary) {
      if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty()) {
        std::printf("%s: %s\n", row.name, qPrintable(why));
        continue;
      }
      const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
      op = &accounts.operatorAccount();
      colleague = &accounts.colleague();
      group = accounts.sharedGroup();
      if (const QString why = testing_support::UnreachableBy(*op, base.path()); !why.isEmpty()) {
        std::printf("%s: %s\n", row.name, qPrintable(why));
        continue;
      }
    }
    const auto give = [&](const QString& path, const Account* account, mode_t mode) {
      if (!account) return;
      ASSERT_EQ(::chown(QFile::encodeName(path).constData(), account->uid, group), 0) << path.toStdString();
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    };
    const auto write = [&](const QString& path, const QByteArray& bytes, const Account* account) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
      file.close();
      give(path, account, 0644);
    };
    const auto reset = [&] {
      for (const QString& folder : {in, out, state}) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
      }
      // The input folder the group shares, the output folder the
      // colleague's, the operator's own state folder (its removal record).
      give(in, op, 02775);
      give(out, colleague, 02775);
      give(state, op, 0700);
      write(source, recordPages, op);
      write(in + "/rec.TXT", "text of the record\n", op);
      write(target, documentPages, colleague);
      write(out + "/Smith.TXT", "the document's own text\n", colleague);
    };
    // The save's mark names the job as the operator's stations name it (a
    // data source name carries the account).
    reset();
    const QString job = row.ordinary ? JobAs(*op, state) : quillmark::SaveJobIdentity(qm);
    const QString mark = quillmark::NewSaveMark(job, {"1"}, "/rec.tif");
    QStringList args{"replace-stored", source, target, mark, journal};
    if (row.ordinary)
      args = QStringList{"--as", QStringLiteral("%1:%2:%3").arg(op->uid).arg(op->gid).arg(group)} + args;
    // The child and the start share the state folder, as one account's
    // runs do.
    qputenv("XDG_STATE_HOME", QFile::encodeName(row.ordinary ? state : QString::fromLocal8Bit(ownState)));
    reset();
    const QStringList points = testing_support::FaultPoints(child, args);
    // The calls after each move to a private name, up to its unlink.
    std::vector<int> cut;
    for (const QString& name : {QStringLiteral("rec.tif"), QStringLiteral("rec.TXT")}) {
      const QRegularExpression aside("^(rename|unlink) \\." + QRegularExpression::escape(name) + ".*\\.qmremove$");
      const qsizetype moved = points.indexOf(aside);
      ASSERT_GE(moved, 0) << points.join('\n').toStdString();
      ASSERT_TRUE(points[moved].startsWith("rename")) << points.join('\n').toStdString();
      const qsizetype removed = points.indexOf(aside, moved + 1);
      ASSERT_GT(removed, moved) << points.join('\n').toStdString();
      for (qsizetype at = moved + 2; at <= removed + 1; ++at) cut.push_back(int(at));
    }
    for (const int at : cut) {
      SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, at, points));
      reset();
      const testing_support::FaultRun run =
          testing_support::RunWithFault(child, args, at, testing_support::Fault::Kill);
      ASSERT_TRUE(run.killed) << run.err.toStdString();
      const QByteArray record = testing_support::ReadAll(journal);
      const auto start = [&] {
        const QStringList taken = common::PutBackStoppedRemovals();
        for (const QString& each : taken) std::fprintf(stderr, "put back: %s\n", qPrintable(each));
        QStringList left;
        if (row.anotherStation)
          left = update_testing::Spelt(
              quillmark::RemoveUntakenSavesOfRecord(qm, common::HeldFile(source), recordImage, noLock, named));
        else if (!quillmark::RepairInterruptedSave(qm, target, record, named, nullptr, recordImage, &left))
          return 2;
        for (const QString& each : left) std::fprintf(stderr, "left: %s\n", qPrintable(each));
        return taken.isEmpty() && left.isEmpty() ? 0 : 3;
      };
      EXPECT_EQ(row.ordinary ? testing_support::RunAsAccount(*op, start) : start(), 0);
      EXPECT_EQ(Widths(target), (QStringList{"100", "100"}));
      EXPECT_EQ(testing_support::ReadAll(out + "/Smith.TXT"), "text of the record\n");
      EXPECT_FALSE(QFile::exists(source));
      EXPECT_FALSE(QFile::exists(in + "/rec.TXT"));
      for (const QString& folder : {in, out}) {
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(".qmlocks");
        files.removeAll("Smith.TIF");
        files.removeAll("Smith.TXT");
        EXPECT_EQ(files.join(' '), "") << folder.toStdString();
      }
    }
  }
  qputenv("XDG_STATE_HOME", ownState);
}

// A record's Delete, its row gone, killed at each file system call of
// removing the record's file and its text (a child program), then the
// station's own start and another station's save of record 2 under that
// name: the deleted record's pages and text are gone, or still there whole
// under their names, never one without the other's place taken by record
// 2's; record 2's pages and text are there exactly once; nothing hidden is
// left beside.
TEST_F(UpdateFilesTest, ADeletedRecordsFileIsGoneOrWholeAfterAKillAtEachCall) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  const QByteArray text = "text of the deleted record\n";
  const QByteArray otherText = "text of record 2\n";
  const QString target = Dir("out/Smith.TIF");
  const QString other = Dir("in/two.tif");
  const QStringList args{"delete", target};
  const QString deletedPages = Pages(Dir("Smith.TIF"), 1, 300);
  const QString otherPages = Pages(Dir("two.tif"), 1, 50);
  // Record 1 is deleted; record 2 names its own file.
  const auto recordImage = [](const QStringList& key) {
    return key == QStringList{"2"} ? std::optional<QString>("/two.tif") : std::nullopt;
  };
  const auto reset = [&] {
    EmptyFolders();
    ASSERT_TRUE(QFile::copy(deletedPages, target));
    root.Write("out/Smith.TXT", text);
    ASSERT_TRUE(QFile::copy(otherPages, other));
    root.Write("in/two.TXT", otherText);
  };
  reset();
  const QStringList points = testing_support::FaultPoints(child, args);
  ASSERT_GE(points.filter(QRegularExpression("^(unlink|rename)")).size(), 2) << points.join('\n').toStdString();
  for (int at = 1; at <= points.size(); ++at) {
    SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, at, points));
    reset();
    const testing_support::FaultRun run =
        testing_support::RunWithFault(child, args, at, testing_support::Fault::Kill);
    ASSERT_TRUE(run.killed) << run.err.toStdString();
    // The station's own start (which puts back what a stopped removal left
    // under its private name), then another station saving record 2 there.
    EXPECT_EQ(common::PutBackStoppedRemovals().join(' '), "");
    EXPECT_EQ(update_testing::Spelt(quillmark::RemoveUntakenSaves(qm, common::HeldFile(target), recordImage)).join(' '),
              "");
    const bool pagesLeft = QFile::exists(target);
    const bool textLeft = QFile::exists(Dir("out/Smith.TXT"));
    SaveRecordTwoInto(other, target);
    if (pagesLeft) {
      EXPECT_TRUE(textLeft);
      EXPECT_EQ(Widths(target), (QStringList{"300", "50"}));
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), text + otherText);
    } else {
      EXPECT_EQ(Widths(target), QStringList{"50"});
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), otherText);
    }
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_FALSE(QFile::exists(Dir("in/two.TXT")));
    QStringList files = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(".qmlocks");
    EXPECT_EQ(files.join(' '), "Smith.TIF Smith.TXT");
  }
}

// Marks written by the two previous versions name the job by its local
// name with the account, and before that by the hash of its data source's
// text: a station of that job still judges them (pages of a save no row
// took go), and a mark of another job stays.
// A note beside a record's file with the lines of two saves of it, into
// two documents: the one finished, its row stored, the other stopped with
// its pages in its document and no row. The finished save's lines leave the
// note, the other's stay. Then that removal (a child program) killed at
// each file system call, and the account's next start (the saves of the
// note judged, and the sweep of its next save into the folder): the other
// save's lines were never lost, so its pages go from its document; nothing
// under the note's name blocks the start, and nothing hidden is left.
TEST_F(UpdateFilesTest, ASavesLinesLeaveItsNoteAloneAndWholeAtAKillAtEachCall) {
  const QString child = QStringLiteral(RECORD_MOVE_FAULT_CHILD);
  EmptyFolders();
  const QString source = Pages(Dir("in/rec.tif"), 2, 100);
  const QString done = Pages(Dir("out/Done.TIF"), 1, 300);
  const QString stopped = Pages(Dir("out/Open.TIF"), 1, 300);
  const QString job = quillmark::SaveJobIdentity(qm);
  const QString doneMark = quillmark::NewSaveMark(job, {"1"}, "/rec.tif");
  const QString stoppedMark = quillmark::NewSaveMark(job, {"1"}, "/rec.tif");
  quillmark::SaveMark stoppedRead;
  ASSERT_TRUE(quillmark::ReadSaveMark(stoppedMark, stoppedRead));
  const quillmark::ImageAppender appender = [](const QString& pages, const QString& to) {
    platform::imaging::AppendPages(to, pages, 1, platform::imaging::PageCount(pages));
    return qint32(0);
  };
  {
    // The stopped save: noted, its marked pages in its document.
    RecordFileMove move(common::HeldFile(source), common::HeldFile(stopped), Kind::Append, appender, stoppedMark);
    move.Prepare();
    quillmark::NoteMarkedSave(qm, move);
    const QString marked = Dir("marked.tif");
    ASSERT_TRUE(QFile::copy(source, marked));
    platform::imaging::SetPageMarks(marked, stoppedMark);
    platform::imaging::AppendPages(stopped, marked, 1, 2);
  }
  const QString note = Dir("in/.~rec.tif.") + QString::number(::geteuid()) + ".qmsaves";
  RecordFileMove finished(common::HeldFile(source), common::HeldFile(done), Kind::Append, appender, doneMark);
  finished.Prepare();
  quillmark::NoteMarkedSave(qm, finished);
  const QByteArray bothNoted = testing_support::ReadAll(note);
  const QByteArray stoppedDocument = testing_support::ReadAll(stopped);
  finished.Commit();
  const auto stoppedNoted = [&] {
    return quillmark::OwnNotedSave(qm, common::HeldFile(source), quillmark::AcceptedSaveJobs(qm), stopped,
                                   stoppedRead.token)
        .has_value();
  };
  EXPECT_TRUE(stoppedNoted());
  EXPECT_EQ(Widths(done), (QStringList{"300", "100", "100"}));

  // The record's row names the document of the finished save.
  const auto recordImage = [](const QStringList&) { return std::optional<QString>("/Done.TIF"); };
  const auto named = [](const auto&) { return false; };
  const auto noLock = [](const common::HeldFile&) { return std::unique_ptr<platform::system::DocumentLock>(); };
  const QStringList args{"note-done", source, done, doneMark};
  const auto reset = [&] {
    root.Write("in/" + QFileInfo(note).fileName(), bothNoted);
    ASSERT_EQ(::chmod(QFile::encodeName(note).constData(), 0644), 0);
    root.Write("out/Open.TIF", stoppedDocument);
  };
  reset();
  const QStringList points = testing_support::FaultPoints(child, args);
  ASSERT_FALSE(points.filter(QRegularExpression("^rename ")).isEmpty()) << points.join('\n').toStdString();
  for (int at = 1; at <= points.size(); ++at) {
    SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, at, points));
    reset();
    const testing_support::FaultRun run = testing_support::RunWithFault(child, args, at, testing_support::Fault::Kill);
    ASSERT_TRUE(run.killed) << run.err.toStdString();
    EXPECT_TRUE(stoppedNoted());
    EXPECT_EQ(update_testing::Spelt(
                  quillmark::RemoveUntakenSavesOfRecord(qm, common::HeldFile(source), recordImage, noLock, named))
                  .join(' '),
              "");
    quillmark::SweepTemporaries(common::HeldFile(Dir("in")), QDateTime::currentDateTime().addSecs(1));
    EXPECT_EQ(Widths(stopped), QStringList{"300"});
    EXPECT_EQ(Widths(done), (QStringList{"300", "100", "100"}));
    QStringList files = QDir(Dir("in")).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(".qmlocks");
    EXPECT_EQ(files.join(' '), "");
  }
}

TEST_F(UpdateFilesTest, MarksOfThePreviousJobIdentitiesAreStillJudged) {
  qm.job.DbSource = "Driver={SQLite3};Database=" + Dir("docs.db");
  qm.job.DbTable = QStringLiteral("Docs");
  const QStringList jobs = quillmark::AcceptedSaveJobs(qm);
  ASSERT_EQ(jobs.size(), 3);
  ASSERT_EQ(jobs[0], quillmark::SaveJobIdentity(qm));
  QDir().mkpath(Dir("in"));
  const QString document = Pages(Dir("out/Smith.TIF"), 1, 300);
  for (const auto& [job, width] :
       {std::pair{jobs[1], 100}, std::pair{jobs[2], 150}, std::pair{QString("0123456789abcdef"), 200}}) {
    const QString page = Pages(Dir("in/page.tif"), 1, width);
    platform::imaging::SetPageMarks(page, quillmark::NewSaveMark(job, {"1"}, "/a.tif"));
    platform::imaging::AppendPages(document, page, 1, 1);
  }
  ASSERT_EQ(Widths(document), (QStringList{"300", "100", "150", "200"}));
  quillmark::RemoveUntakenSaves(qm, common::HeldFile(document),
                                [](const QStringList&) { return std::optional<QString>("/a.tif"); });
  EXPECT_EQ(Widths(document), (QStringList{"300", "200"}));
}

// Earlier versions named every server of this machine one host: every
// socket folder and all of 127/8 with "localhost", then every TCP name of
// the machine; and they took a port left to PGPORT for 5432. A mark of
// those forms may be another server's: the pages stay, and the document is
// named where they look untaken.
TEST_F(UpdateFilesTest, MarksOfAnEarlierFormThatMergedLocalServersAreNamedNotTakenBack) {
  QFile machineId("/etc/machine-id");
  if (!machineId.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /etc/machine-id here";
  const QString machine = QString::fromLatin1(machineId.readAll()).trimmed();
  // The identities as those versions wrote them.
  const auto hash = [](const QString& lines) {
    return QString::fromLatin1(
        QCryptographicHash::hash((lines + "\ndocs").toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
  };
  const QString account = QString::number(::geteuid());
  qm.job.DbTable = QStringLiteral("Docs");
  struct Row {
    const char* name;
    QString source;
    QString earlier;  // an earlier form's lines for it
  };
  const std::vector<Row> rows = {
      {"a socket folder, one host before", "Driver={PostgreSQL Unicode};Servername=/run/postgresql;Database=docs",
       "kind=postgresql\nhost=this-machine:5432\ndatabase=docs\nmachine=" + machine},
      {"localhost, one host before", "Driver={PostgreSQL Unicode};Server=localhost;Database=docs",
       "kind=postgresql\nhost=this-machine:5432\ndatabase=docs\nmachine=" + machine},
      {"127.0.0.2, one host before", "Driver={PostgreSQL Unicode};Server=127.0.0.2;Database=docs",
       "kind=postgresql\nhost=this-machine:5432\ndatabase=docs\nmachine=" + machine},
      {"localhost, with the account before that", "Driver={PostgreSQL Unicode};Server=localhost;Database=docs",
       "kind=postgresql\nhost=localhost:5432\ndatabase=docs\nmachine=" + machine + "\naccount=" + account},
      // The form before this one: every TCP name of this machine one host,
      // the port a source left to PGPORT taken for 5432.
      {"127.0.0.1, one TCP host before", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;Database=docs",
       "kind=postgresql\nhost=this-machine-tcp:5432\ndatabase=docs\nmachine=" + machine},
      {"::1, one TCP host before", "Driver={PostgreSQL Unicode};Server=::1;Database=docs",
       "kind=postgresql\nhost=this-machine-tcp:5432\ndatabase=docs\nmachine=" + machine},
      {"a server's port left to PGPORT, 5432 before", "Driver={PostgreSQL Unicode};Server=dbhost.example;Database=docs",
       "kind=postgresql\nhost=dbhost.example:5432\ndatabase=docs"},
      {"a server by a name whose final dot was dropped before",
       "Driver={PostgreSQL Unicode};Server=dbhost.example.;Port=5433;Database=docs",
       "kind=postgresql\nhost=dbhost.example:5433\ndatabase=docs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qm.job.DbSource = row.source;
    EmptyFolders();
    Pages(Dir("in/a.tif"), 1, 100);
    const QString document = Pages(Dir("out/Smith.TIF"), 1, 300);
    const QString page = Pages(Dir("in/page.tif"), 1, 200);
    platform::imaging::SetPageMarks(page, quillmark::NewSaveMark(hash(row.earlier), {"1"}, "/a.tif"));
    platform::imaging::AppendPages(document, page, 1, 1);
    ASSERT_EQ(Widths(document), (QStringList{"300", "200"}));
    const QStringList named = update_testing::Spelt(quillmark::RemoveUntakenSaves(
        qm, common::HeldFile(document), [](const QStringList&) { return std::optional<QString>("/b.tif"); }));
    EXPECT_EQ(Widths(document), (QStringList{"300", "200"}));
    EXPECT_EQ(named, QStringList{document});
  }
}

// Every regular file under the test's folders with its bytes (links
// themselves are not followed): what a repair may not change.
std::map<QString, QByteArray> FilesAndBytes(const QString& root) {
  std::map<QString, QByteArray> files;
  for (QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
    const QFileInfo info(it.next());
    if (info.isSymLink()) continue;
    files[info.absoluteFilePath()] = testing_support::ReadAll(info.absoluteFilePath());
  }
  return files;
}

// Crafted lock files: the journal of a stopped save lies in a shared folder
// that others can write. Whatever it names (through a link in the output
// folder, another station's document, a source that is not the record's
// file, asides that are not the program's own), nothing outside the target
// being saved and its own asides changes.
TEST_F(UpdateFilesTest, ACraftedLockJournalChangesNothingButTheTargetsOwnFiles) {
  const QString in = Dir("in");
  const QString out = Dir("out");
  const QString elsewhere = Dir("elsewhere");
  const QString target = out + "/Smith.TIF";
  const QString jones = out + "/Jones.TIF";
  const QString keep = elsewhere + "/keep.tif";
  const QString aside = out + "/.~Jones.AbCdEf.TIF";
  struct Case {
    const char* name;
    QString journal;
    QStringList records;  // the image column's texts
  };
  // A journal as a save writes it: the old file, one placement (target and
  // aside) and the image column's text.
  const auto journal = [](const QString& source, const QString& placed, const QString& image) {
    return "source=" + source + "\nplacement=" + placed + "\nimage=" + image + "\n";
  };
  const QString a = in + "/a.tif";
  const QString throughLink = out + "/link/keep.tif";
  const std::vector<Case> cases = {
      {"placement through a link in the output folder", journal(a, throughLink + "|", "/a.tif"), {"/a.tif"}},
      {"aside put back through a link", journal(a, throughLink + "|" + aside, "/a.tif"), {"/a.tif"}},
      {"old file through a link", journal(throughLink, target + "|", "/link/keep.tif"), {"/Smith.TIF"}},
      {"old file outside the job", journal(keep, target + "|", keep), {"/Smith.TIF"}},
      {"another station's document as the placement", journal(a, jones + "|", "/a.tif"), {"/a.tif", "/Jones.TIF"}},
      {"another station's document replaced from a planted aside",
       journal(a, jones + "|" + aside, "/a.tif"),
       {"/a.tif"}},
      {"another station's document as the old file, named by its full path",
       journal(jones, target + "|", "/Jones.TIF"),
       {"/Smith.TIF", jones}},
      {"another station's document as the old file, record still named",
       journal(jones, target + "|", "/Jones.TIF"),
       {"/Smith.TIF", "/Jones.TIF"}},
      {"a source that is not the image's file", journal(jones, target + "|", "/a.tif"), {"/Smith.TIF"}},
      {"another station's document as the aside", journal(a, target + "|" + jones, "/a.tif"), {"/a.tif"}},
      {"the target's side file from another folder", journal(a, out + "/sub/Smith.TXT|", "/a.tif"), {"/a.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(out + "/link");
    for (const QString& folder : {in, out, elsewhere}) QDir(folder).removeRecursively();
    for (const QString& folder : {in, out, elsewhere, out + "/sub"}) QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(elsewhere, out + "/link"));
    root.Write("elsewhere/keep.tif", "kept elsewhere");
    root.Write("in/a.tif", "the record's pages");
    root.Write("out/Smith.TIF", "the document being saved");
    root.Write("out/Jones.TIF", "another station's document");
    root.Write("out/Jones.TXT", "its text");
    root.Write("out/sub/Smith.TXT", "another folder's text");
    root.Write("out/.~Jones.AbCdEf.TIF", "planted");
    const auto before = FilesAndBytes(root.path());
    quillmark::RepairInterruptedSave(qm, target, c.journal.toUtf8(),
                                     [&c](const QString& text) { return c.records.contains(text); });
    EXPECT_EQ(FilesAndBytes(root.path()), before);
  }
}

// The device and inode of a file, as a save's record keeps them.
QString PlacedAs(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return QString::number(quint64(info.st_dev)) + ":" + QString::number(quint64(info.st_ino));
}

// What a stopped save of the target really left is still finished or undone,
// by the save's own evidence: the file it placed (its device and inode) for
// a file whose pages carry no mark; never by what the bytes look like, and a
// copy kept aside goes back only over the very file the save placed.
TEST_F(UpdateFilesTest, TheTargetsOwnLockJournalIsStillFinishedOrUndone) {
  const QString in = Dir("in");
  const QString out = Dir("out");
  const QString target = out + "/Smith.TIF";
  const QString aside = out + "/.~Smith.kept.Q1w2E3.TIF";
  // Files whose pages carry no mark: judged by the file placed alone.
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/a.tif");
  const auto journal = [&](const QString& kind, const QString& kept) {
    return "source=" + in + "/a.tif\nkind=" + kind + "\nmark=" + mark + "\nplacement=" + target + "|" + kept + "|" +
           PlacedAs(target) + "\nimage=/a.tif\n";
  };
  QDir().mkpath(in);
  // A Replace undone: the record still names its old file, the name holds
  // the file the save placed.
  root.Write("in/a.tif", "pages");
  root.Write("out/Smith.TIF", "pages");
  root.Write("out/.~Smith.kept.Q1w2E3.TIF", "before");
  quillmark::RepairInterruptedSave(qm, target, journal("Replace", aside).toUtf8(),
                                   [](const QString& text) { return text == "/a.tif"; });
  EXPECT_EQ(testing_support::ReadAll(target), "before");
  EXPECT_EQ(testing_support::ReadAll(in + "/a.tif"), "pages");
  EXPECT_FALSE(QFile::exists(aside));
  // The same, the name written since by another station: nothing is put
  // back over it, and the replaced document stays beside, named.
  root.Write("out/Smith.TIF", "pages");
  root.Write("out/.~Smith.kept.Q1w2E3.TIF", "before");
  const QByteArray stale = journal("Replace", aside).toUtf8();
  // (made before the placed file goes, so it cannot take its inode)
  ASSERT_EQ(::rename(QFile::encodeName(root.Write("out/new", "another station's document")).constData(),
                     QFile::encodeName(target).constData()),
            0);
  QStringList left;
  quillmark::RepairInterruptedSave(
      qm, target, stale, [](const QString& text) { return text == "/a.tif"; }, {}, {}, &left);
  EXPECT_EQ(testing_support::ReadAll(target), "another station's document");
  EXPECT_EQ(testing_support::ReadAll(aside), "before");
  EXPECT_EQ(left, QStringList{aside});
  QFile::remove(aside);
  // Finished: the record names the target. The journal, of the older form
  // that named no identity, was written after the old file and the aside
  // were last changed.
  root.Write("out/Smith.TIF", "pages");
  root.Write("out/.~Smith.kept.Q1w2E3.TIF", "before");
  timespec written{};
  ::clock_gettime(CLOCK_REALTIME, &written);
  quillmark::RepairInterruptedSave(
      qm, target, journal("Replace", aside).toUtf8(), [](const QString& text) { return text == "/Smith.TIF"; }, {}, {},
      nullptr, qint64(written.tv_sec) * 1000000000 + written.tv_nsec);
  EXPECT_EQ(testing_support::ReadAll(target), "pages");
  EXPECT_FALSE(QFile::exists(in + "/a.tif"));
  EXPECT_FALSE(QFile::exists(aside));
  // A move undone: the file the save placed goes; a file of the same bytes
  // that another station put there since stays.
  root.Write("in/a.tif", "pages");
  root.Write("out/Smith.TIF", "pages");
  quillmark::RepairInterruptedSave(qm, target, journal("Move", {}).toUtf8(),
                                   [](const QString& text) { return text == "/a.tif"; });
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_EQ(testing_support::ReadAll(in + "/a.tif"), "pages");
  root.Write("out/Smith.TIF", "pages");
  const QByteArray moved = journal("Move", {}).toUtf8();
  ASSERT_EQ(::rename(QFile::encodeName(root.Write("out/new", "pages")).constData(), QFile::encodeName(target).constData()),
            0);
  quillmark::RepairInterruptedSave(qm, target, moved, [](const QString& text) { return text == "/a.tif"; });
  EXPECT_EQ(testing_support::ReadAll(target), "pages");
}

// A save while the batch holds its output folder: the note beside the
// record's file names the document as the job does. The folder is then
// renamed away and another put at its name; what this account's note says
// of the save is still found for the document held, under another spelling
// of its name too, and never looked for in the folder now at the name.
TEST_F(UpdateFilesTest, ASavesNoteIsMatchedInTheFolderTheBatchHolds) {
  const QString source = Pages(Dir("in/rec.tif"), 2, 100);
  const QString target = Pages(Dir("out/Smith.TIF"), 1, 300);
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  auto fd = std::make_shared<common::UniqueFd>(
      ::open(QFile::encodeName(Dir("out")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(fd->get(), 0);
  qm.batch.JobFoldersHeld = {{Dir("out"), fd}};
  RecordFileMove move(qm.Held(source), qm.Held(target), Kind::Replace, {}, mark);
  move.NameAsTheJobDoes(qm.HeldNaming());
  move.Prepare();
  EXPECT_EQ(move.targetNamed(), target);
  quillmark::NoteMarkedSave(qm, move);
  const QByteArray note = testing_support::ReadAll(Dir("in/.~rec.tif.") + QString::number(::geteuid()) + ".qmsaves");
  EXPECT_TRUE(note.contains(target.toUtf8())) << note.toStdString();
  EXPECT_FALSE(note.contains("/proc/self/fd/")) << note.toStdString();
  for (const QString& line : move.Journal()) EXPECT_FALSE(line.contains("/proc/self/fd/")) << line.toStdString();

  ASSERT_TRUE(QDir().rename(Dir("out"), Dir("out.moved")));
  ASSERT_TRUE(QDir().mkpath(Dir("out")));
  quillmark::SaveMark read;
  ASSERT_TRUE(quillmark::ReadSaveMark(mark, read));
  const QStringList jobs = quillmark::AcceptedSaveJobs(qm);
  for (const QString& spelt : {target, Dir("out") + "//Smith.TIF", Dir("out") + "/./Smith.TIF"}) {
    SCOPED_TRACE(spelt.toStdString());
    const std::optional<quillmark::NotedSave> noted =
        quillmark::OwnNotedSave(qm, common::HeldFile(source), jobs, spelt, read.token);
    ASSERT_TRUE(noted.has_value());
    EXPECT_EQ(noted->documentPlaced, move.noted().documentPlaced);
  }
  qm.batch.JobFoldersHeld.clear();
}

// A Replace's note beside the record's file, as stations of the earlier
// version read it: every line of the form they take (a line of another form
// makes them reject the whole note), the save's line holding identities of
// the five fields they parse; the whole identities ride on a line they pass
// by, and this version's stations of the account read them back.
TEST_F(UpdateFilesTest, ASavesNoteStaysReadableByStationsOfTheEarlierVersion) {
  const QString source = Pages(Dir("in/rec.tif"), 2, 100);
  root.Write("in/rec.TXT", "text of the record\n");
  const QString target = Pages(Dir("out/Smith.TIF"), 1, 300);
  root.Write("out/Smith.TXT", "the document's own text\n");
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  RecordFileMove move(common::HeldFile(source), common::HeldFile(target), Kind::Replace, {}, mark);
  move.Prepare();
  quillmark::NoteMarkedSave(qm, move);
  const QString note = Dir("in/.~rec.tif.") + QString::number(::geteuid()) + ".qmsaves";
  const QStringList lines = QString::fromUtf8(testing_support::ReadAll(note)).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QRegularExpression earlier(
      "^([0-9a-f]{16} )?/[^\\t]+(\\t[0-9:]+\\t[0-9:]*(\\t[0-9A-Za-z]+(\\t[0-9:]*){3})?)?$");
  const QRegularExpression fiveFields("^([0-9]+:){4}-?[0-9]+$");
  int saves = 0;
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_TRUE(earlier.match(line).hasMatch());
    const QStringList parts = line.split('\t');
    if (!QRegularExpression("^[0-9a-f]{16} ").match(line).hasMatch()) continue;
    ++saves;
    ASSERT_EQ(parts.size(), 7);
    for (const int field : {1, 2, 4, 5, 6}) EXPECT_TRUE(fiveFields.match(parts[field]).hasMatch()) << field;
  }
  EXPECT_EQ(saves, 1);
  quillmark::SaveMark read;
  ASSERT_TRUE(quillmark::ReadSaveMark(mark, read));
  const std::optional<quillmark::NotedSave> noted =
      quillmark::OwnNotedSave(qm, common::HeldFile(source), quillmark::AcceptedSaveJobs(qm), target, read.token);
  ASSERT_TRUE(noted.has_value());
  EXPECT_EQ(noted->keptDocument, quillmark::IdentityText(common::HeldFile(target)));
  EXPECT_EQ(noted->textFound, quillmark::IdentityText(common::HeldFile(Dir("out/Smith.TXT"))));
  EXPECT_TRUE(noted->keptDocument.contains('+'));
  EXPECT_FALSE(noted->documentPlaced.isEmpty());
}

// This account's own note is believed only while no other account may
// write it: one that every account may write (as a note an earlier version
// left under umask 000 is), or with an access-control list entry that lets
// another account write it, gives nothing of what the save kept.
TEST_F(UpdateFilesTest, AnOwnNoteOtherAccountsMayWriteIsNotBelieved) {
  const QString source = Pages(Dir("in/rec.tif"), 2, 100);
  const QString target = Pages(Dir("out/Smith.TIF"), 1, 300);
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/rec.tif");
  RecordFileMove move(common::HeldFile(source), common::HeldFile(target), Kind::Replace, {}, mark);
  move.Prepare();
  quillmark::NoteMarkedSave(qm, move);
  const QString note = Dir("in/.~rec.tif.") + QString::number(::geteuid()) + ".qmsaves";
  quillmark::SaveMark read;
  ASSERT_TRUE(quillmark::ReadSaveMark(mark, read));
  const auto noted = [&] {
    return quillmark::OwnNotedSave(qm, common::HeldFile(source), quillmark::AcceptedSaveJobs(qm), target, read.token)
        .has_value();
  };
  ASSERT_TRUE(noted());
  ASSERT_EQ(::chmod(QFile::encodeName(note).constData(), 0666), 0);
  EXPECT_FALSE(noted());
  ASSERT_EQ(::chmod(QFile::encodeName(note).constData(), 0644), 0);
  EXPECT_TRUE(noted());
  ASSERT_EQ(QProcess::execute("setfacl", {"-m", "u:nobody:rw", note}), 0);
  EXPECT_FALSE(noted());
}

// A save's note beside the record's file in an input folder that stations
// of several accounts share (open to all, sticky), written by this account
// under any umask: the note is 0644, as every station must read it and no
// other account may write it. A station of another account (here a process
// running as nobody) that starts the job reads it, and names nothing.
TEST_F(UpdateFilesTest, ASavesNoteIsReadByAStationOfAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a station as another account";
  const uid_t other = 65534;
  struct Case {
    mode_t umask;
    mode_t note;        // the mode the note gets
    bool namedByOther;  // the other account's station names it as unreadable
  };
  const std::vector<Case> cases = {
      {022, 0644, false}, {002, 0644, false}, {007, 0644, false}, {027, 0644, false}, {077, 0644, false}};
  ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("umask %1").arg(c.umask, 3, 8, QChar(u'0')).toStdString());
    for (const char* folder : {"in", "out"}) QDir(Dir(folder)).removeRecursively();
    for (const char* folder : {"in", "out"}) QDir().mkpath(Dir(folder));
    const QString source = Pages(Dir("in/a.tif"), 2, 100);
    ASSERT_EQ(::chmod(QFile::encodeName(Dir("in")).constData(), 01777), 0);
    const QString target = Pages(Dir("out/Smith.TIF"), 1, 300);
    const QString note = Dir("in/.~a.tif.") + QString::number(::geteuid()) + ".qmsaves";
    {
      const mode_t saved = ::umask(c.umask);
      RecordFileMove move(
          common::HeldFile(source), common::HeldFile(target), Kind::Append,
          [this](const QString& from, const QString& to) { return quillmark::AppendRecordImage(qm, from, to); },
          quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/a.tif"));
      move.Prepare();
      quillmark::NoteMarkedSave(qm, move);
      ::umask(saved);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(note).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.note);
    // The other account's station at job start, for the record's file.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 || ::setuid(other) != 0) ::_exit(2);
      const QStringList named = update_testing::Spelt(quillmark::RemoveUntakenSavesOfRecord(
          qm, common::HeldFile(source), [](const QStringList&) { return std::optional<QString>(); },
          [](const common::HeldFile&) { return std::unique_ptr<platform::system::DocumentLock>(); }));
      ::_exit(named == QStringList{note} ? 1 : named.isEmpty() ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.namedByOther ? 1 : 0);
    // Nothing of the other station's is left beside the record's file.
    EXPECT_EQ(QDir(Dir("in")).entryList({".~*"}, QDir::Files | QDir::Hidden), QStringList{QFileInfo(note).fileName()});
  }
}

// The move around a real record store: a revision changed by another station
// or a lost connection stops the store, and then file and record are both
// old; a stored record is followed by the removal of its old file.
class UpdateStoreTest : public UpdateFilesTest, public ::testing::WithParamInterface<data_testing::Kind> {};

TEST_P(UpdateStoreTest, FileAndRecordAreBothOldOrBothNew) {
  auto backend = data_testing::MakeBackend(GetParam());
  ASSERT_TRUE(backend);
  Connection db;
  db.Open(backend->ConnectionString());
  db.Execute(
      QStringLiteral("CREATE TABLE Docs (ID %1, ImagePath VARCHAR(200), Rev VARCHAR(20))").arg(backend->AutoKeyType()));
  enum class Fault { None, RevisionTaken, ConnectionLost };
  for (Fault fault : {Fault::None, Fault::RevisionTaken, Fault::ConnectionLost}) {
    SCOPED_TRACE(int(fault));
    if (fault == Fault::ConnectionLost && GetParam() != data_testing::Kind::PostgreSQL) continue;
    Connection station;
    station.Open(backend->ConnectionString());
    db.Execute(QStringLiteral("DELETE FROM Docs"));
    db.Insert(QStringLiteral("Docs"), {{"ImagePath", "/rec.tif"}, {"Rev", "alice"}});
    const QString source = Pages(Dir("in/rec.tif"), 2, 100);
    const QString target = Dir("out/Smith.TIF");
    QFile::remove(target);

    RecordSet record;
    record.Open(station, QStringLiteral("SELECT * FROM Docs"));
    record.SetGuardColumns({QStringLiteral("Rev")});
    if (fault == Fault::RevisionTaken) db.UpdateWhere(QStringLiteral("Docs"), {{"Rev", "bob"}}, {{"Rev", "alice"}});
    if (fault == Fault::ConnectionLost) {
      RecordSet pid;
      pid.Open(station, QStringLiteral("SELECT pg_backend_pid()"));
      db.Execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid.Value(0)});
    }
    bool stored = false;
    {
      RecordFileMove move(common::HeldFile(source), common::HeldFile(target), Kind::Move);
      move.Prepare();
      record.SetValue(QStringLiteral("ImagePath"), QStringLiteral("/Smith.TIF"));
      record.SetValue(QStringLiteral("Rev"), QStringLiteral("1"));
      // The file goes first: whatever stops the program, the record names
      // a file that holds its pages.
      move.Place();
      EXPECT_EQ(Widths(source), (QStringList{"100", "100"}));
      try {
        record.Update();
        stored = true;
        move.Finish();
      } catch (const DbError& e) {
        EXPECT_FALSE(e.description().isEmpty());
        move.Undo();
      }
    }
    EXPECT_EQ(stored, fault == Fault::None);
    const QString revision = stored ? "1" : (fault == Fault::RevisionTaken ? "bob" : "alice");
    EXPECT_EQ(ReadBack(*backend, "SELECT ImagePath || '|' || Rev FROM Docs"),
              (stored ? "/Smith.TIF|" : "/rec.tif|") + revision);
    EXPECT_EQ(Widths(stored ? target : source), (QStringList{"100", "100"}));
    EXPECT_EQ(QFile::exists(stored ? source : target), false);
    EXPECT_EQ(Leftovers(Dir("out")), QStringList{});
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateStoreTest,
                         ::testing::Values(data_testing::Kind::SQLite, data_testing::Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace

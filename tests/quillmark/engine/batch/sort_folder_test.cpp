/*
 * Checks how a folder becomes the ordered list of a batch's files: which files are listed, in what
 * order, with what side text, and which are dropped as blank pages. Each test writes files into
 * the fixture's folder, adjusts the job settings in the shared state where needed, and then calls
 * List, which fills the shared list and may delete files from the folder. Pages whose page count
 * matters are real TIFF and PDF files made with the libtiff tools, while elsewhere a few bytes of
 * any content will do.
 */
#include "quillmark/engine/batch/sort_folder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstring>

#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::TempFolder;

namespace {

// Returns void because the ASSERT macros need it. A failure leaves only this function, so the
// caller still runs on, with the test marked as failed.
void Run(const QStringList& args) {
  QProcess p;
  p.start(args.first(), args.mid(1));
  ASSERT_TRUE(p.waitForFinished(-1)) << args.join(' ').toStdString();
  ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << p.readAllStandardError().toStdString();
}

// A white 8 x 8 page as libtiff's own tools write it (CCITT G4, some 150
// bytes), and a file of `pages` such pages, as TIFF or PDF.
QString MakePages(const TempFolder& dir, const QString& name, int pages) {
  const QString pbm = dir.Write("page.pbm.tmp", QByteArray("P4\n8 8\n") + QByteArray(8, '\0'));
  const QString one = dir.file("one-page.tif.tmp");
  Run({"ppm2tiff", "-c", "g4", pbm, one});
  // tiffcp can only write TIFF, so for a PDF the pages are first joined in a work file that
  // tiff2pdf then converts.
  const QString tiff = name.endsWith(".pdf") ? dir.file("pages.tif.tmp") : dir.file(name);
  QStringList tiffcp{"tiffcp"};
  for (int i = 0; i < pages; ++i) tiffcp << one;
  Run(tiffcp << tiff);
  if (name.endsWith(".pdf")) Run({"tiff2pdf", "-o", dir.file(name), tiff});
  // This is the same folder that SortFolder is to list, so the work files are removed before it
  // runs. Removing one that was not made does nothing.
  for (const char* tmp : {"page.pbm.tmp", "one-page.tif.tmp", "pages.tif.tmp"}) QFile::remove(dir.file(tmp));
  return dir.file(name);
}

QStringList Names(const BatchFileList& list) {
  QStringList names;
  for (const auto& entry : list) names << entry[BatchFile::Name];
  return names;
}

class SortFolderTest : public ::testing::Test {
 protected:
  // The result is the index of the last entry, not a count: one file gives 0, and an empty list
  // gives -1.
  qint32 List() { return SortFolder(qm, list, common::HeldFile(folder.path()), BatchFile::Name); }
  bool Exists(const QString& name) const { return QFileInfo::exists(folder.file(name)); }
  QuillmarkState qm;
  TempFolder folder;
  BatchFileList list;
};

}  // namespace

TEST_F(SortFolderTest, NothingToListGivesMinusOne) {
  EXPECT_EQ(List(), -1);
  EXPECT_TRUE(list.empty());
  folder.Write("notes.txt", "x");
  folder.Write("photo.png", "x");
  // A folder is not listed even when its name ends like a page's.
  QDir(folder.path()).mkdir("sub.tif");
  EXPECT_EQ(List(), -1);
  EXPECT_TRUE(list.empty());
}

TEST_F(SortFolderTest, OneFixedOrderOfCaseFoldedCharacters) {
  for (const char* name : {"scan - 0010.TIF", "scan - 0009.tif", "Zeta.tif", "\xC3\xA9t\xC3\xA9.tif", "_first.tif",
                           "alpha.PDF", "Beta.jpg"}) {
    folder.Write(name, "content");
  }
  EXPECT_EQ(List(), 6);
  // The underscore (5F) sorts before the letters only if they are folded to lower case (a is 61, A
  // is 41). The accented letter (E9) comes after z because characters compare by code, not by the
  // rules of a language.
  EXPECT_EQ(Names(list), (QStringList{"_first.tif", "alpha.PDF", "Beta.jpg", "scan - 0009.tif", "scan - 0010.TIF",
                                      "Zeta.tif", "été.tif"}));
}

TEST_F(SortFolderTest, EntryElements) {
  const QString page = MakePages(folder, "a.tiff", 1);
  folder.Write("a.TXT", "side text\r\nline 2");
  folder.Write("noext", "plain");
  EXPECT_EQ(List(), 1);
  const BatchFileEntry& tiff = list[0];
  EXPECT_EQ(tiff[BatchFile::Name], "a.tiff");
  // The ending .tiff is entered as TIF, the spelling that job type lists use.
  EXPECT_EQ(tiff[BatchFile::Extension], "TIF");
  EXPECT_EQ(tiff[BatchFile::TypeName], "TIFF image");
  EXPECT_EQ(tiff[BatchFile::Size], QString::number(QFileInfo(page).size()));
  EXPECT_EQ(tiff[BatchFile::Modified], GeneralDateText(QFileInfo(page).lastModified()));
  EXPECT_FALSE(tiff[BatchFile::Modified].isEmpty());
  EXPECT_EQ(tiff[BatchFile::SideText], "side text\r\nline 2");
  EXPECT_EQ(tiff[BatchFile::Mark], "0");
  // No extension: listed, because an empty extension passes the type list,
  // and without side text.
  EXPECT_EQ(list[1][BatchFile::Name], "noext");
  EXPECT_EQ(list[1][BatchFile::Extension], "");
  EXPECT_EQ(list[1][BatchFile::SideText], "");
}

TEST_F(SortFolderTest, SideFilesWhateverTheirCase) {
  folder.Write("a.tif", "page");
  folder.Write("a.txt", "lower");
  folder.Write("b.tif", "page");
  folder.Write("b.txt", "lower");
  // When both spellings exist, the upper-case ending wins. The files for c show that this holds
  // even if the upper-case one is empty.
  folder.Write("b.TXT", "upper");
  folder.Write("c.tif", "page");
  folder.Write("c.TXT", "");
  folder.Write("c.txt", "other");
  EXPECT_EQ(List(), 2);
  EXPECT_EQ(list[0][BatchFile::SideText], "lower");
  EXPECT_EQ(list[1][BatchFile::SideText], "upper");
  EXPECT_EQ(list[2][BatchFile::SideText], "");  // empty, never another file's text
}

// A job that takes text files takes a text alone; a file's side text goes
// with that file and is no file of the batch itself.
TEST_F(SortFolderTest, SideTextsAreNoFilesOfTheirOwn) {
  qm.job.FileTypesToProcess = QStringLiteral("TIF,PDF,TXT");
  folder.Write("a.tif", "page");
  folder.Write("a.TXT", "its text");
  folder.Write("b - 0001.TIF", "page");
  folder.Write("b - 0001.txt", "page text");
  folder.Write("c.pdf", "document");
  folder.Write("c.txt", "its text");
  folder.Write("notes.TXT", "a text alone");
  EXPECT_EQ(List(), 3);
  EXPECT_EQ(Names(list), (QStringList{"a.tif", "b - 0001.TIF", "c.pdf", "notes.TXT"}));
  EXPECT_EQ(list[0][BatchFile::SideText], "its text");
  EXPECT_EQ(list[1][BatchFile::SideText], "page text");
}

TEST_F(SortFolderTest, EmptyFilesAreBlankPagesByDefault) {
  folder.Write("blank.tif", "");
  folder.Write("blank.pdf", "");
  folder.Write("page.tif", "x");
  const QString readOnly = folder.Write("locked.tif", "");
  // A read-only file is still dropped: removing a name needs write access to the folder, not to
  // the file.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
  EXPECT_EQ(List(), 0);
  EXPECT_EQ(Names(list), QStringList{"page.tif"});
  EXPECT_FALSE(Exists("blank.tif"));
  EXPECT_FALSE(Exists("locked.tif"));
  EXPECT_TRUE(Exists("blank.pdf"));  // not a TIFF: left alone, unlisted
}

TEST_F(SortFolderTest, BlankPagesKeptWhenTheJobNeedsThem) {
  const auto setups = std::vector<std::function<void(JobSettings&)>>{
      [](JobSettings& j) { j.KeepOriginals = true; },
      [](JobSettings& j) { j.AutonumberIncrement = 1; },
      [](JobSettings& j) { j.RotateOddPages = 90; },
      [](JobSettings& j) { j.RotateEvenPages = 270; },
  };
  for (size_t i = 0; i < setups.size(); ++i) {
    // A fresh state each time shows that every one of these settings is enough by itself to keep
    // blank pages. The list is not cleared here, yet holds two names after each pass, so
    // SortFolder must start it anew.
    qm = QuillmarkState();
    setups[i](qm.job);
    folder.Write("blank.tif", "");
    folder.Write("blank.pdf", "");
    EXPECT_EQ(List(), 1) << i;
    EXPECT_EQ(Names(list), (QStringList{"blank.pdf", "blank.tif"})) << i;
    EXPECT_EQ(list[0][BatchFile::Mark], "0") << i;
    // Mark 1 tells the empty TIF that was kept from an ordinary entry; the empty PDF stays at 0.
    EXPECT_EQ(list[1][BatchFile::Mark], "1") << i;
    EXPECT_TRUE(Exists("blank.tif")) << i;
  }
}

TEST_F(SortFolderTest, SizeLimitDropsSinglePagesOnly) {
  // A small multi-page file (in the input folder, a whole document) is
  // never taken for a blank page.
  qm.job.BlankPageMaxBytes = 100000;
  // The PDF and TIF files made here are all far below the limit, so the page count alone decides
  // which of them stay.
  MakePages(folder, "single.pdf", 1);
  MakePages(folder, "double.pdf", 2);
  MakePages(folder, "single.tif", 1);
  MakePages(folder, "triple.tif", 3);
  // One byte over the limit, so it stays in the list.
  folder.Write("big.jpg", QByteArray(100001, 'x'));
  EXPECT_EQ(List(), 2);
  EXPECT_EQ(Names(list), (QStringList{"big.jpg", "double.pdf", "triple.tif"}));
  EXPECT_EQ(list[1][BatchFile::Mark], "0");
  EXPECT_EQ(list[2][BatchFile::Mark], "0");
  EXPECT_TRUE(Exists("single.pdf"));
  EXPECT_FALSE(Exists("single.tif"));
  EXPECT_TRUE(Exists("triple.tif"));
}

namespace {

// A listening Unix socket at the path; closed at the end of the test.
class SocketFile {
 public:
  explicit SocketFile(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // At most all but the last byte of sun_path is copied. The address starts zeroed, so the path
    // always ends in a null.
    std::memcpy(address.sun_path, name.constData(), std::min(name.size() + 1, qsizetype(sizeof address.sun_path) - 1));
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

}  // namespace

// Only regular files are pages: opening a FIFO for its page count would
// wait for a writer that never comes.
TEST_F(SortFolderTest, ListsRegularFilesOnly) {
  qm.job.KeepOriginals = true;  // nothing is dropped as a blank page
  folder.Write("page.jpg", "x");
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("pipe.jpg")).constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("pipe.pdf")).constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("page.TXT")).constData(), 0600), 0);  // a side file
  const SocketFile socket(folder.file("socket.tif"));
  // Without this check a socket that was never made would also be absent from the list, and the
  // test would prove nothing.
  ASSERT_TRUE(socket.bound());
  ASSERT_TRUE(QFile::link(folder.file("page.jpg"), folder.file("link.jpg")));
  // A link is judged by what it leads to: the one to page.jpg is listed, the one to the FIFO is
  // not.
  ASSERT_TRUE(QFile::link(folder.file("pipe.jpg"), folder.file("link-to-pipe.jpg")));

  EXPECT_EQ(List(), 1);
  EXPECT_EQ(Names(list), (QStringList{"link.jpg", "page.jpg"}));
  // page.TXT has the name of a side file but is a FIFO, and reading it would wait just as opening
  // a page would, so the text stays empty.
  EXPECT_EQ(list[1][BatchFile::SideText], "");
}

/*
 * Checks the rules that pick how a file is shown: which surface takes it by its extension, whether
 * it opens in its own program, and which text file stands for its recognised text. The first two
 * work on names alone. OcrTextFile works on the batch state and the disk: it writes the current
 * entry's side text next to the image when no text file exists there yet, and returns that file.
 */
#include "quillmark/engine/viewer/display_rules.h"

#include <gtest/gtest.h>

#include <QFile>

#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/test_support.h"

namespace quillmark {
namespace {

// Extensions match without regard to case but as a whole: "jpg" goes to the image surface while
// "jpeg" falls to the document surface, as does a name without an extension.
TEST(DisplayRulesTest, SurfaceByType) {
  struct Case {
    const char* name;
    Surface surface;
  };
  const Case cases[] = {
      {"a.tif", Surface::Image},     {"a.tiff", Surface::Image},    {"a.TIF", Surface::Image},
      {"a.jpg", Surface::Image},     {"a.jpeg", Surface::Document}, {"a.gif", Surface::Image},
      {"a.bmp", Surface::Image},     {"a.pdf", Surface::Pdf},       {"a.PDF", Surface::Pdf},
      {"a.docx", Surface::Document}, {"a.htm", Surface::Document},  {"noextension", Surface::Document},
  };
  for (const Case& c : cases) EXPECT_EQ(SurfaceFor(QString::fromLatin1(c.name)), c.surface) << c.name;
  EXPECT_TRUE(DocumentSurfaceHides(QStringLiteral("a.html")));
  EXPECT_TRUE(DocumentSurfaceHides(QStringLiteral("a.XML")));
  EXPECT_FALSE(DocumentSurfaceHides(QStringLiteral("a.docx")));
}

// An entry also covers longer forms of its type, so XLS takes "xlsx". Without a bar no type
// qualifies, even though DOC is in the list.
TEST(DisplayRulesTest, OwnProgramOnlyForTypesAfterTheBar) {
  EXPECT_TRUE(OpensInOwnProgram(QStringLiteral("TIF,PDF|DOC,XLS"), QStringLiteral("/b/a.doc")));
  EXPECT_TRUE(OpensInOwnProgram(QStringLiteral("TIF,PDF|DOC,XLS"), QStringLiteral("/b/a.xlsx")));
  EXPECT_FALSE(OpensInOwnProgram(QStringLiteral("TIF,PDF|DOC,XLS"), QStringLiteral("/b/a.pdf")));
  EXPECT_FALSE(OpensInOwnProgram(QStringLiteral("TIF,PDF,DOC"), QStringLiteral("/b/a.doc")));
}

class OcrTextTest : public ::testing::Test {
 protected:
  OcrTextTest() {
    qm.batch.BatchFolder = dir.path();
    BatchFileEntry entry;
    entry[BatchFile::Name] = QStringLiteral("page1.tif");
    entry[BatchFile::SideText] = QStringLiteral("line one\r\nline two");
    qm.batch.BatchFiles = BatchFileList{entry};
    qm.batch.CurrentFileIndex = 0;
    qm.batch.LastFileIndex = 0;
    // Must name the same file as the batch entry at CurrentFileIndex; otherwise OcrTextFile has no
    // side text to give.
    qm.batch.CurrentFile = qm.Held(dir.file(QStringLiteral("page1.tif")));
  }
  testing_support::TempFolder dir;
  QuillmarkState qm;
};

// The comparison is byte by byte, so an added final line break would fail it, as would a change to
// the CRLF inside.
TEST_F(OcrTextTest, WritesTheSideTextOnceWithoutALineBreak) {
  const auto file = OcrTextFile(qm);
  ASSERT_TRUE(file);
  EXPECT_EQ(qm.AsNamed(*file), dir.file(QStringLiteral("page1.TXT")));
  EXPECT_EQ(testing_support::ReadAll(file->ToOpen()), QByteArray("line one\r\nline two"));
  // An existing text file is opened as it is.
  dir.Write(QStringLiteral("page1.TXT"), "edited");
  EXPECT_EQ(OcrTextFile(qm), file);
  EXPECT_EQ(testing_support::ReadAll(file->ToOpen()), QByteArray("edited"));
}

TEST_F(OcrTextTest, NothingWithoutSideTextOrForAnotherFile) {
  // The index still points at page1.tif with its side text, so only the differing file name can
  // hold the text back.
  qm.batch.CurrentFile = qm.Held(dir.file(QStringLiteral("browsed.tif")));  // shown through Browse
  EXPECT_FALSE(OcrTextFile(qm));
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("browsed.TXT"))));
  qm.batch.CurrentFile = qm.Held(dir.file(QStringLiteral("page1.tif")));
  (*qm.batch.BatchFiles)[0][BatchFile::SideText].clear();
  EXPECT_FALSE(OcrTextFile(qm));
  qm.batch.BatchFiles.reset();
  EXPECT_FALSE(OcrTextFile(qm));
}

}  // namespace
}  // namespace quillmark

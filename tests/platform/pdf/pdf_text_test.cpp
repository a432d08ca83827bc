/*
 * Checks the page count and the text that are read from PDFs, using pdfinfo and pdftotext as a
 * second opinion. Qt's PDF writer makes the sound files, and qpdf turns one of them into an
 * encrypted copy. The outcomes are kept apart by status: Ok with one text per page, CannotOpen for
 * files that are no PDF, and Unsupported for one that needs a password. The last two come without
 * pages.
 */
#include "platform/pdf/pdf_text.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>

#include "tests/support/test_support.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// The first argument is the program. The wait has no time limit and fails if the program could not
// be started, but the exit code is not looked at, so callers judge by the output.
QString RunTool(const QStringList& args) {
  QProcess p;
  p.start(args.first(), args.mid(1));
  EXPECT_TRUE(p.waitForFinished(-1)) << args.join(' ').toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A PDF with real text objects, one line per page, written by Qt's own PDF writer.
QString MakePdf(const testing_support::TempFolder& dir, const QStringList& lines) {
  const QString path = dir.file("pages.pdf");
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(300);
  QPainter painter(&writer);
  painter.setFont(QFont("DejaVu Sans", 14));
  for (int i = 0; i < lines.size(); ++i) {
    // The writer begins with a page open, so a new one is needed only from the second line on;
    // three lines give three pages.
    if (i > 0) writer.newPage();
    // At 300 dpi this is one inch in and an inch and a third down.
    painter.drawText(300, 400, lines[i]);
  }
  painter.end();
  return path;
}

// pdftotext adds line ends and a form feed after each page, which would otherwise spoil the
// comparison.
QString Squeezed(const QString& text) {
  return text.simplified();
}

TEST(PdfText, PageCountAndTextOfEachPageAgreeWithPopplerTools) {
  testing_support::TempFolder dir;
  const QStringList lines{"Invoice number 4711", "Second page text", "Third and last page"};
  const QString pdf = MakePdf(dir, lines);
  // Confirms with another tool that the input has three pages before the code under test is asked.
  ASSERT_TRUE(RunTool({"pdfinfo", pdf}).contains(QRegularExpression("Pages:\\s+3")));

  EXPECT_EQ(platform::pdf::PdfPageCount(pdf), 3);
  const platform::pdf::PdfText text = platform::pdf::ReadPdfText(pdf);
  ASSERT_EQ(text.status, platform::pdf::PdfTextStatus::Ok);
  ASSERT_EQ(text.pages.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Squeezed(text.pages[i]), lines[i]);
    // The tool counts pages from 1, the list from 0.
    const QString page = QString::number(i + 1);
    EXPECT_EQ(Squeezed(text.pages[i]), Squeezed(RunTool({"pdftotext", "-f", page, "-l", page, pdf, "-"})));
  }
}

TEST(PdfText, UnreadableFilesSayTheyCannotBeOpened) {
  testing_support::TempFolder dir;
  const QString notPdf = dir.Write("letter.pdf", "This is plain text, not a PDF.\n");
  const QString truncated = dir.Write("cut.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog");
  for (const QString& path : {notPdf, truncated, dir.file("missing.pdf"), QString()}) {
    EXPECT_EQ(platform::pdf::PdfPageCount(path), -1) << path.toStdString();
    const platform::pdf::PdfText text = platform::pdf::ReadPdfText(path);
    EXPECT_EQ(text.status, platform::pdf::PdfTextStatus::CannotOpen) << path.toStdString();
    EXPECT_TRUE(text.pages.isEmpty());
  }
}

TEST(PdfText, PasswordProtectedPdfIsUnsupported) {
  testing_support::TempFolder dir;
  const QString plain = MakePdf(dir, {"Confidential"});
  const QString locked = dir.file("locked.pdf");
  // QPDF reads objects from the plain file as they are needed, so it must live until the writer
  // has finished.
  QPDF pdf;
  pdf.processFile(QFile::encodeName(plain).constData());
  QPDFWriter writer(pdf, QFile::encodeName(locked).constData());
  writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  writer.write();
  // Shows that the file is encrypted and opens with its user password, so the status below is owed
  // to the password and not to a damaged file.
  ASSERT_TRUE(RunTool({"pdfinfo", "-upw", "user", locked}).contains(QRegularExpression("Encrypted:\\s+yes")));

  EXPECT_EQ(platform::pdf::ReadPdfText(locked).status, platform::pdf::PdfTextStatus::Unsupported);
  EXPECT_TRUE(platform::pdf::ReadPdfText(locked).pages.isEmpty());
}

}  // namespace

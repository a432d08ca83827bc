// markdown_pdf MARKDOWN PDF TITLE: lays a Markdown manual out on A4 pages
// and writes it as a PDF whose document title is TITLE. The PDF is written
// under a temporary name and renamed when complete, so a failed run never
// leaves a half-written manual in the program folder.
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>

namespace {

int Fail(const QString& what, const QString& path) {
  std::fprintf(stderr, "markdown_pdf: %s %s\n", qPrintable(what), qPrintable(path));
  return 1;
}

// Code blocks come from Markdown as lines that may not break, so a long
// command line ran off the page's edge and was cut. They break like any
// paragraph (a long path anywhere), in a smaller fixed-width face, so
// every character of a command stays on the page.
void WrapCodeBlocks(QTextDocument& document) {
  QTextOption wrapping = document.defaultTextOption();
  wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(wrapping);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (!block.blockFormat().nonBreakableLines()) continue;
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setNonBreakableLines(false);
    cursor.setBlockFormat(format);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat code;
    code.setFontPointSize(8.5);
    cursor.mergeCharFormat(code);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // Only fonts are needed, never a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Outside a desktop session there is no runtime folder, and Qt would warn
  // on every build that it falls back to a shared one.
  const QTemporaryDir runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: markdown_pdf MARKDOWN PDF TITLE\n");
    return 2;
  }
  QFile source(args[1]);
  if (!source.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("cannot read"), args[1]);
  QTextDocument document;
  QFont body(QStringLiteral("DejaVu Sans"));
  body.setPointSizeF(10);
  document.setDefaultFont(body);
  document.setMarkdown(QString::fromUtf8(source.readAll()));
  // Any letter spacing turns ligatures off, so "fl" in "Proofloom" stays two
  // letters for whoever searches or copies the text.
  QTextCursor everything(&document);
  everything.select(QTextCursor::Document);
  QTextCharFormat spaced;
  spaced.setFontLetterSpacingType(QFont::AbsoluteSpacing);
  spaced.setFontLetterSpacing(0.2);
  everything.mergeCharFormat(spaced);
  WrapCodeBlocks(document);

  QSaveFile target(args[2]);
  if (!target.open(QIODevice::WriteOnly)) return Fail(QStringLiteral("cannot write"), args[2]);
  {
    QPdfWriter pdf(&target);
    pdf.setTitle(args[3]);
    pdf.setCreator(QStringLiteral("markdown_pdf"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                  QPageLayout::Millimeter));
    document.print(&pdf);
  }
  if (!target.commit()) return Fail(QStringLiteral("cannot write"), args[2]);
  return 0;
}

// markdown_pdf MARKDOWN PDF TITLE: lays a Markdown manual out on A4 pages
// and writes it as a PDF whose document title is TITLE. The PDF is written
// under a temporary name and renamed when complete, so a failed run never
// leaves a half-written manual in the program folder.
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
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

// The words of a command line: split at blanks outside quotes, so a quoted
// argument with blanks stays one word.
QStringList Arguments(const QString& line) {
  QStringList words;
  QString word;
  QChar quote;
  for (const QChar c : line) {
    if (quote.isNull() && c == QLatin1Char(' ')) {
      if (!word.isEmpty()) words << word;
      word.clear();
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      if (quote.isNull())
        quote = c;
      else if (quote == c)
        quote = QChar();
    }
    word += c;
  }
  if (!word.isEmpty()) words << word;
  return words;
}

// A code line as lines no wider than `width`, broken only between arguments;
// every line but the last ends in " \\", so the whole pastes into a shell as
// one command, and the lines after the first are indented.
QStringList BrokenCommand(const QString& line, const QFontMetricsF& metrics, qreal width) {
  if (metrics.horizontalAdvance(line) <= width) return {line};
  const qsizetype indent = line.size() - QString(line).remove(QRegularExpression("^ +")).size();
  const QString more = QString(indent + 4, QLatin1Char(' '));
  QStringList lines;
  QString current = QString(indent, QLatin1Char(' '));
  bool empty = true;
  for (const QString& word : Arguments(line)) {
    const QString longer = empty ? current + word : current + QLatin1Char(' ') + word;
    if (!empty && metrics.horizontalAdvance(longer + QStringLiteral(" \\")) > width) {
      lines << current + QStringLiteral(" \\");
      current = more + word;
    } else {
      current = longer;
    }
    empty = false;
  }
  lines << current;
  // The last line has no mark: it may be as wide as the page.
  if (lines.size() > 1 && metrics.horizontalAdvance(lines[lines.size() - 2].chopped(2) + QLatin1Char(' ') +
                                                    lines.last().trimmed()) <= width) {
    lines[lines.size() - 2] = lines[lines.size() - 2].chopped(2) + QLatin1Char(' ') + lines.last().trimmed();
    lines.removeLast();
  }
  return lines;
}

// Code blocks come from Markdown as lines that may not break, so a long
// command line ran off the page's edge and was cut; broken anywhere, a
// pasted command broke inside an argument. They are set in a smaller
// fixed-width face and a line wider than `width` (of `device`, whose pixels
// are `scale` of the document's own) is broken
// between its arguments with a trailing " \\". A single argument wider than
// the page still wraps, so no character is ever cut.
void BreakCodeBlocks(QTextDocument& document, QPaintDevice* device, qreal width, qreal scale) {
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
    const QTextCharFormat merged = cursor.charFormat();
    const qreal room =
        width - scale * (format.leftMargin() + format.rightMargin() + format.indent() * document.indentWidth());
    const QStringList lines = BrokenCommand(block.text(), QFontMetricsF(merged.font(), device), room);
    if (lines.size() > 1) cursor.insertText(lines.join(QChar::LineSeparator), merged);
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

  QSaveFile target(args[2]);
  if (!target.open(QIODevice::WriteOnly)) return Fail(QStringLiteral("cannot write"), args[2]);
  {
    QPdfWriter pdf(&target);
    pdf.setTitle(args[3]);
    pdf.setCreator(QStringLiteral("markdown_pdf"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                  QPageLayout::Millimeter));
    // QTextDocument::print lays the text out on the writer 2 cm (counted at
    // the screen's resolution) inside its margins on either side; a little is
    // kept back for rounding.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenDpi = screen ? qRound(screen->logicalDotsPerInchX()) : 100;
    const qreal scale = pdf.logicalDpiX() / qreal(screenDpi);
    const qreal printMargin = int(2 / 2.54 * screenDpi) * scale;
    BreakCodeBlocks(document, &pdf, (pdf.width() - 2 * printMargin) * 0.97, scale);
    document.print(&pdf);
  }
  if (!target.commit()) return Fail(QStringLiteral("cannot write"), args[2]);
  return 0;
}

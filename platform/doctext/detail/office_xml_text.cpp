#include "platform/doctext/detail/office_xml_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>

#include "platform/doctext/detail/zip_package.h"

namespace platform::doctext::detail {
namespace {

constexpr int kMaxRepeatedCells = 1024;

// The text of a document becomes an index side file, not an archive: cells
// that repeat and parts listed again and again could otherwise expand a few
// kilobytes into gigabytes. Reading stops at this many characters and keeps
// what it has.
constexpr qsizetype kMaxDocumentChars = 16 * 1024 * 1024;

// A text that silently stops growing at kMaxDocumentChars.
class BoundedText {
 public:
  BoundedText& operator+=(QStringView text) {
    if (text_.size() < kMaxDocumentChars) text_.append(text.left(kMaxDocumentChars - text_.size()));
    return *this;
  }
  BoundedText& operator+=(QChar c) { return *this += QStringView(&c, 1); }
  BoundedText& operator+=(const QString& text) { return *this += QStringView(text); }
  bool full() const { return text_.size() >= kMaxDocumentChars; }
  bool isEmpty() const { return text_.isEmpty(); }
  void clear() { text_.clear(); }
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// Element names are compared without their prefixes: the prefixes are only
// conventions, and Strict OOXML uses other namespace addresses than
// Transitional for the same elements.
class ElementPath {
 public:
  void Push(QStringView name) { names_.push_back(name.toString()); }
  void Pop() {
    if (!names_.isEmpty()) names_.pop_back();
  }
  QString Top() const { return names_.isEmpty() ? QString() : names_.last(); }
  bool Inside(const QString& name) const { return names_.contains(name); }

 private:
  QStringList names_;
};

QString TrimTrailingTabs(const BoundedText& text) {
  QString line = text.text();
  while (line.endsWith('\t')) line.chop(1);
  return line;
}

// Text of the "t" elements, one line per "p" paragraph; `markFor` gives the
// character an opening element stands for (tab, break), or none.
template <typename MarkFor>
std::optional<QString> ParagraphText(const QByteArray& xml, MarkFor markFor) {
  QXmlStreamReader reader(xml);
  ElementPath path;
  BoundedText out;
  while (!reader.atEnd() && !out.full()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        const QStringView name = reader.name();
        if (const QChar mark = markFor(name, path); !mark.isNull()) out += mark;
        path.Push(name);
        break;
      }
      case QXmlStreamReader::EndElement:
        if (reader.name() == u"p") out += '\n';
        path.Pop();
        break;
      case QXmlStreamReader::Characters:
        if (path.Top() == "t") out += reader.text();
        break;
      default: break;
    }
  }
  if (reader.hasError()) return std::nullopt;
  return out.text();
}

// WordprocessingML: text runs, tabs and breaks inside runs, one line per paragraph.
std::optional<QString> WordprocessingText(const QByteArray& xml) {
  return ParagraphText(xml, [](QStringView name, const ElementPath& path) {
    // A tab inside pPr/tabs is a tab stop definition, not a tab character.
    if (path.Top() != "r") return QChar();
    if (name == u"tab") return QChar('\t');
    if (name == u"br" || name == u"cr") return QChar('\n');
    if (name == u"noBreakHyphen") return QChar('-');
    return QChar();
  });
}

// DrawingML text as slides hold it.
std::optional<QString> DrawingText(const QByteArray& xml) {
  return ParagraphText(xml, [](QStringView name, const ElementPath&) { return name == u"br" ? QChar('\n') : QChar(); });
}

// "xl/worksheets/sheet1.xml" for a relationship target "worksheets/sheet1.xml"
// of the part "xl/workbook.xml"; absolute targets start at the package root.
QString ResolveTarget(const QString& partFolder, const QString& target) {
  if (target.startsWith('/')) return target.mid(1);
  QStringList parts = partFolder.split('/', Qt::SkipEmptyParts);
  for (const QString& piece : target.split('/', Qt::SkipEmptyParts)) {
    if (piece == "..") {
      if (!parts.isEmpty()) parts.removeLast();
    } else if (piece != ".") {
      parts << piece;
    }
  }
  return parts.join('/');
}

// The parts a workbook or presentation lists (sheets, slides), in its own
// order, found through its relationships.
std::optional<QStringList> ListedParts(const ZipPackage& zip, const QString& mainPart, const QString& listedElement) {
  const int slash = mainPart.lastIndexOf('/');
  const QString folder = mainPart.left(slash);
  const QString relsPart = folder + "/_rels/" + mainPart.mid(slash + 1) + ".rels";
  const auto main = zip.Read(mainPart);
  const auto rels = zip.Read(relsPart);
  if (!main || !rels) return std::nullopt;

  QHash<QString, QString> targets;
  QXmlStreamReader relReader(*rels);
  while (!relReader.atEnd()) {
    if (relReader.readNext() != QXmlStreamReader::StartElement || relReader.name() != u"Relationship") continue;
    const auto attrs = relReader.attributes();
    targets.insert(attrs.value("Id").toString(), ResolveTarget(folder, attrs.value("Target").toString()));
  }
  if (relReader.hasError()) return std::nullopt;

  QStringList parts;
  QXmlStreamReader reader(*main);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != listedElement) continue;
    for (const QXmlStreamAttribute& attr : reader.attributes()) {
      if (attr.name() == u"id" && targets.contains(attr.value().toString()))
        parts << targets.value(attr.value().toString());
    }
  }
  if (reader.hasError()) return std::nullopt;
  return parts;
}

std::optional<QStringList> SharedStrings(const ZipPackage& zip) {
  QStringList strings;
  const auto xml = zip.Read("xl/sharedStrings.xml");
  if (!xml) return strings;  // a workbook of numbers only has none
  QXmlStreamReader reader(*xml);
  ElementPath path;
  QString current;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: path.Push(reader.name()); break;
      case QXmlStreamReader::EndElement:
        if (reader.name() == u"si") {
          strings << current;
          current.clear();
        }
        path.Pop();
        break;
      case QXmlStreamReader::Characters:
        // Phonetic readings (rPh) are not part of the cell's text.
        if (path.Top() == "t" && !path.Inside("rPh")) current += reader.text();
        break;
      default: break;
    }
  }
  if (reader.hasError()) return std::nullopt;
  return strings;
}

// The last column a spreadsheet can have ("XFD"); a reference beyond it is
// taken as that column rather than counted on into an overflow.
constexpr int kMaxColumn = 16384;

// Column number from a cell reference: "C7" gives 3.
int ColumnOf(const QString& ref) {
  int column = 0;
  for (const QChar c : ref) {
    const char16_t u = c.toUpper().unicode();
    if (u < 'A' || u > 'Z') break;
    column = std::min(column * 26 + (u - 'A' + 1), kMaxColumn);
  }
  return column;
}

std::optional<QString> SheetText(const QByteArray& xml, const QStringList& shared) {
  QXmlStreamReader reader(xml);
  ElementPath path;
  BoundedText out, line;
  QString cellText, cellType;
  int column = 0, lastColumn = 0;
  while (!reader.atEnd() && !out.full()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        if (reader.name() == u"row") {
          line.clear();
          lastColumn = 0;
        } else if (reader.name() == u"c") {
          cellText.clear();
          cellType = reader.attributes().value("t").toString();
          const int at = ColumnOf(reader.attributes().value("r").toString());
          column = at > 0 ? at : lastColumn + 1;
        }
        path.Push(reader.name());
        break;
      case QXmlStreamReader::EndElement:
        if (reader.name() == u"c") {
          QString value = cellText;
          if (cellType == "s") {
            bool ok = false;
            const int index = cellText.trimmed().toInt(&ok);
            value = ok && index >= 0 && index < shared.size() ? shared[index] : QString();
          }
          // Empty columns in between keep their place, so columns line up.
          for (int c = lastColumn; c < column - 1 && !line.full(); ++c) line += '\t';
          if (lastColumn > 0) line += '\t';
          line += value;
          lastColumn = column;
        } else if (reader.name() == u"row") {
          out += TrimTrailingTabs(line) + '\n';
        }
        path.Pop();
        break;
      case QXmlStreamReader::Characters:
        if (path.Inside("c") && (path.Top() == "v" || (path.Top() == "t" && !path.Inside("rPh"))))
          cellText += reader.text();
        break;
      default: break;
    }
  }
  if (reader.hasError()) return std::nullopt;
  return out.text();
}

std::optional<QString> JoinParts(const ZipPackage& zip, const QStringList& parts,
                                 const std::function<std::optional<QString>(const QByteArray&)>& textOf) {
  BoundedText joined;
  QSet<QString> read;
  for (const QString& part : parts) {
    // A part listed twice is the same text; a package listing one part
    // thousands of times must not be parsed thousands of times.
    if (read.contains(part)) continue;
    const auto xml = zip.Read(part);
    if (!xml) return std::nullopt;
    const auto text = textOf(*xml);
    if (!text) return std::nullopt;
    if (!read.isEmpty()) joined += '\n';
    read.insert(part);
    joined += *text;
    if (joined.full()) break;
  }
  return joined.text();
}

}  // namespace

std::optional<QString> DocxText(const ZipPackage& zip) {
  const auto xml = zip.Read("word/document.xml");
  if (!xml) return std::nullopt;
  return WordprocessingText(*xml);
}

std::optional<QString> XlsxText(const ZipPackage& zip) {
  const auto shared = SharedStrings(zip);
  const auto sheets = ListedParts(zip, "xl/workbook.xml", "sheet");
  if (!shared || !sheets) return std::nullopt;
  return JoinParts(zip, *sheets, [&](const QByteArray& xml) { return SheetText(xml, *shared); });
}

std::optional<QString> PptxText(const ZipPackage& zip) {
  const auto slides = ListedParts(zip, "ppt/presentation.xml", "sldId");
  if (!slides) return std::nullopt;
  return JoinParts(zip, *slides, DrawingText);
}

std::optional<QString> OpenDocumentText(const ZipPackage& zip) {
  const auto xml = zip.Read("content.xml");
  if (!xml) return std::nullopt;
  QXmlStreamReader reader(*xml);
  ElementPath path;
  BoundedText out, row, cell;
  int paragraphDepth = 0;
  int cellRepeat = 1;
  int skipDepth = 0;  // inside comments and tracked deletions
  const auto inCell = [&] { return path.Inside("table-cell") || path.Inside("covered-table-cell"); };
  const auto append = [&](QStringView text) {
    if (inCell())
      cell += text;
    else
      out += text;
  };
  while (!reader.atEnd() && !out.full()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        const QStringView name = reader.name();
        path.Push(name);
        if (skipDepth > 0 || name == u"annotation" || name == u"tracked-changes") {
          ++skipDepth;
          break;
        }
        if (name == u"p" || name == u"h") {
          if (inCell() && paragraphDepth == 0 && !cell.isEmpty()) cell += ' ';
          ++paragraphDepth;
        } else if (name == u"table-row") {
          row.clear();
        } else if (name == u"table-cell" || name == u"covered-table-cell") {
          cell.clear();
          cellRepeat = 1;
          for (const QXmlStreamAttribute& attr : reader.attributes())
            if (attr.name() == u"number-columns-repeated")
              cellRepeat = std::clamp(attr.value().toInt(), 1, kMaxRepeatedCells);
        } else if (paragraphDepth > 0 && name == u"tab") {
          append(u"\t");
        } else if (paragraphDepth > 0 && name == u"line-break") {
          append(u"\n");
        } else if (paragraphDepth > 0 && name == u"s") {
          int count = 1;
          for (const QXmlStreamAttribute& attr : reader.attributes())
            if (attr.name() == u"c") count = attr.value().toInt();
          append(QString(std::clamp(count, 1, 1000), ' '));
        }
        break;
      }
      case QXmlStreamReader::EndElement: {
        const QStringView name = reader.name();
        if (skipDepth > 0) {
          --skipDepth;
        } else if (name == u"p" || name == u"h") {
          --paragraphDepth;
          // Paragraphs inside a cell were joined by a blank above.
          if (!inCell()) out += '\n';
        } else if (name == u"table-cell" || name == u"covered-table-cell") {
          // A run of equal cells is stored once with its count; spreadsheets
          // end rows with thousands of empty ones, which the trim drops.
          for (int i = 0; i < cellRepeat && !row.full(); ++i) {
            row += cell.text();
            row += '\t';
          }
        } else if (name == u"table-row") {
          out += TrimTrailingTabs(row) + '\n';
        } else if (name == u"page") {
          out += '\n';  // the end of a presentation slide
        }
        path.Pop();
        break;
      }
      case QXmlStreamReader::Characters:
        if (skipDepth == 0 && paragraphDepth > 0) append(reader.text());
        break;
      default: break;
    }
  }
  if (reader.hasError()) return std::nullopt;
  return out.text();
}

}  // namespace platform::doctext::detail

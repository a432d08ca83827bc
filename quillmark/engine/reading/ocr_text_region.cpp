/*
 * Cuts a block out of recognised text: GetOCRTextRegion picks the lines and Columns cuts each of
 * them.
 */
#include "quillmark/engine/reading/ocr_text_region.h"

#include <QStringList>

namespace quillmark {
namespace {

QString Columns(const QString& line, qint32 startColumn, qint32 columns) {
  if (startColumn == 0 && columns == 0) return line;
  if (line.size() <= startColumn) return {};
  // Column 1 is index 0: startColumn 3 with 4 columns takes indexes 2 to 5 of a longer line.
  if (startColumn > 0) return columns > 0 ? line.mid(startColumn - 1, columns) : line.mid(startColumn - 1);
  return line.left(columns);
}

}  // namespace

QString GetOCRTextRegion(const QString& text, qint32 startColumn, qint32 startLine, qint32 columns, qint32 lines) {
  if (startColumn == 0 && startLine == 0 && columns == 0 && lines == 0) return text;
  const QStringList all = text.split(QChar('\r'));
  // Of 10 lines, startLine 3 gives 7, so the loop ends at the last.
  if (lines == 0) lines = qint32(all.size()) - startLine;
  QString result;
  for (qint32 i = std::max(startLine, 0); i < startLine + lines && i < all.size(); ++i) {
    if (!result.isEmpty()) result += QChar('\r');
    result += Columns(all[i], startColumn, columns);
  }
  return result;
}

}  // namespace quillmark

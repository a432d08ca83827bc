/*
 * Converts caption|pattern pairs to Qt's filter syntax, dropping an unpaired last part.
 */
#include "common/file_dialogs.h"

#include <QStringList>

namespace common {

QString ToQtNameFilters(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    const QString caption = parts[i];
    // A caption without "(" gets its patterns added: "Text|*.a;*.b" gives "Text (*.a *.b)".
    filters.append(caption.contains('(') ? caption : QString("%1 (%2)").arg(caption, patterns));
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace common

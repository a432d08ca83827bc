#include "ferrywing/protocols/log_sink.h"

namespace ferrywing {

QString LineSafe(const QString& text, qsizetype limit) {
  QString safe = text.left(limit);
  for (QChar& c : safe) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph) {
      c = QLatin1Char('?');
    }
  }
  return safe;
}

LogColour ColourOf(LogKind kind) {
  switch (kind) {
    case LogKind::Command: return {0, 0, 64};
    case LogKind::Reply: return {0, 64, 0};
    case LogKind::Status: break;
  }
  return {255, 0, 0};
}

}  // namespace ferrywing

/*
 * Replaces control characters in server text before it is logged, joins recorded messages, bounds
 * the memory of a session log and maps message kinds to colours.
 */
#include "ferrywing/protocols/log_sink.h"

namespace ferrywing {

QString LineSafe(const QString& text, qsizetype limit) {
  QString safe = text.left(limit);
  for (QChar& c : safe) {
    // U+2028 and U+2029 also break a line but are not control characters, so their categories are
    // tested too.
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph) {
      c = QLatin1Char('?');
    }
  }
  return safe;
}

QString RecordingLog::Text() const {
  QString all;
  for (const Entry& entry : entries) all += entry.text;
  return all;
}

void SessionTail::LogMessage(LogKind, const QString& message) {
  // Counted before the cut below, so the total never shrinks.
  written += message.size();
  text += message;
  // Cut in halves, not at each message: the text moves once per
  // kSessionTailKept characters written.
  if (text.size() > 2 * kSessionTailKept) text.remove(0, text.size() - kSessionTailKept);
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

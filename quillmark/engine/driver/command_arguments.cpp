#include "quillmark/engine/driver/command_arguments.h"

#include <QRegularExpression>

#include "common/command_line.h"

namespace quillmark {

QStringList ExpandCommandArguments(const QString& command, const QMap<QString, QString>& values) {
  QStringList keys;
  for (auto it = values.cbegin(); it != values.cend(); ++it) keys << QRegularExpression::escape(it.key());
  const QRegularExpression placeholder(keys.join('|'));
  QStringList args;
  for (const QString& word : common::SplitCommandLine(command)) {
    if (keys.isEmpty()) {
      args << word;
      continue;
    }
    QString expanded;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(word); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      expanded += word.mid(from, match.capturedStart() - from) + values.value(match.captured());
      from = match.capturedEnd();
    }
    args << expanded + word.mid(from);
  }
  return args;
}

QString OptionLikePlaceholder(const QString& command, const QMap<QString, QString>& values) {
  for (const QString& word : common::SplitCommandLine(command)) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
      if (!it.key().isEmpty() && word.startsWith(it.key()) && it.value().startsWith(u'-')) return it.key();
    }
  }
  return {};
}

}  // namespace quillmark

/*
 * Puts values into the placeholders of a configured command and finds those the started program
 * would take for options. Both jobs split the command into words first and match with one pattern
 * built from the map's keys, so the check and the expansion see the same words and placeholders.
 * The check changes nothing itself: PreBatchArguments asks OptionRefusal first and expands only
 * when the answer is empty.
 */
#include "quillmark/engine/driver/command_arguments.h"

#include <QRegularExpression>

#include "common/command_line.h"

namespace quillmark {
namespace {

// Any one placeholder of `values`, tried in the map's order, as the
// expansion finds them.
QRegularExpression PlaceholderPattern(const QMap<QString, QString>& values, QStringList& keys) {
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    if (!it.key().isEmpty()) keys << QRegularExpression::escape(it.key());
  // With no usable key this is the empty pattern, which matches at every position, so both callers
  // test `keys` before they match.
  return QRegularExpression(keys.join('|'));
}

}  // namespace

QStringList ExpandCommandArguments(const QString& command, const QMap<QString, QString>& values) {
  QStringList keys;
  const QRegularExpression placeholder = PlaceholderPattern(values, keys);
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
      // With "ann" for %USERID%, the word "-u%USERID%x" gives "-u" and "ann" here, `from` becomes
      // 10, and the "x" is added after the loop.
      expanded += word.mid(from, match.capturedStart() - from) + values.value(match.captured());
      from = match.capturedEnd();
    }
    args << expanded + word.mid(from);
  }
  return args;
}

QString OptionLikePlaceholder(const QString& command, const QMap<QString, QString>& values) {
  QStringList keys;
  const QRegularExpression placeholder = PlaceholderPattern(values, keys);
  if (keys.isEmpty()) return {};
  for (const QString& word : common::SplitCommandLine(command)) {
    // Placeholders that become nothing leave the start of the argument to
    // the next one: "%PASSWORD%%USERID%" begins with the user ID.
    for (qsizetype at = 0;;) {
      // Matches only exactly at `at`, so literal text ends the loop: "-u%USERID%" is not reported,
      // as its "-" is the command's own.
      const QRegularExpressionMatch match =
          placeholder.match(word, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
      if (!match.hasMatch()) break;
      const QString value = values.value(match.captured());
      if (value.startsWith(u'-')) return match.captured();
      if (!value.isEmpty()) break;
      at = match.capturedEnd();
    }
  }
  return {};
}

QString OptionRefusal(const QString& what, const QString& command, const QMap<QString, QString>& values) {
  const QString option = OptionLikePlaceholder(command, values);
  if (option.isEmpty()) return {};
  return QStringLiteral(
             "The %1 command was not started: the value \"%2\" of %3 begins with \"-\" "
             "and would be read as an option of %4.")
      .arg(what, values.value(option), option, common::SplitCommandLine(command).value(0));
}

}  // namespace quillmark

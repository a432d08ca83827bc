/*
 * Turns command lines into argument lists under several rules. The splitters for the program's own
 * arguments keep element 0 as a placeholder, so their limits compare against one element more than
 * the arguments read; SplitCommandLine has neither placeholder nor limit.
 */
#include "common/command_line.h"

#include "common/name_bytes.h"

namespace common {

QStringList GetCommandLineArgs(int argc, const char* const* argv, int maxCount) {
  QStringList args{QString()};
  // An argument may name a file by bytes that are no text: they are kept,
  // so the file opened is the one named.
  for (int i = 1; i < argc && args.size() <= maxCount; ++i) args.append(NameFromBytes(argv[i]));
  return args;
}

namespace {

QStringList SplitAtSwitches(const QString& text, int maxCount, bool hyphens) {
  QStringList args{QString()};
  bool inArgument = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    // Only the blank or tab is dropped; the switch character after it opens the next argument. "/a
    // b /c" gives "/a b" and "/c", since the first blank is followed by a letter.
    const bool separator =
        (c == ' ' && (next == '/' || next == '\\' || (hyphens && next == '-'))) || (c == '\t' && next == '/');
    if (separator) {
      inArgument = false;
      continue;
    }
    if (!inArgument) {
      if (args.size() - 1 == maxCount) break;
      args.append(QString());
      inArgument = true;
    }
    args.last().append(c);
  }
  return args;
}

}  // namespace

QStringList SplitArgumentText(const QString& text, int maxCount) {
  return SplitAtSwitches(text, maxCount, false);
}

QStringList SplitArgumentTextAtHyphens(const QString& text, int maxCount) {
  return SplitAtSwitches(text, maxCount, true);
}

QStringList SplitQuotedArguments(const QString& text, int maxCount) {
  QStringList args{QString()};
  bool inArgument = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '"') {
      const qsizetype close = text.indexOf('"', i + 1);
      const qsizetype end = close < 0 ? text.size() : close;
      // `inArgument` stays as it was, so quoted text after a blank still joins the previous
      // argument: a "b c" gives the single argument ab c. Without a closing quote the rest of the
      // text is taken.
      args.last().append(text.mid(i + 1, end - i - 1));
      i = end;
    } else if (c == ' ' || c == '\t') {
      inArgument = false;
    } else {
      if (!inArgument) {
        if (args.size() - 1 >= maxCount) break;
        args.append(QString());
        inArgument = true;
      }
      args.last().append(c);
    }
  }
  return args;
}

QStringList SplitCommandLine(const QString& commandLine) {
  QStringList words;
  QString word;
  bool inWord = false, quoted = false;
  for (qsizetype i = 0; i < commandLine.size(); ++i) {
    const QChar c = commandLine[i];
    if (c == '"') {
      // Doubling counts only inside quotes: "a ""b""" becomes the one word a "b".
      if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
        word.append('"');
        ++i;
      } else {
        quoted = !quoted;
      }
      // Set for a quote as well, so that "" on its own yields an empty word instead of none.
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.append(word);
      word.clear();
      inWord = false;
    } else {
      word.append(c);
      inWord = true;
    }
  }
  if (inWord) words.append(word);
  return words;
}

}  // namespace common

/*
 * Turns the split argument list into a CommandLineRequest in one pass from left to right, so a
 * later argument overrides an earlier one that sets the same value. Arguments divide into
 * switches, known by the single character after the slash, and bare values, which fill field
 * positions in order. PasswordInArgument applies the same switch test to raw bytes, so both must
 * agree on what counts as the password switch.
 */
#include "quillmark/engine/startup/command_line_request.h"

namespace quillmark {

namespace {

QString Unquoted(const QString& text) {
  if (!text.startsWith(QLatin1Char('"'))) return text;
  return text.mid(1, qMax(0, text.size() - 2));
}

// The field number of a digit switch ("/12:abc" -> 12); 0 when the text up
// to the colon is not a whole number from 1 to 99.
int FieldSwitchNumber(const QString& argument) {
  const int colon = argument.indexOf(QLatin1Char(':'));
  const QString digits = argument.mid(1, colon < 0 ? -1 : colon - 1);
  bool ok = false;
  const int n = digits.toInt(&ok);
  // toInt skips surrounding spaces, so "/1 :x" would pass as field 1 without this check.
  for (const QChar c : digits)
    if (!c.isDigit() || c.unicode() > 0x7f) return 0;
  return ok && n >= 1 && n <= 99 ? n : 0;
}

}  // namespace

bool IsSwitchArgument(const QString& argument) {
  if (argument.isEmpty() || (argument[0] != QLatin1Char('/') && argument[0] != QLatin1Char('\\'))) return false;
  const int colon = argument.indexOf(QLatin1Char(':'));
  // Only the text before the colon counts: "/o:/out" is a switch, "/home/a" is not.
  const QString head = argument.mid(1, colon < 0 ? -1 : colon - 1);
  return !head.contains(QLatin1Char('/'));
}

common::ByteSpan PasswordInArgument(const QByteArray& argument) {
  // The switch's delimiters are ASCII, so they stand at the same places in
  // the bytes as in the text IsSwitchArgument reads.
  const qsizetype colon = argument.indexOf(':');
  // One letter decides, as in ReadCommandLine, so "/pw:abc" matches too; its span starts at 4 with
  // length 3.
  if (argument.size() < 2 || argument[1] != 'p' || colon < 0) return {};
  if (!IsSwitchArgument(QString::fromLatin1(argument.left(colon)))) return {};
  return {colon + 1, argument.size() - colon - 1};
}

CommandLineRequest ReadCommandLine(const QStringList& arguments, const std::function<bool(const QString&)>& fileExists,
                                   int maxFieldIndex) {
  CommandLineRequest request;
  int first = 1;
  if (arguments.size() > 1) {
    const QString candidate = Unquoted(arguments[1]);
    if (!candidate.isEmpty() && fileExists(candidate)) {
      request.jobPath = candidate;
      request.automatic = true;
      // The job path must not also fill the first field.
      first = 2;
    }
  }
  int nextBare = 0;
  const auto takeBare = [&](const QString& value) {
    if (nextBare <= maxFieldIndex && nextBare < CommandLineRequest::kFieldValues)
      request.fieldValues[static_cast<size_t>(nextBare)] = value;
    // Counts even when the value was dropped; numbered switches leave this position alone.
    ++nextBare;
  };
  for (int i = first; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!IsSwitchArgument(argument)) {
      takeBare(Unquoted(argument));
      continue;
    }
    const int colon = argument.indexOf(QLatin1Char(':'));
    const QString value = colon < 0 ? QString() : Unquoted(argument.mid(colon + 1));
    const QChar letter = argument.size() > 1 ? argument[1] : QChar();
    if (letter.isDigit() && letter.unicode() < 0x80) {
      // A number out of range, as in "/0:x", drops the value.
      if (const int n = FieldSwitchNumber(argument)) request.fieldValues[static_cast<size_t>(n - 1)] = value;
      continue;
    }
    switch (letter.unicode()) {
      case 'c':
        request.jobPath = value;
        request.automatic = true;
        break;
      // Order matters: "/m" after "/c:file" keeps the job but turns automatic off, before it has
      // no effect.
      case 'm': request.automatic = false; break;
      case 'u': request.userId = value; break;
      // A plain "/p" still sets an empty password, which keeps StartProgram from reading
      // QUILLMARK_PASSWORD.
      case 'p': request.password = value; break;
      case 'd': request.duplex = true; break;
      case 's': request.showScanSettings = true; break;
      case 'q': request.quiet = true; break;
      case 'i': request.inputFolder = value; break;
      case 'o': request.outputFolder = value; break;
      // An unknown switch without a colon still uses up a position, with an empty value.
      default: takeBare(value); break;
    }
  }
  return request;
}

}  // namespace quillmark

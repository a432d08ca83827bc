/*
 * Turns the command line into a running window or an unattended print. RunFrontleaf has the
 * arguments read first, then opens the sheet file or, when none is given, has the window build a
 * sheet from the field definitions. With "/print" it checks the text files and the page limit
 * before printing, and a failure on that path gives exit status 1. IsFieldDefinition is the shared
 * test for field arguments, so ReadCommandLine skips the same ones that the text file check looks
 * at.
 */
#include "frontleaf/windows/start_up.h"

#include <QFileInfo>
#include <cstdio>

#include "common/truth_value.h"
#include "frontleaf/windows/main_window.h"

namespace frontleaf {

namespace {

// How many parts each field type reads after its type: the name, then the
// type's own parts.
int PartsOf(int type) {
  // The count includes the type itself, because AddFieldDefinition compares it with the size of
  // the whole split list: a handwritten label needs 2 parts, type and name, and a bar code from a
  // data source needs 7, with three source parts and two flags. 0 marks a type that defines
  // nothing.
  switch (type) {
    case kLabelHandwritten:
    case kBarCodeStatic: return 2;
    case kLabelTyped:
    case kLabelPickedFromTextFile: return 3;
    case kLabelFromTextFile:
    case kBarCodeTyped:
    case kBarCodePickedFromTextFile: return 4;
    case kLabelPickedFromDataSource:
    case kBarCodeFromTextFile: return 5;
    case kLabelFromDataSource:
    case kBarCodePickedFromDataSource: return 6;
    case kBarCodeFromDataSource: return 7;
    default: return 0;
  }
}

void PrintError(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

bool ReadsTextFile(int type) {
  return type == kLabelFromTextFile || type == kLabelPickedFromTextFile || type == kBarCodePickedFromTextFile ||
         type == kBarCodeFromTextFile;
}

QString MissingTextFileMessage(const QString& field, const QString& path) {
  // The two-argument arg() fills both places in one pass, so a "%2" inside the path stays as it
  // is.
  return QStringLiteral("The text file \"%1\" of the field \"%2\" does not exist.").arg(path, field);
}

// The first field definition on the command line whose text file is not
// there, named before the sheet is built: building it would only report
// the failed reads, without the file.
QString MissingTextFileOfArguments(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (!IsFieldDefinition(arguments[i])) continue;
    const QStringList parts = arguments[i].split(QLatin1Char(','));
    bool ok = false;
    const int type = parts[0].mid(1).trimmed().toInt(&ok);
    // The size test guards parts[2], the path, and with it parts[1]; a definition that is too
    // short or has an unreadable type is passed over here.
    if (ok && ReadsTextFile(type) && parts.size() > 2 && !QFileInfo(parts[2]).isFile()) {
      return MissingTextFileMessage(parts[1], parts[2]);
    }
  }
  return {};
}

QString MissingTextFileOfSheet(const csData& sheet) {
  for (const csData::NodeList* list : {&sheet.FillIns(), &sheet.BarCodes()}) {
    for (const auto& node : *list) {
      if (ReadsTextFile(node->FieldType) && !QFileInfo(node->ExtraInfo).isFile()) {
        return MissingTextFileMessage(node->Name, node->ExtraInfo);
      }
    }
  }
  return {};
}

}  // namespace

bool IsFieldDefinition(const QString& argument) {
  return argument.contains(QLatin1Char(',')) && !QFileInfo::exists(argument);
}

bool AddFieldDefinition(csData& sheet, const QString& argument) {
  const QStringList parts = argument.split(QLatin1Char(','));
  bool ok = false;
  // The first character is dropped unchecked, so "/3,Name" gives type 3.
  const int type = parts[0].mid(1).trimmed().toInt(&ok);
  if (!ok) return false;
  const int needed = PartsOf(type);
  if (needed == 0) return true;  // types that define nothing
  if (parts.size() < needed) return false;
  const QString& name = parts[1];
  auto truth = [&](int i) { return common::ParseTruthValue(parts[i].trimmed()); };
  QString extra;
  // Both flags start as false, so a type without them passes the test after the switch; a flag
  // left empty by its text rejects the argument before the sheet is touched.
  std::optional<bool> cycle = false;
  std::optional<bool> displayName = false;
  switch (type) {
    case kLabelTyped:
    case kLabelPickedFromTextFile: extra = parts[2]; break;
    case kLabelFromTextFile:
      extra = parts[2];
      cycle = truth(3);
      break;
    // The three source parts become one string: "a,b,c" on the command line is passed on as
    // "a|b|c".
    case kLabelPickedFromDataSource: extra = parts.mid(2, 3).join(QLatin1Char('|')); break;
    case kLabelFromDataSource:
      extra = parts.mid(2, 3).join(QLatin1Char('|'));
      cycle = truth(5);
      break;
    case kBarCodeTyped:
    case kBarCodePickedFromTextFile:
      extra = parts[2];
      displayName = truth(3);
      break;
    case kBarCodeFromTextFile:
      extra = parts[2];
      cycle = truth(3);
      displayName = truth(4);
      break;
    case kBarCodePickedFromDataSource:
      extra = parts.mid(2, 3).join(QLatin1Char('|'));
      displayName = truth(5);
      break;
    case kBarCodeFromDataSource:
      extra = parts.mid(2, 3).join(QLatin1Char('|'));
      cycle = truth(5);
      displayName = truth(6);
      break;
    default: break;
  }
  if (!cycle || !displayName) return false;
  if (type < kFirstBarCodeKind) {
    // The index is that of the last node, or -1 while the list is empty.
    sheet.InsertFieldInfo(sheet.CountFillIns() - 1, type, name, QString(), extra, 1, *cycle);
  } else {
    sheet.InsertBarCodeInfo(sheet.CountBarCodes() - 1, type, name, QString(), extra, 1, *cycle, *displayName);
  }
  return true;
}

CommandLine ReadCommandLine(const QStringList& arguments) {
  CommandLine line;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (IsFieldDefinition(a)) continue;
    if (a == QStringLiteral("/hide")) {
      line.hide = true;
    } else if (a == QStringLiteral("/print")) {
      line.print = true;
    } else if (a == QStringLiteral("/title") || a.startsWith(QStringLiteral("/title:"))) {
      const qsizetype colon = a.indexOf(QLatin1Char(':'));
      // Only the first colon separates, so "/title:Fax: urgent" gives "Fax: urgent".
      line.title = colon < 0 ? a : a.mid(colon + 1);
    } else {
      line.sheetFile = a;
    }
  }
  return line;
}

std::optional<int> RunFrontleaf(FrontleafState& state, flfMain& window, const QStringList& arguments) {
  const CommandLine line = ReadCommandLine(arguments);
  if (line.hide) state.bHidden = true;
  if (!state.bHidden) window.show();

  // Stays true when there is nothing to open or build, which lets the print branch below tell an
  // absent sheet, reported there, from a failed open or build.
  bool built = true;
  if (!line.sheetFile.isEmpty()) {
    if (QFileInfo(line.sheetFile).isFile()) {
      built = window.OpenFile(line.sheetFile, QFileInfo(line.sheetFile).fileName());
      if (built) window.SetUserMode();
    } else {
      built = false;
      if (line.print) PrintError(QStringLiteral("The cover sheet file does not exist: ") + line.sheetFile);
    }
  } else if (arguments.size() - 1 >= 2) {
    if (line.print) {
      if (const QString missing = MissingTextFileOfArguments(arguments); !missing.isEmpty()) {
        PrintError(missing + QStringLiteral(" Nothing printed."));
        return 1;
      }
    }
    built = window.ReadCmd(arguments, line.title);
  }
  if (!line.print) return std::nullopt;

  if (!built || !state.sheetOpen) {
    if (built) PrintError(QStringLiteral("No cover sheet to print."));
    return 1;
  }
  // A sheet opened from a file can only be checked once it is loaded, so this looks at the nodes
  // rather than the arguments.
  if (const QString missing = MissingTextFileOfSheet(*window.Sheet()); !missing.isEmpty()) {
    PrintError(missing + QStringLiteral(" Nothing printed."));
    return 1;
  }
  if (window.Sheet()->GetMaximumCycle() == -1) {
    PrintError(QStringLiteral("Nothing printed: no field populated from a text file or data source limits the pages."));
    return 1;
  }
  if (!window.PrintAllCmdLine()) {
    // The refusal is asked for after the attempt; when it is empty, the general message below is
    // printed instead.
    if (!window.PrintRefusal().isEmpty()) {
      PrintError(window.PrintRefusal());
      return 1;
    }
    PrintError(
        QStringLiteral("Printing failed, or no printer is set up (FRONTLEAF_PRINT_TO names a PDF file to "
                       "print into)."));
    return 1;
  }
  return 0;
}

}  // namespace frontleaf

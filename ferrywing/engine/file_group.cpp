#include "ferrywing/engine/file_group.h"

#include <sys/stat.h>

#include <QFileInfo>

#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/text_file.h"
#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/file_tools.h"
#include "ferrywing/engine/index_log.h"

namespace ferrywing {
namespace {

const QString kFileTag = QStringLiteral("<file>");
const QString kDirTag = QStringLiteral("<dir>");

// The entry of a body line: after the first ">" up to the closing tag. The
// closing tag at the end of the line is preferred to the first "<", so an
// entry that holds "<" reads back whole.
QString EntryOfLine(const QString& line) {
  const qsizetype start = line.indexOf('>') + 1;
  qsizetype end = -1;
  for (const QString& closing : {QStringLiteral("</file>"), QStringLiteral("</dir>")}) {
    if (line.endsWith(closing) && line.size() - closing.size() >= start) end = line.size() - closing.size();
  }
  if (end < 0) end = line.indexOf('<', 1);
  if (end < start) {
    throw common::QmError(common::kInvalidArgument,
                          common::DescriptionOf(common::kInvalidArgument) + ": an entry line without its closing tag");
  }
  return line.mid(start, end - start);
}

}  // namespace

bool IsPatternEntry(const QString& entry) {
  return entry.contains('*') || entry.endsWith(QLatin1String(" /R")) || entry.endsWith('/') || entry.endsWith('\\');
}

bool IsFileEntry(const QString& entry) {
  struct stat info {};
  return !IsPatternEntry(entry) ||
         (::stat(common::NameBytes(entry).constData(), &info) == 0 && S_ISREG(info.st_mode));
}

void fwFileGroup::ChangeReferences(const QString& toRename, const QString& renameTo) {
  if (name == toRename) name = renameTo;
}

void fwFileGroup::SetFileGroup(const QStringList& lbFiles) {
  NameList entries;
  for (const QString& entry : lbFiles) {
    if (!entries.Contains(entry)) AddName(entries, entry);
  }
  fileList = std::move(entries);
}

void fwFileGroup::GetFileGroup(QStringList& lbFiles) const {
  lbFiles = fileList.Keys();
}

void fwFileGroup::UpdateValues() {
  if (form()) SetFileGroup(form()->selFiles);
}

void fwFileGroup::RetrieveValues() {
  if (!form()) return;
  form()->selectedFiles.clear();
  GetFileGroup(form()->selFiles);
}

bool fwFileGroup::writeSave(LineWriter& txtStream) {
  Options.WriteOptions(txtStream);
  for (const auto& entry : fileList) {
    txtStream << (IsPatternEntry(entry.item) ? kDirTag + entry.item + QStringLiteral("</dir>")
                                             : kFileTag + entry.item + QStringLiteral("</file>"));
  }
  return true;
}

bool fwFileGroup::readLoad(LineReader& txtStream) {
  Options.ReadOptions(txtStream);
  // The entries end at the first other line, the component's closing line,
  // which the project reads.
  while (!txtStream.AtEndOfStream() &&
         (txtStream.PeekLine().contains(kFileTag) || txtStream.PeekLine().contains(kDirTag))) {
    AddName(fileList, EntryOfLine(txtStream.ReadNameLine()));
  }
  RetrieveValues();
  return true;
}

bool fwFileGroup::readCmd(const QStringList& commandLine, qint16& i) {
  while (i + 1 < commandLine.size()) {
    const QString& arg = commandLine[i + 1];
    if (arg.startsWith(QLatin1String("/dir:"))) {
      QString entry = arg.mid(5);
      ++i;
      // The argument after a "/dir:" is looked at even when there is none.
      if (commandLine[NextArgument(commandLine, i)] == QLatin1String("/R")) {
        entry += QStringLiteral(" /R");
        ++i;
      }
      AddName(fileList, entry);
    } else if (arg.startsWith(QLatin1String("/file:"))) {
      AddName(fileList, arg.mid(6));
      ++i;
    } else if (arg.startsWith(QLatin1String("/idx:"))) {
      const QString value = arg.mid(5);
      Options.bLoadFilesFromIndex = true;
      const qsizetype comma = value.indexOf(',');
      if (comma >= 0) {
        Options.indexFileName = value.left(comma);
        Options.pathPrefix = value.mid(comma + 1);
        Options.bPrefixFileNames = true;
      } else {
        Options.indexFileName = value;
      }
      ++i;
    } else {
      break;
    }
  }
  RetrieveValues();
  return true;
}

std::optional<QString> fwFileGroup::PrefixedPath(const QString& prefix, const QString& path) const {
  if (prefix.isEmpty()) {
    if (!common::IsFullPath(path) || !IsExistingFile(path)) return std::nullopt;
    return path;
  }
  return JoinUnderPrefix(prefix, path);
}

void fwFileGroup::AddFilesFromIndex(const QString& filePath) {
  QString prefix;
  bool prefixChosen = false;
  FileSetEditor* editor = form();
  // The log lies in a folder other accounts may write, and its lines name
  // files to send: read only from a trusted hand, as a run reads it.
  std::vector<common::TextLine> lines;
  try {
    lines = common::DecodeTextLines(ReadTrustedIndexLog(filePath));
  } catch (const common::QmError& e) {
    app_.services.prompter().Message(e.description(), kProgramTitle, common::MsgButtons::OK,
                                     common::MsgIcon::Exclamation);
    return;
  }
  for (const common::TextLine& line : lines) {
    if (line.names.isEmpty()) continue;
    // The path names the file of its bytes.
    const QString path = DocumentPathOfLine(line.names);
    if (!common::IsFullPath(path) && !prefixChosen) {
      prefixChosen = true;
      prefix = WithoutTrailingSeparator(BrowseForFolder(
          app_.services.dialogs(),
          QStringLiteral("Please select a folder to prefix all the relative paths in the index file.")));
      if (!PrefixedPath(prefix, path)) {
        app_.services.prompter().Message(QStringLiteral("Files not found.  Add cancelled."), kProgramTitle,
                                         common::MsgButtons::OK, common::MsgIcon::Exclamation);
        return;
      }
    }
    const auto found = PrefixedPath(prefix, path);
    if (found && editor && !editor->selFiles.contains(*found, Qt::CaseInsensitive)) editor->selFiles.append(*found);
    app_.services.pump().Yield();
  }
}

void fwFileGroup::AddIdxFilesPreTransfer() {
  // The log lies in a log folder others may write: a link or a pipe there,
  // or a log from an untrusted hand, is named (the run ends with it) rather
  // than followed, waited on or believed.
  if (Options.indexFileName.isEmpty() || !common::EntryExists(Options.indexFileName)) return;
  const QByteArray bytes = ReadTrustedIndexLog(Options.indexFileName);
  // Each line alone, its path as the bytes it holds.
  for (const common::TextLine& line : common::DecodeTextLines(bytes)) {
    if (line.names.isEmpty()) continue;
    if (Options.bPrefixFileNames) Options.pathPrefix = WithoutTrailingSeparator(Options.pathPrefix);
    const auto found =
        PrefixedPath(Options.bPrefixFileNames ? Options.pathPrefix : QString(), DocumentPathOfLine(line.names));
    if (found && !HasFile(*found)) AddName(fileList, *found);
    app_.services.pump().Yield();
  }
}

}  // namespace ferrywing

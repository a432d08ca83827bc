#include "ferrywing/engine/email_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include "common/folder_identity.h"
#include "common/file_tools.h"
#include "common/text_file.h"
#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/index_log.h"

namespace ferrywing {
namespace {

// A whole number of the type's range, as a limit line or argument must be:
// 13 for a text that is no number, 6 for one out of range.
template <typename Int>
Int ToWholeNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok) throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
  const double rounded = std::nearbyint(value);
  if (rounded < std::numeric_limits<Int>::min() || rounded > std::numeric_limits<Int>::max()) {
    throw common::QmError(common::kOverflow, common::DescriptionOf(common::kOverflow));
  }
  return static_cast<Int>(rounded);
}

// A limit box: 0 when its text is no number in range.
template <typename Int>
Int NumberOrZero(const QString& text) {
  const std::optional<double> value = ReadLimitBox(text);
  if (!value) return 0;
  const double rounded = std::nearbyint(*value);
  if (rounded < std::numeric_limits<Int>::min() || rounded > std::numeric_limits<Int>::max()) return 0;
  return static_cast<Int>(rounded);
}

bool EndsWithDocumentExtension(const QString& field) {
  const QString tail = field.right(4);
  return tail == QLatin1String(".tif") || tail == QLatin1String(".TIF") || tail == QLatin1String(".pdf") ||
         tail == QLatin1String(".PDF");
}

// The text side file of a document: its name with ".txt" for its extension,
// found without regard to case; each line ends CR LF. Empty when missing.
// It lies beside the documents, in a folder others may write: it is read
// through the descriptor of the folder the document was opened in, never
// by its path (a folder swapped for a link meanwhile would put the user's
// own private text into the mail), and only through the one way in there,
// so a link planted in its place is not followed nor a pipe waited on; such
// an entry, or a text that cannot be read, throws with its reason.
QString FullTextOf(const QString& documentPath, int folderFd) {
  const QString documentName = common::GetFileNamePart(QString(documentPath).replace('\\', '/'));
  const qsizetype dot = documentName.lastIndexOf('.');
  const QString sideName = (dot >= 0 ? documentName.left(dot) : documentName) + QStringLiteral(".txt");
  // The folder's own entries, listed through its descriptor.
  const QString entry =
      common::GetFileNamePart(common::FindFileNoCase(common::DescriptorPath(folderFd), sideName));
  const QString shown = common::JoinPath(common::GetFolderPart(documentPath), entry);
  const int fd = common::OpenInSharedFolderAt(folderFd, entry, shown, O_RDONLY);
  if (fd < 0) return {};
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), shown,
                          file.errorString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), shown,
                          file.errorString());
  }
  QString text;
  for (const QString& line : common::SplitLines(common::DecodeText(bytes))) text += line + "\r\n";
  return text;
}

}  // namespace

std::optional<double> ReadLimitBox(const QString& text) {
  bool ok = false;
  const double value = QLocale().toDouble(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  return value;
}

fwEmailInfo DefaultEmailInfo() {
  fwEmailInfo info;
  info.iNumber = 1;
  info.bLimitType = true;
  info.lSize = 1024;
  return info;
}

void fwEmailTransfer::AddFileSet(const QString& name, const fwEmailInfo& info) {
  AddName(fileSets, name);
  infoFileSets.Add(name, info);
}

void fwEmailTransfer::RemoveFileSet(const QString& name) {
  fileSets.Remove(name);
  infoFileSets.Remove(name);
}

void fwEmailTransfer::UpdateValues() {
  EmailEditor* editor = form();
  if (!editor) return;
  fwEmailInfo edited;
  edited.sTo = editor->txtTo;
  edited.sCC = editor->txtCC;
  edited.sSubject = editor->txtSubject;
  edited.sBody = editor->txtBody;
  edited.bLimitType = editor->opLimitNumber;
  if (!editor->txtLimitNumber.isEmpty()) edited.iNumber = NumberOrZero<qint16>(editor->txtLimitNumber);
  if (!editor->txtLimitSize.isEmpty()) edited.lSize = NumberOrZero<qint32>(editor->txtLimitSize);

  for (const QString& fs : fileSets.Keys()) {
    if (!editor->lstCurFS.contains(fs, Qt::CaseSensitive)) RemoveFileSet(fs);
  }
  for (int k = 0; k < editor->lstCurFS.size(); ++k) {
    const QString& fs = editor->lstCurFS[k];
    if (!HasFileSet(fs)) AddFileSet(fs, DefaultEmailInfo());
    if (k == editor->selectedFS) infoFileSets.Item(fs) = edited;
  }
}

void fwEmailTransfer::RetrieveValues() {
  EmailEditor* editor = form();
  if (!editor) return;
  const QString selected = editor->selectedFS >= 0 && editor->selectedFS < editor->lstCurFS.size()
                               ? editor->lstCurFS[editor->selectedFS]
                               : QString();
  for (const QString& fs : fileSets.Keys()) {
    if (!editor->lstCurFS.contains(fs, Qt::CaseSensitive)) editor->lstCurFS.append(fs);
  }
  editor->lstCurFS.erase(std::remove_if(editor->lstCurFS.begin(), editor->lstCurFS.end(),
                                        [this](const QString& fs) { return !HasFileSet(fs); }),
                         editor->lstCurFS.end());
  editor->selectedFS = selected.isEmpty() ? -1 : int(editor->lstCurFS.indexOf(selected));
  if (editor->selectedFS < 0) return;
  const fwEmailInfo& info = infoFileSets.Item(selected);
  editor->txtTo = info.sTo;
  editor->txtCC = info.sCC;
  editor->txtSubject = info.sSubject;
  editor->txtBody = info.sBody;
  editor->opLimitNumber = info.bLimitType;
  editor->txtLimitNumber = QString::number(info.iNumber);
  editor->txtLimitSize = QString::number(info.lSize);
}

bool fwEmailTransfer::writeSave(LineWriter& txtStream) {
  Options.WriteOptions(txtStream);
  txtStream << QStringLiteral("<fs>");
  for (const auto& fs : fileSets) {
    const fwEmailInfo& info = infoFileSets.Item(fs.item);
    txtStream << fs.item << info.sTo << info.sCC << info.sSubject << TruthText(info.bLimitType)
              << QString::number(info.iNumber) << QString::number(info.lSize) << QStringLiteral("<body>");
    // Split at CR LF only, so the lines read back join into the same body.
    txtStream << info.sBody.split(QStringLiteral("\r\n"));
    txtStream << QStringLiteral("</body>");
  }
  txtStream << QStringLiteral("</fs>");
  return true;
}

bool fwEmailTransfer::readLoad(LineReader& txtStream) {
  try {
    Options.ReadOptions(txtStream);
    txtStream.ReadLine();  // "<fs>", whatever it holds
    for (QString name = txtStream.ReadLine(); !name.contains(QLatin1String("</fs>")); name = txtStream.ReadLine()) {
      fwEmailInfo info;
      info.sTo = txtStream.ReadLine();
      info.sCC = txtStream.ReadLine();
      info.sSubject = txtStream.ReadLine();
      info.bLimitType = ToTruthValue(txtStream.ReadLine());
      info.iNumber = ToWholeNumber<qint16>(txtStream.ReadLine());
      info.lSize = ToWholeNumber<qint32>(txtStream.ReadLine());
      txtStream.ReadLine();  // "<body>"
      QStringList body;
      for (QString line = txtStream.ReadLine(); !line.contains(QLatin1String("</body>")); line = txtStream.ReadLine()) {
        body.append(line);
      }
      info.sBody = body.join(QStringLiteral("\r\n"));
      AddFileSet(name, info);
    }
  } catch (const common::QmError&) {
    return false;
  }
  RetrieveValues();
  return true;
}

void fwEmailTransfer::ReadFileSetArgument(const QString& value) {
  const QStringList parts = value.split(',');
  if (parts.size() < 4) {
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange));
  }
  fwEmailInfo info = DefaultEmailInfo();
  info.sTo = parts[1];
  info.sSubject = parts[2];
  info.sBody = parts[3];
  if (parts.size() > 4) {
    const QString limit = parts.mid(4).join(',');
    const qsizetype kb = limit.indexOf(QLatin1String("kb"), 0, Qt::CaseInsensitive);
    if (kb >= 0) {
      info.bLimitType = false;
      info.lSize = ToWholeNumber<qint32>(limit.left(kb));
    } else if (!limit.isEmpty()) {
      info.iNumber = ToWholeNumber<qint16>(limit);
    }
  }
  AddFileSet(parts[0], info);
}

bool fwEmailTransfer::readCmd(const QStringList& commandLine, qint16& i) {
  const QString indexPath = commandLine[i].mid(7);
  // Whatever is there is tried, a link or a pipe included, so the run can
  // say why it was not read.
  if (!indexPath.isEmpty() && common::EntryExists(indexPath)) LoadIndexInformation(indexPath, true);
  NextArgument(commandLine, i);
  while (i + 1 < commandLine.size()) {
    const QString& arg = commandLine[i + 1];
    if (arg == QLatin1String("/nosend")) {
      Options.bSendMail = true;
    } else if (arg.startsWith(QLatin1String("/fs:"))) {
      ReadFileSetArgument(arg.mid(4));
    } else {
      break;
    }
    ++i;
  }
  RetrieveValues();
  return true;
}

void fwEmailTransfer::LoadIndexInformation(const QString& filePath, bool silent) {
  if (filePath.isEmpty()) {
    Options.bMatchNMerge = false;
    indexError_.clear();
    return;
  }
  Options.bMatchNMerge = true;
  std::vector<common::TextLine> lines;
  try {
    // The log lies in a log folder others may write, and its lines fill the
    // mails: read only from a trusted hand, as a run's "/idx:" log is.
    if (!common::EntryExists(filePath)) throw common::QmError::FromErrno(ENOENT, filePath);
    lines = common::DecodeTextLines(ReadTrustedIndexLog(filePath));
  } catch (const common::QmError& e) {
    indexError_ = e.description();
    return;
  }
  indexError_.clear();
  indexFields.Clear();
  Options.indexFileName = filePath;
  QString firstLine;
  try {
    for (const common::TextLine& line : lines) {
      if (line.text.isEmpty()) continue;
      if (firstLine.isEmpty()) firstLine = line.text;
      QStringList fields = CsvFields(line.text);
      for (qsizetype k = fields.size() - 1; k >= 0; --k) {
        if (EndsWithDocumentExtension(fields[k])) {
          pathColumn_ = qint32(k + 1);
          break;
        }
      }
      if (pathColumn_ < 1 || pathColumn_ > fields.size()) {
        throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument));
      }
      // The document's path names the file of its bytes, whatever the
      // line's other values are written in.
      fields[pathColumn_ - 1] = CsvFields(line.names).value(pathColumn_ - 1);
      // The run mails one message a document, so the first row of a document
      // is the one it uses; a repeated row must not cost the rows after it.
      if (indexFields.Contains(fields[pathColumn_ - 1])) continue;
      indexFields.Add(fields[pathColumn_ - 1], fields);
    }
  } catch (const common::QmError&) {
    return;
  }
  if (!silent) {
    app_.services.prompter().Message(QStringLiteral("Index information has been successfully loaded.\r\n\r\n"
                                                    "First line of file:\r\n\r\n") +
                                         firstLine,
                                     kProgramTitle);
  }
}

bool fwEmailTransfer::ReplaceInformation(const QString& filePath, fwEmailInfo& anEmailInfo, int folderFd) const {
  if (!Options.indexFileName.isEmpty()) {
    // Paths in the log may be written with either separator.
    const QString mailed = QString(filePath).replace('\\', '/');
    for (const QString& key : indexFields.Keys()) {
      const QStringList& row = indexFields.Item(key);
      if (pathColumn_ < 1 || pathColumn_ > row.size()) continue;
      if (!mailed.contains(QString(row[pathColumn_ - 1]).replace('\\', '/'))) continue;
      for (qsizetype k = 1; k <= row.size(); ++k) {
        const QString placeholder = '%' + QString::number(k) + '%';
        anEmailInfo.sTo.replace(placeholder, row[k - 1]);
        anEmailInfo.sSubject.replace(placeholder, row[k - 1]);
        anEmailInfo.sBody.replace(placeholder, row[k - 1]);
      }
    }
    anEmailInfo.sBody.replace(QStringLiteral("%FullText%"), FullTextOf(filePath, folderFd), Qt::CaseInsensitive);
  }
  static const QRegularExpression kLeftover(QStringLiteral("%[0-9]%"));
  return !anEmailInfo.sTo.contains(kLeftover) && !anEmailInfo.sSubject.contains(kLeftover) &&
         !anEmailInfo.sBody.contains(kLeftover);
}

void fwEmailTransfer::RemoveReferences(const QString& fsName) {
  if (HasFileSet(fsName)) RemoveFileSet(fsName);
}

void fwEmailTransfer::ChangeReferences(const QString& toRename, const QString& renameTo) {
  if (!HasFileSet(toRename)) return;
  const fwEmailInfo& old = infoFileSets.Item(toRename);
  fwEmailInfo renamed;
  renamed.sTo = old.sTo;
  renamed.sSubject = old.sSubject;
  renamed.sBody = old.sBody;
  RemoveFileSet(toRename);
  if (!HasFileSet(renameTo)) AddFileSet(renameTo, renamed);
}

}  // namespace ferrywing

#include "quillmark/engine/batch/sort_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_text.h"
#include "quillmark/engine/batch/batch_checks.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/values/code_points.h"

namespace quillmark {
namespace {

bool IsTiffExtension(const QString& extension) {
  return extension.contains(QStringLiteral("TIF"), Qt::CaseInsensitive);
}

// Settings under which blank pages must stay in the batch: the originals
// are kept, blank pages advance autonumbers, or pages are rotated by their
// position (dropping one would turn every later page).
bool MustKeepBlankPages(const QuillmarkState& qm) {
  return qm.job.KeepOriginals || qm.job.AutonumberIncrement == 1 || qm.job.RotateOddPages > 0 ||
         qm.job.RotateEvenPages > 0;
}

bool IsPdfExtension(const QString& extension) {
  return extension == QStringLiteral("PDF");
}

// Pages of the file as far as they can be told; 1 when they cannot (an
// empty file, say).
int PageCount(const QFileInfo& file, const QString& extension) {
  if (IsPdfExtension(extension)) return platform::pdf::PdfPageCount(file.filePath());
  if (!IsTiffExtension(extension)) return 1;
  try {
    return platform::imaging::PageCount(file.filePath());
  } catch (const std::exception&) {
    return 1;
  }
}

// The blank-page rule is meant for single scanned pages: a small file of
// several pages (in the input folder, a whole document) is never blank.
bool MayBeBlankPage(const QuillmarkState& qm, const QFileInfo& file, const QString& extension) {
  return file.size() <= qm.job.BlankPageMaxBytes && PageCount(file, extension) <= 1;
}

// The text side file is written "TXT" by some steps and "txt" by others:
// either counts, the upper-case one first.
QString SideText(const QFileInfo& file) {
  if (!file.fileName().contains(u'.')) return {};
  const QString sideName = common::GetFileNamePart(ChangeExtension(file.fileName(), QStringLiteral("TXT")));
  const QString sidePath = common::FindFileNoCase(file.path(), sideName);
  if (!QFileInfo(sidePath).isFile()) return {};
  try {
    // The folder may be an input folder other accounts may write: a link
    // there would bring another file's words into the batch.
    return common::DecodeText(common::ReadSharedFile(sidePath));
  } catch (const std::exception&) {
    return {};
  }
}

// The folder may be one other accounts write (an input folder): the page
// goes only while its name still holds the file looked at here, never a
// file put in its place since. A read-only page is removed all the same:
// on this system its mode does not guard its name.
void DropBlankPage(const QFileInfo& file, const QString& extension) {
  if (!IsTiffExtension(extension)) return;
  struct stat seen {};
  if (::lstat(common::NameBytes(file.filePath()).constData(), &seen) != 0 || !S_ISREG(seen.st_mode)) return;
  if (seen.st_size != file.size() || seen.st_mtim.tv_sec != file.lastModified().toSecsSinceEpoch()) return;
  common::RemoveTheFileRead(file.filePath(), common::IdentityOf(seen));
}

// Whether the entry is a regular file itself, not a link to one.
bool IsRegularEntry(const QFileInfo& file) {
  struct stat info {};
  return ::lstat(common::NameBytes(file.filePath()).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// By the name alone: the folder may be an input folder other accounts may
// write, and reading the file here, by its name, would follow a link or
// wait on a pipe put there since it was listed. Its content is read the
// one way in when it is taken.
QString TypeName(const QFileInfo& file) {
  static const QMimeDatabase mimeTypes;
  return mimeTypes.mimeTypeForFile(file, QMimeDatabase::MatchExtension).comment();
}

BatchFileEntry MakeEntry(const QFileInfo& file, const QString& extension) {
  BatchFileEntry entry;
  entry[BatchFile::Name] = file.fileName();
  entry[BatchFile::Extension] = extension;
  entry[BatchFile::TypeName] = TypeName(file);
  entry[BatchFile::Size] = QString::number(file.size());
  entry[BatchFile::Created] = GeneralDateText(file.birthTime());
  entry[BatchFile::Modified] = GeneralDateText(file.lastModified());
  entry[BatchFile::Accessed] = GeneralDateText(file.lastRead());
  entry[BatchFile::SideText] = SideText(file);
  entry[BatchFile::Mark] = QStringLiteral("0");
  return entry;
}

CodePoints SortKey(const QString& text) {
  return ToCodePoints(text.toCaseFolded());
}

// A selection sort from the end: each pass moves the greatest key of
// 0..p to p, a later entry winning only when strictly greater, so entries
// with equal keys always end in the same order.
void SortByElement(BatchFileList& list, int element) {
  std::vector<CodePoints> keys;
  keys.reserve(list.size());
  for (const auto& entry : list) keys.push_back(SortKey(entry[static_cast<size_t>(element)]));
  for (size_t p = list.size(); p-- > 1;) {
    size_t best = 0;
    for (size_t i = 1; i <= p; ++i) {
      if (keys[i] > keys[best]) best = i;
    }
    if (best != p) {
      std::swap(list[best], list[p]);
      std::swap(keys[best], keys[p]);
    }
  }
}

// Why a file found in the batch's own folder is not one of its pages, by
// the one trust test of a file the program made for itself
// (common::IsOwnFile): a link (to a file of the user's, say), not a regular
// file, a hard link (which carries its victim's owner), or a file that
// another account put there; named with its kind and owner. Empty for the
// user's own regular file.
QString NotOwnPage(const QString& path) {
  struct stat info {};
  if (::lstat(common::NameBytes(path).constData(), &info) != 0 || common::IsOwnFile(info)) return {};
  if (common::IsSharedFile(info))
    return QStringLiteral("%1 (a file of %2)").arg(path, common::AccountName(info.st_uid));
  return QStringLiteral("%1 (%2, owner %3)").arg(path, common::KindOfEntry(info), common::AccountName(info.st_uid));
}

QString NameBase(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return (dot < 0 ? name : name.left(dot)).toCaseFolded();
}

// The names of the folder's text side files: a "TXT" file beside a file of
// another type with the same name before its extension.
QSet<QString> SideTextNames(const QFileInfoList& files) {
  QSet<QString> bases;
  for (const QFileInfo& file : files)
    if (common::GetFileExtension(file.fileName()) != QStringLiteral("TXT")) bases.insert(NameBase(file.fileName()));
  QSet<QString> sides;
  for (const QFileInfo& file : files) {
    if (common::GetFileExtension(file.fileName()) == QStringLiteral("TXT") && bases.contains(NameBase(file.fileName())))
      sides.insert(file.fileName());
  }
  return sides;
}

}  // namespace

QString GeneralDateText(const QDateTime& when) {
  if (!when.isValid()) return {};
  const QLocale locale = QLocale::system();
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
  return locale.toString(when.date(), QLocale::ShortFormat) + u' ' + locale.toString(when.time(), timeFormat.trimmed());
}

qint32 SortFolder(QuillmarkState& qm, BatchFileList& list, const common::HeldFile& folder, int sortElement,
                  bool ownFilesOnly) {
  list.clear();
  QStringList leftAlone;
  // Regular files only: opening a FIFO for its page count or side text
  // waits for a writer. QDir::Files still passes a link to one.
  // In the batch's own folder pipes and devices are listed too, to be named.
  const QFileInfoList files =
      QDir(folder.ToOpen())
          .entryInfoList(QDir::Files | QDir::Hidden | (ownFilesOnly ? QDir::System : QDir::Filters()), QDir::Unsorted);
  const QSet<QString> sideTexts = SideTextNames(files);
  for (const QFileInfo& file : files) {
    if (ownFilesOnly) {
      const QString why = NotOwnPage(file.filePath());
      if (!why.isEmpty()) {
        leftAlone << why;
        continue;
      }
    }
    if (!file.isFile() || sideTexts.contains(file.fileName())) continue;
    const QString extension = common::GetFileExtension(file.fileName());
    if (!IsAllowedFileType(qm, extension)) continue;
    // A link is never taken for a blank page and removed: intake refuses it
    // by name.
    const bool blank = IsRegularEntry(file) && MayBeBlankPage(qm, file, extension);
    if (blank && !MustKeepBlankPages(qm)) {
      DropBlankPage(file, extension);
      continue;
    }
    BatchFileEntry entry = MakeEntry(file, extension);
    if (blank && IsTiffExtension(extension)) entry[BatchFile::Mark] = QStringLiteral("1");
    list.push_back(std::move(entry));
  }
  if (!leftAlone.isEmpty()) {
    std::sort(leftAlone.begin(), leftAlone.end());
    qm.services.prompter().Message(QStringLiteral("Left alone in the temporary folder, not taken as pages of this "
                                                  "batch: %1.")
                                       .arg(leftAlone.join(QStringLiteral("; "))),
                                   QStringLiteral("Quillmark"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  }
  if (sortElement >= 0 && sortElement < BatchFile::kElementCount) SortByElement(list, sortElement);
  return static_cast<qint32>(list.size()) - 1;
}

}  // namespace quillmark

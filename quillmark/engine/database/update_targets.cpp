#include "quillmark/engine/database/update_targets.h"

#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <optional>

#include "common/file_move.h"
#include "common/file_trust.h"
#include "common/hidden_names.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/save_notes.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/names/field_folders.h"
#include "quillmark/engine/names/page_names.h"

namespace quillmark {
namespace {

using common::QmError;

}  // namespace

QString UpdateTargetName(QuillmarkState& qm, const QString& imageText) {
  const QString folders = CreateFieldFolders(qm);
  QString name = Slashed(GetFilename(qm));
  if (name.isEmpty()) name = common::GetFileNamePart(imageText);
  if (name.isEmpty()) return {};
  const bool full = common::IsFullPath(name);
  if (!name.contains(u'/') && !name.contains(u':')) name = folders + u'/' + name;
  QString output = Slashed(qm.OutputFolder());
  while (output.endsWith(u'/')) output.chop(1);
  if (!output.isEmpty() && !full) name = output + (name.startsWith(u'/') ? name : u'/' + name);
  return name + (qm.OutputIsPdf() ? QStringLiteral(".pdf") : u'.' + OutputFileTypePart(qm));
}

QString StoredImagePath(const QString& path, const QString& outputFolder) {
  QString root = Slashed(outputFolder);
  while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
  if (root.isEmpty()) return path;
  const QString slashed = Slashed(path);
  if (!slashed.startsWith(root, Qt::CaseInsensitive)) return path;
  const QString rest = slashed.mid(root.size());
  if (root == QStringLiteral("/")) return u'/' + rest;
  if (!rest.isEmpty() && !rest.startsWith(u'/')) return path;  // "/out" is not the folder of "/outer/x"
  return rest;
}

void RequireInsideJobFolders(const QuillmarkState& qm, const QString& path) {
  if (InsideJobFolders(qm, path)) return;
  throw QmError(common::kPathFileAccessError,
                QStringLiteral("The record's image file %1 lies outside the job's input and output folders; "
                               "it is left where it is")
                    .arg(qm.AsNamed(path)),
                qm.AsNamed(path));
}

qint32 AppendRecordImage(QuillmarkState& qm, const QString& source, const QString& target) {
  const bool pdf = common::GetFileExtension(target) == QStringLiteral("PDF");
  if (pdf != (common::GetFileExtension(source) == QStringLiteral("PDF")))
    throw QmError(
        common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), target,
        QStringLiteral("the pages of %1 cannot be appended: one file is a PDF and the other is not").arg(source));
  if (pdf) {
    try {
      platform::pdf::AppendPdfPages(target, source);
    } catch (const common::MovedNotFlushed& e) {
      // The whole new file was renamed in: the pages are in the target and
      // the save goes on with it. Whether they outlast a power loss is not
      // sure, which the run's status shows (the document's lock is held
      // here, so no box is shown).
      qm.ReportLoss(QStringLiteral("%1 - %2: the pages of %3 were appended, but the folder %4 could not be flushed to "
                                   "disk after: a power loss may still undo the write")
                        .arg(e.number())
                        .arg(e.description(), source, common::GetFolderPart(target)));
    }
  } else {
    platform::imaging::AppendPages(target, source, 1, platform::imaging::PageCount(source));
  }
  return 0;
}

void SweepTemporaries(const common::HeldFile& held, const QDateTime& before) {
  const QString& folder = held.ToOpen();
  if (folder.isEmpty() || !before.isValid()) return;
  static const QRegularExpression ours(QStringLiteral("^\\.~(.+)\\.[A-Za-z0-9]{6}(\\.[^.]+)?$"));
  static const QRegularExpression moved(QStringLiteral("^\\.(.+)\\.~mv[A-Za-z0-9]{6}$"));
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral(".~*"), QStringLiteral(".*~mv*")}, QDir::Files | QDir::Hidden);
  QStringList documents;  // listed only for a shortened name
  for (const QFileInfo& file : files) {
    // What a save keeps aside may be all that is left of a document it
    // replaces; that save's own record removes it.
    QString name = file.fileName();
    if (IsAsideName(name) || IsNoteName(name) || file.lastModified() >= before) continue;
    // Only what this account made for itself: a file of another account's,
    // a link or a second name of another file under such a name stays.
    if (const std::optional<struct stat> entry = EntryStatusAt(held.Entry(file.fileName()));
        !entry || !common::IsOwnFile(*entry))
      continue;
    if (common::IsMoveTemporary(name)) {
      // A copy under way: of a temporary, of an aside being made, or of a
      // document itself.
      const QRegularExpressionMatch inner = moved.match(name);
      if (!inner.hasMatch()) continue;
      name = inner.captured(1);
    } else if (!ours.match(name).hasMatch()) {
      continue;
    }
    // The document it was made for: ".~Smith.AbCdEf.TIF" of "Smith.TIF",
    // ".~Smith.kept.AbCdEf.TIF" (a copy of an aside under way) too.
    const QRegularExpressionMatch match = ours.match(name);
    QString base = match.hasMatch() ? match.captured(1) : name;
    if (IsAsideName(name)) base.chop(QStringLiteral(".kept").size());
    QString document = match.hasMatch() ? base + match.captured(2) : name;
    // A name too long for the tags is shortened in them: the document is
    // the one of the folder whose name it stands for.
    if (common::IsShortenedPart(base)) {
      if (documents.isEmpty()) documents = QDir(folder).entryList(QDir::Files);
      QStringList names;
      for (const QString& entry : std::as_const(documents))
        if (!match.hasMatch() || ('.' + QFileInfo(entry).suffix()) == match.captured(2) ||
            (QFileInfo(entry).suffix().isEmpty() && match.captured(2).isEmpty()))
          names << (match.hasMatch() ? QFileInfo(entry).completeBaseName() : entry);
      const QString found = common::NameOfHiddenPart(base, names);
      if (!found.isEmpty()) document = found + (match.hasMatch() ? match.captured(2) : QString());
    }
    try {
      // A save to that document under way elsewhere is building it now.
      const platform::system::DocumentLock idle(common::JoinPath(folder, document), std::chrono::milliseconds(0));
      common::RemoveFileInIf(folder, file.fileName(), common::IsOwnFile);
    } catch (const std::exception&) {
      // held, or its lock cannot be had: left for a later sweep
    }
  }
}

}  // namespace quillmark

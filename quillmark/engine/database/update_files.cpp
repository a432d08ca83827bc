#include "quillmark/engine/database/update_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/user_folders.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/system/document_lock.h"
#include "platform/system/file_mode.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/database/data_events.h"
#include "quillmark/engine/intake/side_files.h"
#include "quillmark/engine/names/field_folders.h"
#include "quillmark/engine/names/page_names.h"

namespace quillmark {
namespace {

using common::PathInside;
using common::QmError;
using common::ResolvedPath;

// Stored paths may come from Windows files; the program's own use "/".
QString Slashed(const QString& path) {
  return QString(path).replace(u'\\', u'/');
}

// The folder entry a rename or removal of `path` acts on: its folder
// resolved, its own name kept (a link there is the link itself). Empty when
// the name is none.
QString ResolvedEntry(const QString& path) {
  const QString slashed = Slashed(path);
  const QString name = slashed.section(u'/', -1);
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return {};
  const QString folder = ResolvedPath(slashed.left(slashed.size() - name.size()));
  return folder == QStringLiteral("/") ? u'/' + name : folder + u'/' + name;
}

bool InsideJobFolders(const QuillmarkState& qm, const QString& path) {
  return PathInside(path, qm.InputFolder()) || PathInside(path, qm.OutputFolder());
}

// A regular file, not a link to one.
bool IsPlainFile(const QString& path) {
  const QFileInfo info(path);
  return !info.isSymLink() && info.isFile();
}

// An empty temporary file beside `near`, keeping its extension so the image
// code reads it as the same kind of file.
QString MakeTemporary(const QString& near) {
  const QFileInfo info(near);
  QString pattern = info.absolutePath() + QStringLiteral("/.~") + info.completeBaseName() + QStringLiteral(".XXXXXX");
  if (!info.suffix().isEmpty()) pattern += u'.' + info.suffix();
  QTemporaryFile temp(pattern);
  temp.setAutoRemove(false);
  if (!temp.open())
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), info.absolutePath(),
                  temp.errorString());
  return temp.fileName();
}

// The name the file a target held is kept under while its save is
// undecided, beside it: told apart from the temporaries by ".kept", so that
// no sweep takes it for what a killed save left. Reserved, not made.
QString MakeAsideName(const QString& near) {
  const QFileInfo info(near);
  QString pattern =
      info.absolutePath() + QStringLiteral("/.~") + info.completeBaseName() + QStringLiteral(".kept.XXXXXX");
  if (!info.suffix().isEmpty()) pattern += u'.' + info.suffix();
  QTemporaryFile temp(pattern);
  if (!temp.open())
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), info.absolutePath(),
                  temp.errorString());
  return temp.fileName();  // removed as `temp` goes
}

// An aside's name: ".~NAME.kept.XXXXXX.ext".
bool IsAsideName(const QString& name) {
  static const QRegularExpression aside(QStringLiteral("^\\.~.+\\.kept\\.[A-Za-z0-9]{6}(\\.[^.]+)?$"));
  return aside.match(name).hasMatch();
}

constexpr QStringView kSaveMarkPrefix = u"qmsave ";

// The text `chunk` taken out of the side file once, its last copy: the text a
// save appended there. A side file left empty goes when `dropEmpty`.
void RemoveSideText(const QString& side, const QByteArray& chunk, bool dropEmpty) {
  if (side.isEmpty() || chunk.isEmpty() || !IsPlainFile(side)) return;
  QByteArray text = common::ReadFileBytes(side);
  const qsizetype at = text.lastIndexOf(chunk);
  if (at < 0) return;
  text.remove(at, chunk.size());
  if (text.isEmpty() && dropEmpty) {
    QFile::remove(side);
    return;
  }
  common::FileReplacement replacement(side);
  replacement.device().write(text);
  replacement.Commit();
}

bool IsPdfName(const QString& path) {
  return common::GetFileExtension(path) == QStringLiteral("PDF");
}

// Whether the pages `source` adds to `document` can carry a save's mark and
// be told apart there later: a TIFF's into a TIFF, a PDF's into a PDF.
bool PagesCarryMarks(const QString& document, const QString& source) {
  const QString extension = common::GetFileExtension(document);
  if (extension == QStringLiteral("PDF")) return IsPdfName(source);
  return (extension == QStringLiteral("TIF") || extension == QStringLiteral("TIFF")) &&
         platform::imaging::IsTiffFile(source);
}

// The mark of each page of `document`, in page order (empty where a page has
// none); nothing for a file whose pages cannot carry one.
QStringList DocumentPageMarks(const QString& document) {
  if (!IsPlainFile(document)) return {};
  if (IsPdfName(document)) return platform::pdf::PdfPageMarks(document, platform::pdf::kPlacedMarkKey);
  if (!platform::imaging::IsTiffFile(document)) return {};
  return platform::imaging::PageMarks(document);
}

// How many pages of `document` carry `mark`.
int PagesMarked(const QString& document, const QString& mark) {
  if (mark.isEmpty()) return 0;
  return int(DocumentPageMarks(document).count(mark));
}

// The number of pages of a record's own file.
int PagesOf(const QString& file) {
  if (IsPdfName(file)) return int(platform::pdf::PdfPageMarks(file, platform::pdf::kPlacedMarkKey).size());
  return platform::imaging::PageCount(file);
}

// Copies source over the (existing, empty) temporary, every byte or an error.
void CopyInto(const QString& source, const QString& temp) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), source,
                  in.errorString());
  QFile out(temp);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), temp, out.errorString());
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
      throw QmError(common::kDeviceIoError, common::DescriptionOf(common::kDeviceIoError), source, in.errorString());
    if (out.write(chunk) != chunk.size())
      throw QmError(common::kDiskFull, common::DescriptionOf(common::kDiskFull), temp, out.errorString());
  }
  if (!out.flush()) throw QmError(common::kDiskFull, common::DescriptionOf(common::kDiskFull), temp, out.errorString());
}

// Flushed, then renamed over an existing target in one step, read-only or
// not. Throws common::MovedNotFlushed when the rename was made and only the
// folder's flush failed.
void RenameOver(const QString& from, const QString& to, const QString& whereThePagesAre) {
  try {
    common::SyncFile(from);
    common::MoveFile(from, to, common::ExistingTarget::Replace);
  } catch (const common::MovedNotFlushed& e) {
    throw common::MovedNotFlushed(e.number(), e.description(), to, whereThePagesAre);
  } catch (const QmError& e) {
    throw QmError(e.number(), e.description(), to, whereThePagesAre);
  }
}

// The text side file beside a file; empty when there is none.
QString ExistingSideFile(const QString& path) {
  const QString side = SideFileOf(path);
  return side != path && QFileInfo(side).isFile() ? side : QString();
}

// The text side file a move to `target` writes over: the target's own
// (appended to, or replaced by the source's), unless it is the source's
// side file itself, which a rename in letter case only moves to the new
// spelling. Empty when the target has none or the move leaves it alone.
QString TargetSideFile(const QString& target, const QString& sourceSide, RecordFileMove::Kind kind) {
  const QString side = ExistingSideFile(target);
  if (side.isEmpty() || (!sourceSide.isEmpty() && platform::system::SameFile(side, sourceSide))) return {};
  if (kind == RecordFileMove::Kind::Append) return side;
  return sourceSide.isEmpty() ? QString() : side;
}

// A temporary takes the mode of the file it stands for (the one it
// replaces, or the record's own file it renames); a file new to the folder
// gets the mode any new file of the user gets, as a released one has.
void GiveModeOf(const QString& model, const QString& temp) {
  if (!model.isEmpty() && QFileInfo::exists(model))
    platform::system::CopyFileMode(model, temp);
  else
    platform::system::SetNewFileMode(temp);
}

void RemoveQuietly(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);
}

// A placed target back as it was: what was kept aside, or no file where
// there was none (unless the target is the source itself, as on a file
// system that ignores letter case). Only a plain file is put back, and a
// target without one goes only when it is a copy of the source or of its
// side file: then nothing is lost whoever wrote the journal.
void PutBack(const QString& target, const QString& aside, const QString& source) {
  if (!aside.isEmpty()) {
    try {
      if (IsPlainFile(aside)) common::MoveFile(aside, target, common::ExistingTarget::Replace);
    } catch (const common::MovedNotFlushed&) {
      // back in place; only its folder's flush failed, which nothing here mends
    }
  } else if (IsPlainFile(target) && !platform::system::SameFile(target, source) &&
             (common::SameBytes(target, source) || common::SameBytes(target, ExistingSideFile(source)))) {
    RemoveQuietly(target);
  }
}

// Whether a file the lock's journal names is one a save to `target` makes:
// the target itself or its text side file, beside it, and what it kept
// aside under the program's own temporary name in that same folder. Both
// are entries with their folders resolved.
bool IsOwnPlacement(const QuillmarkState& qm, const QString& target, const QString& placed, const QString& aside) {
  const QString own = ResolvedEntry(target);
  if (own.isEmpty() || placed.isEmpty() || !InsideJobFolders(qm, placed)) return false;
  const QString folder = common::GetFolderPart(own);
  if (common::GetFolderPart(placed) != folder) return false;
  const QString name = common::GetFileNamePart(placed);
  const QString sideName = QFileInfo(own).completeBaseName() + QStringLiteral(".txt");
  if (name.compare(common::GetFileNamePart(own), Qt::CaseInsensitive) != 0 &&
      name.compare(sideName, Qt::CaseInsensitive) != 0)
    return false;
  if (QFileInfo(placed).isSymLink()) return false;
  if (aside.isEmpty()) return true;
  const QFileInfo placedInfo(placed);
  // ".kept" since asides are told apart from temporaries; a journal written
  // before names them without it.
  QString pattern = QStringLiteral("^\\.~") + QRegularExpression::escape(placedInfo.completeBaseName()) +
                    QStringLiteral("(\\.kept)?\\.[A-Za-z0-9]{6}");
  if (!placedInfo.suffix().isEmpty())
    pattern += QStringLiteral("\\.") + QRegularExpression::escape(placedInfo.suffix());
  return common::GetFolderPart(aside) == folder &&
         QRegularExpression(pattern + u'$').match(common::GetFileNamePart(aside)).hasMatch();
}

// Whether a record of the job names `path` (its full path, or as the image
// column stores it under the input or output folder) or the text `image`.
bool NamedByAnyRecord(const QuillmarkState& qm, const QString& path, const QString& image,
                      const std::function<bool(const QString&)>& named) {
  QStringList texts{path};
  if (!image.isEmpty()) texts << image;
  for (const QString& folder : {qm.InputFolder(), qm.OutputFolder()}) {
    QString root = Slashed(folder);
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    if (root.isEmpty() || !path.startsWith(root + u'/')) continue;
    const QString relative = path.mid(root.size());
    texts << relative << relative.mid(1) << QString(relative).replace(u'/', u'\\');
  }
  texts.removeDuplicates();
  return std::any_of(texts.begin(), texts.end(), [&named](const QString& text) { return named(text); });
}

}  // namespace

QString NewSaveMark(const QStringList& key, const QString& imageText) {
  QStringList parts;
  for (const QString& value : key) parts << QString::fromLatin1(QUrl::toPercentEncoding(value));
  const quint64 token = QRandomGenerator::system()->generate64();
  return kSaveMarkPrefix.toString() + QString::number(token, 16).rightJustified(16, u'0') + u' ' +
         parts.join(u',') + u' ' + QString::fromLatin1(QUrl::toPercentEncoding(imageText));
}

bool ReadSaveMark(const QString& mark, QStringList& key, QString& imageText) {
  if (!mark.startsWith(kSaveMarkPrefix)) return false;
  const QStringList parts = mark.mid(kSaveMarkPrefix.size()).split(u' ');
  if (parts.size() != 3 || parts[0].size() != 16) return false;
  key.clear();
  for (const QString& value : parts[1].split(u',')) key << QUrl::fromPercentEncoding(value.toLatin1());
  imageText = QUrl::fromPercentEncoding(parts[2].toLatin1());
  return !imageText.isEmpty();
}

int RemoveMarkedPages(const QString& document, const QString& mark, const QString& sourceSide) {
  if (mark.isEmpty()) return 0;
  const QStringList marks = DocumentPageMarks(document);
  const int removed = int(marks.count(mark));
  if (removed == 0) return 0;
  const QByteArray chunk = sourceSide.isEmpty() ? QByteArray() : common::ReadFileBytes(sourceSide);
  const QString side = ExistingSideFile(document);
  const bool all = removed == marks.size();
  if (all) {
    // Every page is the save's: the document was its own.
    QFile::remove(document);
  } else if (IsPdfName(document)) {
    platform::pdf::RemovePdfPagesMarked(document, mark, platform::pdf::kPlacedMarkKey);
  } else {
    std::vector<platform::imaging::PagePiece> kept;
    for (int page = 0; page < marks.size(); ++page)
      if (marks[page] != mark) kept.push_back({document, page + 1, {}});
    platform::imaging::ComposePages(document, kept);
  }
  RemoveSideText(side, chunk, all);
  return removed;
}

void RemoveUntakenSaves(const QuillmarkState& qm, const QString& document, const RecordStillNames& stillNames) {
  QStringList marks = DocumentPageMarks(document);
  marks.removeDuplicates();
  for (const QString& mark : marks) {
    QStringList key;
    QString image;
    if (!ReadSaveMark(mark, key, image)) continue;
    // A save that was stored named the document in its record, and its
    // record's old file went with it.
    const QString old = RecordImagePath(image, qm.InputFolder(), qm.OutputFolder());
    if (!InsideJobFolders(qm, old) || !IsPlainFile(old) || platform::system::SameFile(old, document)) continue;
    if (!stillNames(key, image)) continue;
    RemoveMarkedPages(document, mark, ExistingSideFile(old));
  }
}

namespace {

QString NoteOf(const QString& file) {
  const QFileInfo info(file);
  return info.absolutePath() + QStringLiteral("/.~") + info.fileName() + QStringLiteral(".qmsaves");
}

bool IsNoteName(const QString& name) {
  return name.startsWith(QStringLiteral(".~")) && name.endsWith(QStringLiteral(".qmsaves"));
}

QStringList NoteLines(const QString& note) {
  if (!IsPlainFile(note)) return {};
  QStringList lines = QString::fromUtf8(common::ReadFileBytes(note)).split(u'\n', Qt::SkipEmptyParts);
  lines.removeDuplicates();
  return lines;
}

// The note with `lines`, or none when there are none left. The caller holds
// the record file's lock.
void WriteNote(const QString& note, const QStringList& lines) {
  if (lines.isEmpty()) {
    RemoveQuietly(note);
    return;
  }
  common::FileReplacement replacement(note);
  replacement.device().write((lines.join(u'\n') + u'\n').toUtf8());
  replacement.Commit();
}

void RemoveNoteOf(const QString& file) {
  if (!file.isEmpty()) RemoveQuietly(NoteOf(file));
}

}  // namespace

void NoteMarkedSave(const QString& file, const QString& document) {
  const platform::system::DocumentLock lock(file);
  const QString note = NoteOf(file);
  QStringList lines = NoteLines(note);
  if (lines.contains(document)) return;
  WriteNote(note, lines << document);
}

void RemoveUntakenSavesOfRecord(const QuillmarkState& qm, const QString& file, const RecordStillNames& stillNames,
                                const DocumentLocker& lock) {
  const QString note = NoteOf(file);
  if (!IsPlainFile(note)) return;
  QStringList done;
  {
    const platform::system::DocumentLock noteLock(file);
    done = NoteLines(note);
  }
  for (const QString& document : done) {
    if (!InsideJobFolders(qm, document) || !IsPlainFile(document)) continue;
    const std::unique_ptr<platform::system::DocumentLock> held = lock(document);
    RemoveUntakenSaves(qm, document, stillNames);
  }
  // A save of the record may have noted another document meanwhile.
  const platform::system::DocumentLock noteLock(file);
  QStringList lines = NoteLines(note);
  for (const QString& line : done) lines.removeAll(line);
  WriteNote(note, lines);
}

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
                    .arg(path),
                path);
}

qint32 AppendRecordImage(QuillmarkState&, const QString& source, const QString& target) {
  const bool pdf = common::GetFileExtension(target) == QStringLiteral("PDF");
  if (pdf != (common::GetFileExtension(source) == QStringLiteral("PDF")))
    throw QmError(
        common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), target,
        QStringLiteral("the pages of %1 cannot be appended: one file is a PDF and the other is not").arg(source));
  if (pdf)
    platform::pdf::AppendPdfPages(target, source);
  else
    platform::imaging::AppendPages(target, source, 1, platform::imaging::PageCount(source));
  return 0;
}

void SweepTemporaries(const QString& folder, const QDateTime& before) {
  if (folder.isEmpty() || !before.isValid()) return;
  static const QRegularExpression ours(QStringLiteral("^\\.~(.+)\\.[A-Za-z0-9]{6}(\\.[^.]+)?$"));
  static const QRegularExpression moved(QStringLiteral("^\\.(.+)\\.~mv[A-Za-z0-9]{6}$"));
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral(".~*"), QStringLiteral(".*~mv*")}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& file : files) {
    // What a save keeps aside may be all that is left of a document it
    // replaces; that save's own record removes it.
    QString name = file.fileName();
    if (IsAsideName(name) || IsNoteName(name) || file.ownerId() != ::geteuid() || file.lastModified() >= before) continue;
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
    const QString document = match.hasMatch() ? base + match.captured(2) : name;
    try {
      // A save to that document under way elsewhere is building it now.
      const platform::system::DocumentLock idle(common::JoinPath(folder, document), std::chrono::milliseconds(0));
      QFile::remove(file.absoluteFilePath());
    } catch (const std::exception&) {
      // held, or its lock cannot be had: left for a later sweep
    }
  }
}

bool RepairInterruptedSave(const QuillmarkState& qm, const QString& target, const QByteArray& journal,
                           const std::function<bool(const QString& image)>& named,
                           const std::function<bool(const QByteArray& journal)>& store) {
  QString source;
  QString image;
  QString mark;
  std::vector<std::pair<QString, QString>> placements;  // target, aside
  for (const QByteArray& raw : journal.split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.startsWith(QStringLiteral("source="))) source = line.mid(7);
    if (line.startsWith(QStringLiteral("image="))) image = line.mid(6);
    if (line.startsWith(QStringLiteral("mark="))) mark = line.mid(5);
    if (line.startsWith(QStringLiteral("placement=")))
      placements.emplace_back(line.mid(10).section(u'|', 0, 0), line.mid(10).section(u'|', 1));
  }
  if (image.isEmpty() || placements.empty()) return true;
  // The record's old file is where the image column's text leads, as the
  // record's own move found it; a journal naming another file is not ours.
  // One naming files outside this station's folders may be another
  // station's, whose folders differ: left for it.
  const QString old = RecordImagePath(image, qm.InputFolder(), qm.OutputFolder());
  if (!InsideJobFolders(qm, old) || source.isEmpty() || !InsideJobFolders(qm, source)) return false;
  if (ResolvedPath(source) != ResolvedPath(old)) return true;
  for (auto& [placed, aside] : placements) {
    placed = ResolvedEntry(placed);
    aside = aside.isEmpty() ? aside : ResolvedEntry(aside);
    if (!InsideJobFolders(qm, placed) || (!aside.isEmpty() && !InsideJobFolders(qm, aside))) return false;
    if (!IsOwnPlacement(qm, target, placed, aside)) return true;
  }
  const QString document = placements.front().first;
  // What was kept aside was needed only while the save ran: the document may
  // hold other stations' pages since, and is never put back from it.
  const auto dropAsides = [&placements] {
    for (const auto& [placed, aside] : placements)
      if (IsPlainFile(aside)) RemoveQuietly(aside);
  };
  const auto removeOld = [&] {
    for (const QString& leftover : {old, ExistingSideFile(old)}) {
      const bool isTarget = std::any_of(placements.begin(), placements.end(), [&leftover](const auto& p) {
        return platform::system::SameFile(leftover, p.first);
      });
      if (!leftover.isEmpty() && !isTarget && IsPlainFile(leftover)) RemoveQuietly(leftover);
    }
    RemoveNoteOf(old);
  };
  if (IsPlainFile(old) && NamedByAnyRecord(qm, old, image, named)) {
    // The record was not stored. With every page the save marked still in
    // the document, the record is stored as the save meant to; otherwise
    // the pages it added go, and the record is saved again whole.
    const bool byMark = !mark.isEmpty() && PagesCarryMarks(document, old);
    if (!byMark) {
      // A save that could not mark its pages (one made before pages were
      // marked) is undone from what it kept aside.
      for (auto p = placements.rbegin(); p != placements.rend(); ++p) PutBack(p->first, p->second, old);
      return true;
    }
    if (!platform::system::SameFile(document, old)) {
      const int pages = PagesOf(old);
      if (pages > 0 && PagesMarked(document, mark) == pages && store && store(journal)) {
        dropAsides();
        removeOld();
        return true;
      }
      RemoveMarkedPages(document, mark, ExistingSideFile(old));
    }
    dropAsides();
    return true;
  }
  // A record names the new file: the save was stored, and what it left is
  // removed, the old file only when no record names it any more.
  if (!NamedByAnyRecord(qm, target, QString(), named)) {
    dropAsides();
    return true;
  }
  dropAsides();
  if (NamedByAnyRecord(qm, old, image, named)) return true;
  removeOld();
  return true;
}

namespace {

QString ShortHash(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The folder and any of its parents it makes, mode 0700; it must be a folder
// of this user's, not a link.
void MakePrivateFolder(const QString& folder) {
  QStringList missing;
  for (QString at = folder; !at.isEmpty() && !QFileInfo::exists(at) && at != QStringLiteral("/");
       at = QFileInfo(at).path())
    missing.prepend(at);
  for (const QString& level : missing)
    if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
      throw QmError::FromErrno(errno, level);
  struct stat info {};
  if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid())
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), folder,
                  QStringLiteral("the folder of this user's save records is not a folder of this user's"));
}

QString RecordName(const QString& target) {
  return QStringLiteral("save-") + ShortHash(ResolvedEntry(target).toCaseFolded()) + QStringLiteral(".txt");
}

std::unique_ptr<platform::system::KernelLock> RecordLock(const QString& folder, const QString& name) {
  return std::make_unique<platform::system::KernelLock>(platform::system::FolderLockFile(folder),
                                                        QStringLiteral("save\n") + name,
                                                        platform::system::KernelLock::Reentrant::No);
}

}  // namespace

QString OwnSaveRecordFolder(const QuillmarkState& qm) {
  const QString job = QFileInfo(qm.batch.JobFilePath).absoluteFilePath();
  QString name = QFileInfo(job).completeBaseName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
  return common::JoinPath(common::UserStateFolder(QStringLiteral("Quillmark")),
                          QStringLiteral("saves/") + name.left(40) + u'-' + ShortHash(job));
}

OwnSaveRecord::OwnSaveRecord(const QuillmarkState& qm, const QString& target, const QStringList& lines) {
  const QString folder = OwnSaveRecordFolder(qm);
  MakePrivateFolder(folder);
  const QString name = RecordName(target);
  lock_ = RecordLock(folder, name);
  if (!lock_->TryTake())
    throw QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), target,
                  QStringLiteral("another station of this user saves to this file; try again"));
  path_ = common::JoinPath(folder, name);
  common::FileReplacement record(path_);
  record.device().write((QStringList(lines) << QStringLiteral("target=") + target).join(u'\n').toUtf8() + '\n');
  record.RestrictToOwner();
  record.Commit();
}

OwnSaveRecord::~OwnSaveRecord() = default;

void OwnSaveRecord::Done() {
  if (!path_.isEmpty()) QFile::remove(path_);
  path_.clear();
}

void ForEachStoppedSave(const QuillmarkState& qm,
                        const std::function<bool(const QString& target, const QByteArray& record)>& finish) {
  const QString folder = OwnSaveRecordFolder(qm);
  if (!QFileInfo(folder).isDir()) return;
  MakePrivateFolder(folder);
  for (const QString& name : QDir(folder).entryList({QStringLiteral("save-*.txt")}, QDir::Files, QDir::Name)) {
    const std::unique_ptr<platform::system::KernelLock> lock = RecordLock(folder, name);
    if (!lock->TryTake()) continue;  // its save runs at another station of this user
    const QString path = common::JoinPath(folder, name);
    const QByteArray record = common::ReadFileBytes(path);
    QString target;
    for (const QByteArray& line : record.split('\n'))
      if (line.startsWith("target=")) target = QString::fromUtf8(line.mid(7));
    if (target.isEmpty() || finish(target, record)) QFile::remove(path);
  }
}

RecordFileMove::RecordFileMove(QString source, QString target, Kind kind, ImageAppender append, QString mark)
    : source_(std::move(source)),
      target_(std::move(target)),
      kind_(kind),
      append_(std::move(append)),
      mark_(std::move(mark)) {}

bool RecordFileMove::UndoneByMark() const {
  return !mark_.isEmpty() && kind_ != Kind::Replace && PagesCarryMarks(target_, source_);
}

void RecordFileMove::MarkPages(const QString& file) const {
  if (mark_.isEmpty()) return;
  if (IsPdfName(file))
    platform::pdf::MarkPdfPages(file, mark_);
  else if (platform::imaging::IsTiffFile(file))
    platform::imaging::SetPageMarks(file, mark_);
}

RecordFileMove::~RecordFileMove() {
  if (done_) return;
  try {
    Undo();
  } catch (const std::exception&) {
    // what was kept aside stays beside the target, where the save's record
    // names it for this station's next save
  }
}

void RecordFileMove::RemoveTemporaries() {
  for (Placement& file : files_) {
    RemoveQuietly(file.temp);
    file.temp.clear();
  }
}

void RecordFileMove::Prepare() {
  // Read once, before anything is placed: once the target's text side file
  // is in place, a name that differs only in letter case leads to it.
  sourceSide_ = ExistingSideFile(source_);
  const QString& sourceSide = sourceSide_;
  const QString targetSide = TargetSideFile(target_, sourceSide, kind_);
  const QString sideTarget = targetSide.isEmpty() ? ChangeExtension(target_, QStringLiteral("TXT")) : targetSide;
  files_.clear();
  try {
    files_.push_back(Placement{MakeTemporary(target_), target_, platform::system::FileIdentity(target_), {}, false});
    const QString temp = files_.back().temp;
    if (kind_ == Kind::Append) {
      CopyInto(target_, temp);
      // The pages go in with the save's mark: from a marked copy of the
      // record's file, which itself is never written.
      QString pages = source_;
      if (!mark_.isEmpty()) {
        pages = MakeTemporary(common::JoinPath(common::GetFolderPart(target_), common::GetFileNamePart(source_)));
        files_.push_back(Placement{pages, {}, {}, {}, false});  // removed with the temporaries
        CopyInto(source_, pages);
        MarkPages(pages);
      }
      if (!append_ || append_(pages, temp) != 0)
        throw QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), target_,
                      QStringLiteral("the pages of %1 could not be appended").arg(source_));
      if (pages != source_) {
        RemoveQuietly(pages);
        files_.pop_back();
      }
    } else {
      CopyInto(source_, temp);
      MarkPages(temp);
    }
    GiveModeOf(kind_ == Kind::Move ? source_ : target_, temp);
    if (!sourceSide.isEmpty() || !targetSide.isEmpty()) {
      files_.push_back(
          Placement{MakeTemporary(sideTarget), sideTarget, platform::system::FileIdentity(sideTarget), {}, false});
      const QString sideTemp = files_.back().temp;
      if (!targetSide.isEmpty() && kind_ == Kind::Append) CopyInto(targetSide, sideTemp);
      if (!sourceSide.isEmpty()) common::AppendTextFile(sourceSide, sideTemp);
      GiveModeOf(targetSide.isEmpty() ? sourceSide : targetSide, sideTemp);
    }
    // Where what each target holds now is kept while the move is undecided:
    // named now, so a journal can say it before anything is placed.
    // A save that marks its pages needs no copy of a document it appends to
    // or makes: undoing it removes exactly its pages, whatever others wrote.
    // Only a document it replaces is kept, until the save is decided.
    for (Placement& file : files_)
      if (QFileInfo::exists(file.target) && !UndoneByMark())
        file.aside = MakeAsideName(file.target);
  } catch (...) {
    RemoveTemporaries();
    throw;
  }
}

QStringList RecordFileMove::Journal() const {
  QStringList lines{QStringLiteral("source=") + source_};
  if (!mark_.isEmpty()) lines << QStringLiteral("mark=") + mark_;
  for (const Placement& file : files_) lines << QStringLiteral("placement=") + file.target + u'|' + file.aside;
  return lines;
}

void RecordFileMove::Place() {
  try {
    for (const Placement& file : files_)
      if (platform::system::FileIdentity(file.target) != file.found)
        throw QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), file.target,
                      QStringLiteral("another program changed the file while it was being saved; "
                                     "the pages are still in %1")
                          .arg(source_));
    for (Placement& file : files_) {
      if (!file.aside.isEmpty() && !platform::system::HardLink(file.target, file.aside))
        common::CopyFile(file.target, file.aside);
      try {
        RenameOver(file.temp, file.target, QStringLiteral("the pages are still in %1").arg(source_));
      } catch (const common::MovedNotFlushed&) {
        // The new file is at the target: undoing must put the old one back.
        file.temp.clear();
        file.placed = true;
        throw;
      }
      file.temp.clear();
      file.placed = true;
    }
    common::SyncFolder(common::GetFolderPart(target_));
  } catch (...) {
    Undo();
    throw;
  }
}

void RecordFileMove::Undo() {
  done_ = true;
  RemoveTemporaries();
  const bool byMark = UndoneByMark();
  if (byMark && !files_.empty() && files_.front().placed && !platform::system::SameFile(target_, source_))
    RemoveMarkedPages(target_, mark_, sourceSide_);
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    if (file->placed && !byMark) PutBack(file->target, file->aside, source_);
    RemoveQuietly(file->aside);
    file->placed = false;
    file->aside.clear();
  }
}

void RecordFileMove::Finish() {
  done_ = true;
  const QString& sourceSide = sourceSide_;
  for (Placement& file : files_) {
    RemoveQuietly(file.aside);
    file.aside.clear();
  }
  for (const QString& old : {source_, sourceSide}) {
    if (old.isEmpty() || !QFile::exists(old)) continue;
    // On a file system that ignores letter case the old name is the new file.
    const bool isTarget = std::any_of(files_.begin(), files_.end(), [&old](const Placement& file) {
      return platform::system::SameFile(old, file.target);
    });
    QFile file(old);
    if (!isTarget && !file.remove())
      throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), old,
                    QStringLiteral("the pages are in %1; the old file could not be removed: %2")
                        .arg(target_, file.errorString()));
  }
  // The note of where this record's saves marked pages goes with its file.
  if (!QFile::exists(source_)) RemoveNoteOf(source_);
}

void RecordFileMove::Commit() {
  Place();
  Finish();
}

}  // namespace quillmark

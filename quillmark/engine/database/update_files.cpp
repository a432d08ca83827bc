#include "quillmark/engine/database/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/hidden_names.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/user_folders.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/system/document_lock.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/database/data_events.h"
#include "quillmark/engine/database/save_job.h"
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

// ".ext" of a file with an extension, else nothing.
QString Extension(const QFileInfo& info) {
  return info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
}

// An empty temporary file beside `near`, keeping its extension so the image
// code reads it as the same kind of file.
QString MakeTemporary(const QString& near) {
  const QFileInfo info(near);
  const QString pattern = info.absolutePath() + u'/' +
                          common::HiddenName(QStringLiteral(".~"), info.completeBaseName(),
                                             QStringLiteral(".XXXXXX") + Extension(info));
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
  const QString pattern = info.absolutePath() + u'/' +
                          common::HiddenName(QStringLiteral(".~"), info.completeBaseName(),
                                             QStringLiteral(".kept.XXXXXX") + Extension(info));
  QTemporaryFile temp(pattern);
  temp.setAutoRemove(false);
  if (!temp.open())
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), info.absolutePath(),
                  temp.errorString());
  temp.close();
  // Only the reservation goes, never a file put under its name since.
  common::RemoveOwnFile(temp.fileName());
  return temp.fileName();
}

// The name a save keeps what `near` held under: ".~NAME.kept.TOKEN.ext",
// after the save's own token, so that any station of the job that takes the
// save back finds it beside the document.
QString SaveAsideName(const QString& near, const QString& token) {
  const QFileInfo info(near);
  return info.absolutePath() + u'/' +
         common::HiddenName(QStringLiteral(".~"), info.completeBaseName(),
                            QStringLiteral(".kept.") + token + Extension(info));
}

// An aside's name: ".~NAME.kept.XXXXXX.ext", or with a save's token.
bool IsAsideName(const QString& name) {
  static const QRegularExpression aside(
      QStringLiteral("^\\.~.+\\.kept\\.([A-Za-z0-9]{6}|[0-9a-f]{16})(\\.[^.]+)?$"));
  return aside.match(name).hasMatch();
}

// The identity of the regular file a name holds (not of what a link names),
// as a journal or note keeps it; empty when there is none.
QString IdentityText(const QString& path) {
  const std::optional<common::FileIdentity> identity = path.isEmpty() ? std::nullopt : common::EntryIdentityAt(path);
  return identity && identity->isRegular() ? identity->ToText() : QString();
}

// Where a file a save placed lives, from its identity's text; journals
// written before the whole identity was kept hold "DEVICE:INODE" alone. A
// rename keeps the device and inode (and sets a new change time), so they
// are the evidence that a name still holds the file a save placed there.
std::optional<common::FileId> PlacedIdOf(const QString& text) {
  if (const std::optional<common::FileIdentity> identity = common::FileIdentity::FromText(text)) return identity->id;
  const QStringList parts = text.split(u':');
  bool device = false;
  bool inode = false;
  if (parts.size() != 2) return std::nullopt;
  const common::FileId id{parts[0].toULongLong(&device), parts[1].toULongLong(&inode)};
  return device && inode ? std::optional<common::FileId>(id) : std::nullopt;
}

// Whether the entry at `path` is the regular file a save placed (`placedAs`).
bool HoldsPlaced(const QString& path, const QString& placedAs) {
  const std::optional<common::FileId> placed = PlacedIdOf(placedAs);
  const std::optional<common::FileIdentity> now = path.isEmpty() ? std::nullopt : common::EntryIdentityAt(path);
  return placed && now && now->isRegular() && now->id == *placed;
}

// The status of the entry at `path` itself; nothing when there is none.
std::optional<struct stat> EntryStatus(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return info;
}

constexpr QStringView kSaveMarkPrefix = u"qmsave ";

// The text `chunk` taken out of the side file once, its last copy: the text a
// save appended there. A side file left empty goes when `dropEmpty`.
void RemoveSideText(const QString& side, const QByteArray& chunk, bool dropEmpty);

// Removes a file a save placed or kept aside only while `path` still holds
// it (`judged`, its device and inode: the save's own rename set it a new
// change time after its journal named it): whatever another account put
// under the name in the shared folder meanwhile stays. 0 when removed.
int RemoveJudged(const QString& path, const std::optional<common::FileId>& judged) {
  if (!judged) return common::kEntryChanged;
  return common::RemoveFileInIf(
      common::GetFolderPart(path), common::GetFileNamePart(path),
      [&](const struct stat& info) { return S_ISREG(info.st_mode) && common::FileIdOf(info) == *judged; });
}

void RemoveSideText(const QString& side, const QByteArray& chunk, bool dropEmpty) {
  if (side.isEmpty() || chunk.isEmpty() || !IsPlainFile(side)) return;
  const std::optional<common::FileIdentity> judged = common::EntryIdentityAt(side);
  QByteArray text = common::ReadFileBytes(side);
  const qsizetype at = text.lastIndexOf(chunk);
  if (at < 0) return;
  text.remove(at, chunk.size());
  if (text.isEmpty() && dropEmpty) {
    if (judged) common::RemoveTheFileRead(side, *judged);
    return;
  }
  common::FileReplacement replacement(side);
  replacement.device().write(text);
  replacement.Commit();
}

bool IsPdfName(const QString& path) {
  return common::GetFileExtension(path) == QStringLiteral("PDF");
}

// Whether the pages of a file can carry a save's mark: a TIFF's and a PDF's.
bool CarriesMarks(const QString& file) {
  return IsPdfName(file) || platform::imaging::IsTiffFile(file);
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

// The pages of a record's own file as they go into a TIFF document: the
// file itself when it is a TIFF, else its pages written as a TIFF under a
// temporary beside `near` (AppendImage converts them so anyway), so that
// they can carry the save's mark there.
QString AsTiffPages(const QString& file, const QString& near) {
  const QString temp = MakeTemporary(common::JoinPath(common::GetFolderPart(near),
                                                      QFileInfo(file).completeBaseName() + QStringLiteral(".TIF")));
  common::RemoveOwnFile(temp);  // AppendPages makes the TIFF under the name
  try {
    platform::imaging::AppendPages(temp, file, 1, platform::imaging::PageCount(file));
  } catch (...) {
    common::RemoveOwnFile(temp);
    throw;
  }
  return temp;
}

// Copies source over the (existing, empty) temporary, every byte or an error.
// Both sit in shared folders: neither is entered through a link, nor waited
// on as a pipe.
void CopyInto(const QString& source, const QString& temp) {
  const int sourceFd = common::OpenInSharedFolder(source, O_RDONLY);
  if (sourceFd < 0)
    throw QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), source,
                  QString::fromLocal8Bit(std::strerror(ENOENT)));
  QFile in;
  if (!in.open(sourceFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(sourceFd);
    throw QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), source,
                  in.errorString());
  }
  const int tempFd = common::OpenInSharedFolder(temp, O_WRONLY | O_TRUNC);
  if (tempFd < 0)
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), temp,
                  QString::fromLocal8Bit(std::strerror(ENOENT)));
  QFile out;
  if (!out.open(tempFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(tempFd);
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), temp, out.errorString());
  }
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
  if (side.isEmpty() || (!sourceSide.isEmpty() && common::SameFile(side, sourceSide))) return {};
  if (kind == RecordFileMove::Kind::Append) return side;
  return sourceSide.isEmpty() ? QString() : side;
}

// A temporary takes the mode of the file it stands for (the one it
// replaces, or the record's own file it renames), read through that file's
// own descriptor; a file new to the folder gets the mode any new file of the
// user gets (0666 & ~umask), as a released one has. The mode is set through
// the temporary's descriptor, once it shows the save's own file, so it never
// lands on a link or another file put under the temporary's name.
void GiveModeOf(const QString& model, const QString& temp) {
  mode_t mode = mode_t(common::NewFileMode());
  if (!model.isEmpty()) {
    const int fd = common::OpenInSharedFolder(model, O_RDONLY);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) mode = info.st_mode & 07777;
    if (fd >= 0) ::close(fd);
  }
  const int fd = common::OpenInSharedFolder(temp, O_RDONLY);
  if (fd < 0) throw QmError::FromErrno(ENOENT, temp);
  struct stat info {};
  int err = 0;
  if (::fstat(fd, &info) != 0)
    err = errno;
  else if (!common::IsOwnFile(info))
    err = EPERM;
  else if (::fchmod(fd, mode) != 0)
    err = errno;
  ::close(fd);
  if (err != 0) throw QmError::FromErrno(err, temp);
}

// Puts what a save kept aside back at `target`; a failed flush of the
// folder alone leaves it in place, which nothing here mends. An aside that
// is a second name of the file at `target` (nothing was placed there) only
// goes: a rename between two names of one file leaves both.
void PutAsideBack(const QString& aside, const QString& target) {
  const std::optional<common::FileIdentity> kept = common::EntryIdentityAt(aside);
  const std::optional<common::FileIdentity> there = common::EntryIdentityAt(target);
  if (kept && there && kept->id == there->id) {
    RemoveJudged(aside, kept->id);
    return;
  }
  try {
    common::MoveFile(aside, target, common::ExistingTarget::Replace);
  } catch (const common::MovedNotFlushed&) {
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
  QString pattern = QStringLiteral("^\\.~(.+?)(\\.kept)?\\.([A-Za-z0-9]{6}|[0-9a-f]{16})");
  if (!placedInfo.suffix().isEmpty())
    pattern += QStringLiteral("\\.") + QRegularExpression::escape(placedInfo.suffix());
  const QRegularExpressionMatch match = QRegularExpression(pattern + u'$').match(common::GetFileNamePart(aside));
  return common::GetFolderPart(aside) == folder && match.hasMatch() &&
         common::IsHiddenPartOf(match.captured(1), placedInfo.completeBaseName());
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

namespace {

// The text of a record's side file, which a save appends to the document's.
QByteArray SideTextOf(const QString& file) {
  const QString side = ExistingSideFile(file);
  return side.isEmpty() || !IsPlainFile(side) ? QByteArray() : common::ReadFileBytes(side);
}

// The name a document's text side file has or gets.
QString SideTargetOf(const QString& document) {
  const QString side = ExistingSideFile(document);
  return side.isEmpty() ? ChangeExtension(document, QStringLiteral("TXT")) : side;
}

// An aside a save kept of `document`: a document's file as the shared-folder
// trust test takes it (regular, not a link, one link), of the document's own
// account. Anything else under that name is no aside of the save's.
bool IsKeptBy(const QString& aside, const QString& document) {
  const std::optional<struct stat> kept = EntryStatus(aside);
  const std::optional<struct stat> now = EntryStatus(document);
  return kept && now && common::IsSharedFile(*kept) && kept->st_uid == now->st_uid;
}

}  // namespace

QString NewSaveMark(const QString& job, const QStringList& key, const QString& imageText) {
  QStringList parts;
  for (const QString& value : key) parts << QString::fromLatin1(QUrl::toPercentEncoding(value));
  const quint64 token = QRandomGenerator::system()->generate64();
  return kSaveMarkPrefix.toString() + QString::number(token, 16).rightJustified(16, u'0') + u' ' + job + u' ' +
         parts.join(u',') + u' ' + QString::fromLatin1(QUrl::toPercentEncoding(imageText));
}

bool ReadSaveMark(const QString& mark, SaveMark& read) {
  if (!mark.startsWith(kSaveMarkPrefix)) return false;
  QStringList parts = mark.mid(kSaveMarkPrefix.size()).split(u' ');
  // The older form names no job.
  if (parts.size() == 3) parts.insert(1, QString());
  if (parts.size() != 4 || parts[0].size() != 16 || (!parts[1].isEmpty() && parts[1].size() != 16)) return false;
  read.token = parts[0];
  read.job = parts[1];
  read.key.clear();
  for (const QString& value : parts[2].split(u',')) read.key << QUrl::fromPercentEncoding(value.toLatin1());
  read.imageText = QUrl::fromPercentEncoding(parts[3].toLatin1());
  return !read.imageText.isEmpty();
}

int RemoveMarkedPages(const QString& document, const QString& mark, const QByteArray& text) {
  if (mark.isEmpty()) return 0;
  const std::optional<common::FileIdentity> judged = common::EntryIdentityAt(document);
  const QStringList marks = DocumentPageMarks(document);
  const int removed = int(marks.count(mark));
  if (removed == 0) return 0;
  const QString side = ExistingSideFile(document);
  const bool all = removed == marks.size();
  if (all) {
    // Every page is the save's: the document was its own.
    if (judged) common::RemoveTheFileRead(document, *judged);
  } else if (IsPdfName(document)) {
    platform::pdf::RemovePdfPagesMarked(document, mark, platform::pdf::kPlacedMarkKey);
  } else {
    std::vector<platform::imaging::PagePiece> kept;
    for (int page = 0; page < marks.size(); ++page)
      if (marks[page] != mark) kept.push_back({document, page + 1, {}});
    platform::imaging::ComposePages(document, kept);
  }
  RemoveSideText(side, text, all);
  return removed;
}

namespace {

// Takes back from `document` what the save of `mark` put there, its row not
// stored. The document a Replace replaced comes back from `aside` while the
// name holds that save's pages alone (and, where the save's own record
// gives `placedAs`, the very file it placed); otherwise exactly the marked
// pages go and the aside stays beside, returned for the caller to name. A
// file whose pages carry no mark goes only when it is the file placed.
QString TakeBackSave(const QString& document, const QString& mark, const QString& placedAs, const QByteArray& text,
                     const QString& aside, const QString& sideAside) {
  if (!IsPlainFile(document)) return {};
  const std::optional<common::FileIdentity> judged = common::EntryIdentityAt(document);
  const QStringList marks = CarriesMarks(document) ? DocumentPageMarks(document) : QStringList();
  const int marked = mark.isEmpty() ? 0 : int(marks.count(mark));
  const bool placedHere = HoldsPlaced(document, placedAs);
  const bool onlyTheSaves =
      marks.isEmpty() || mark.isEmpty() ? placedHere : marked == marks.size() && (placedAs.isEmpty() || placedHere);
  const QString side = ExistingSideFile(document);
  if (IsKeptBy(aside, document)) {
    if (!onlyTheSaves) {
      // Written since: its own pages stay with what others added, the
      // document the save replaced beside it.
      if (marked > 0 && marked < marks.size()) RemoveMarkedPages(document, mark, text);
      return aside;
    }
    const QString sideTarget = SideTargetOf(document);
    PutAsideBack(aside, document);
    if (IsKeptBy(sideAside, document))
      PutAsideBack(sideAside, sideTarget);
    else
      RemoveSideText(side, text, true);  // the text the save brought, where the document had none
    return {};
  }
  if (marked > 0) {
    RemoveMarkedPages(document, mark, text);
  } else if (placedHere && marks.isEmpty()) {
    if (judged) common::RemoveTheFileRead(document, *judged);
    RemoveSideText(side, text, true);
  }
  return {};
}

}  // namespace

QStringList RemoveUntakenSaves(const QuillmarkState& qm, const QString& document, const RecordImageOf& recordImage,
                               QStringList* takenFrom, TakeBack takeBack) {
  QStringList left;
  if (!recordImage || !IsPlainFile(document) || !CarriesMarks(document)) return left;
  QStringList marks = DocumentPageMarks(document);
  marks.removeDuplicates();
  const QStringList jobs = AcceptedSaveJobs(qm);
  for (const QString& mark : marks) {
    SaveMark read;
    // Only a station of the job that made the mark can judge it, against its
    // own table; marks of the older form only the station that made them.
    if (!ReadSaveMark(mark, read) || (!read.job.isEmpty() && !jobs.contains(read.job))) continue;
    const std::optional<QString> named = recordImage(read.key);
    if (!named) continue;  // no such record: nothing says whose the pages are
    const QString old = RecordImagePath(read.imageText, qm.InputFolder(), qm.OutputFolder());
    if (read.job.isEmpty()) {
      // Which job made it, nothing says: named for the user where it looks
      // untaken here, and left as it is.
      if (!common::SameFile(RecordImagePath(*named, qm.InputFolder(), qm.OutputFolder()), document) &&
          IsPlainFile(old) && !common::SameFile(old, document))
        left << document;
      continue;
    }
    if (common::SameFile(RecordImagePath(*named, qm.InputFolder(), qm.OutputFolder()), document)) {
      // Its row took the document.
      if (takenFrom && !old.isEmpty()) *takenFrom << old;
      continue;
    }
    if (takeBack == TakeBack::MarkedPagesOnly) {
      // Another account's word: only the marked pages among others go.
      const QStringList now = DocumentPageMarks(document);
      if (now.count(mark) == now.size())
        left << document;
      else
        RemoveMarkedPages(document, mark, {});
      continue;
    }
    const bool ownFile = InsideJobFolders(qm, old) && IsPlainFile(old) && !common::SameFile(old, document);
    const QString aside = TakeBackSave(document, mark, {}, ownFile ? SideTextOf(old) : QByteArray(),
                                       SaveAsideName(document, read.token),
                                       SaveAsideName(SideTargetOf(document), read.token));
    if (!aside.isEmpty()) left << aside;
  }
  return left;
}

namespace {

// This account's note beside a record's file.
QString NoteOf(const QString& file) {
  const QFileInfo info(file);
  return info.absolutePath() + u'/' +
         common::HiddenName(QStringLiteral(".~"), info.fileName(),
                            u'.' + QString::number(::geteuid()) + QStringLiteral(".qmsaves"));
}

bool IsNoteName(const QString& name) {
  return name.startsWith(QStringLiteral(".~")) && name.endsWith(QStringLiteral(".qmsaves"));
}

// Every note beside a record's file, any account's (".~NAME.UID.qmsaves",
// and ".~NAME.qmsaves" as the older form named it).
QStringList NotesOf(const QString& file) {
  const QFileInfo info(file);
  static const QRegularExpression note(QStringLiteral("^\\.~(.+?)(\\.[0-9]+)?\\.qmsaves$"));
  QStringList notes;
  for (const QString& name :
       QDir(info.absolutePath()).entryList({QStringLiteral(".~*.qmsaves")}, QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = note.match(name);
    // The older form has no account number: a name ending in digits is
    // whole there.
    const QString whole = name.mid(2, name.size() - 2 - QStringLiteral(".qmsaves").size());
    if (match.hasMatch() && (common::IsHiddenPartOf(match.captured(1), info.fileName()) ||
                             common::IsHiddenPartOf(whole, info.fileName())))
      notes << common::JoinPath(info.absolutePath(), name);
  }
  return notes;
}

// A note's lines, read only as a regular file of a shared folder: "JOB
// DOCUMENT" for each document a save of the record marked pages in (the
// older form's lines are a document alone), with, since saves judge the
// record's file by its identity, a tab and the identities the save read of
// the record's file and of its text side file ("JOB DOCUMENT\tFILE\tTEXT",
// TEXT empty when it had none). Nothing when it cannot be read: a link,
// empty, cut short (no line end at its end) or holding a line of neither
// form. `own` says whether it is a file this account made for itself
// (common/file_trust.h): only such a note's identities are taken.
struct NoteRead {
  QStringList lines;
  bool own = false;
};
std::optional<NoteRead> ReadNote(const QString& note) {
  // A note holds a line or a few: anything larger is no note.
  constexpr qint64 kLargestNote = 1 << 20;
  QByteArray bytes;
  NoteRead read;
  try {
    const int fd = common::OpenInSharedFolder(note, O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    read.own = ::fstat(fd, &info) == 0 && common::IsOwnFile(info);
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      return std::nullopt;
    }
    bytes = in.read(kLargestNote + 1);
    if (in.error() != QFileDevice::NoError || bytes.size() > kLargestNote) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (bytes.isEmpty() || !bytes.endsWith('\n')) return std::nullopt;
  static const QRegularExpression line(QStringLiteral("^([0-9a-f]{16} )?/[^\\t]+(\\t[0-9:]+\\t[0-9:]*)?$"));
  read.lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
  for (const QString& text : read.lines)
    if (!line.match(text).hasMatch()) return std::nullopt;
  read.lines.removeDuplicates();
  return read;
}

// A note's line of `job`: the document, and what the save read of the
// record's file and its text side file (nothing in a line of the older form).
struct NoteLine {
  QString document;
  std::optional<common::FileIdentity> file;
  std::optional<common::FileIdentity> side;
};
std::optional<NoteLine> NoteLineOf(const QString& line, const QStringList& jobs) {
  const QString job = line.section(u' ', 0, 0);
  if (job.size() != 16 || !jobs.contains(job)) return std::nullopt;
  const QStringList parts = line.mid(job.size() + 1).split(u'\t');
  NoteLine read{parts[0], {}, {}};
  if (parts.size() == 3) {
    read.file = common::FileIdentity::FromText(parts[1]);
    read.side = common::FileIdentity::FromText(parts[2]);
  }
  return read;
}

// The documents of `jobs` among a note's lines.
QStringList DocumentsOf(const QStringList& lines, const QStringList& jobs) {
  QStringList documents;
  for (const QString& line : lines)
    if (const std::optional<NoteLine> read = NoteLineOf(line, jobs)) documents << read->document;
  return documents;
}

// A note's lines without those of `jobs` for `document`.
QStringList WithoutDocument(QStringList lines, const QStringList& jobs, const QString& document) {
  lines.removeIf([&](const QString& line) {
    const std::optional<NoteLine> read = NoteLineOf(line, jobs);
    return read && read->document == document;
  });
  return lines;
}

// This account's note with `lines`, or none when there are none left:
// written whole under the one write-then-rename (common::FileReplacement),
// so that a new note gets 0666 & ~umask and every station that shares the
// folder can read it, and a note replaced keeps its mode. The caller holds
// the record file's lock. Never fails: a note is a help to other stations,
// never a step of a save (the save's own record finishes it). A file under
// the note's name that is not this account's own is left alone.
void WriteOwnNote(const QString& note, const QStringList& lines) {
  try {
    if (lines.isEmpty()) {
      common::RemoveFileInIf(common::GetFolderPart(note), common::GetFileNamePart(note), common::IsOwnFile);
      return;
    }
    if (const std::optional<struct stat> there = EntryStatus(note); there && !common::IsOwnFile(*there)) return;
    common::FileReplacement replacement(note);
    replacement.device().write((lines.join(u'\n') + u'\n').toUtf8());
    replacement.Commit();
  } catch (const std::exception&) {
  }
}

void RemoveNoteOf(const QString& file) {
  if (!file.isEmpty()) WriteOwnNote(NoteOf(file), {});
}

// Removes what a save of the record left at `path` (the record's old file or
// its text side file) only while it is still the very file the save read
// (`read`); anything else found there, or a file the save did not read, is
// left alone and named in `left`.
void RemoveWhatTheSaveRead(const QString& path, const std::optional<common::FileIdentity>& read, QStringList& left) {
  if (path.isEmpty() || !common::EntryIdentityAt(path)) return;
  const int result = read ? common::RemoveTheFileRead(path, *read) : common::kEntryChanged;
  if (result != 0 && result != ENOENT) left << path;
}

}  // namespace

void NoteMarkedSave(const QuillmarkState& qm, const RecordFileMove& move) {
  const QString& file = move.source();
  try {
    const platform::system::DocumentLock lock(file);
    const QString note = NoteOf(file);
    const std::optional<NoteRead> read = ReadNote(note);
    QStringList lines = read && read->own ? read->lines : QStringList();
    const QString job = SaveJobIdentity(qm);
    const QStringList jobs = AcceptedSaveJobs(qm);
    const std::optional<common::FileIdentity> source = move.sourceRead();
    const std::optional<common::FileIdentity> side = move.sourceSideRead();
    // Without the record's file as read, a line of the older form: it leads
    // to the removal of nothing under the file's name.
    QString line = job + u' ' + move.target();
    if (source) line += u'\t' + source->ToText() + u'\t' + (side ? side->ToText() : QString());
    if (lines.contains(line)) return;
    WriteOwnNote(note, WithoutDocument(lines, jobs, move.target()) << line);
  } catch (const std::exception&) {
    // the note helps other stations only; this save's own record finishes it
  }
}

QStringList RemoveUntakenSavesOfRecord(const QuillmarkState& qm, const QString& file, const RecordImageOf& recordImage,
                                       const DocumentLocker& lock, const std::function<bool(const QString&)>& named) {
  const QStringList notes = NotesOf(file);
  if (notes.isEmpty()) return {};
  const QStringList jobs = AcceptedSaveJobs(qm);
  const QString own = NoteOf(file);
  QStringList unreadable;
  QStringList documents;
  // What this account's own saves read of the record's file, by document.
  std::map<QString, NoteLine> read;
  // The documents this account's own note names: only its word may finish a
  // save, put an aside back or remove a whole document.
  QStringList ownDocuments;
  {
    const platform::system::DocumentLock noteLock(file);
    for (const QString& note : notes) {
      const std::optional<NoteRead> lines = ReadNote(note);
      if (!lines) {
        unreadable << note;
        continue;
      }
      documents << DocumentsOf(lines->lines, jobs);
      if (lines->own && note == own) ownDocuments << DocumentsOf(lines->lines, jobs);
      if (lines->own && note == own)
        for (const QString& line : lines->lines)
          if (const std::optional<NoteLine> noted = NoteLineOf(line, jobs); noted && noted->file)
            read[noted->document] = *noted;
    }
  }
  documents.removeDuplicates();
  QStringList left;
  std::optional<NoteLine> taken;
  for (const QString& document : documents) {
    if (!InsideJobFolders(qm, document) || !IsPlainFile(document)) continue;
    const std::unique_ptr<platform::system::DocumentLock> held = lock(document);
    QStringList takenFrom;
    const bool ownWord = ownDocuments.contains(document);
    left << RemoveUntakenSaves(qm, document, recordImage, &takenFrom,
                               ownWord ? TakeBack::Whole : TakeBack::MarkedPagesOnly);
    // That a row took a save of the record, and which file that save read,
    // only this account's own note can say.
    if (ownWord && std::any_of(takenFrom.begin(), takenFrom.end(),
                               [&file](const QString& old) { return common::SameFile(old, file); }) &&
        (!taken || !taken->file)) {
      const auto noted = read.find(document);
      taken = noted != read.end() ? noted->second : NoteLine{document, {}, {}};
    }
  }
  // A save of the record that its row took and that stopped before the
  // record's file went: the file and its text go now, unless a record names
  // the file still, and only while each is the very file the save read (as
  // this account's note says); anything else there is named.
  const platform::system::DocumentLock noteLock(file);
  if (taken && named && IsPlainFile(file) && InsideJobFolders(qm, file) && !named(file)) {
    RemoveWhatTheSaveRead(ExistingSideFile(file), taken->side, left);
    RemoveWhatTheSaveRead(file, taken->file, left);
    RemoveNoteOf(file);
    return unreadable + left;
  }
  // A save of the record may have noted another document meanwhile.
  if (notes.contains(own)) {
    if (const std::optional<NoteRead> lines = ReadNote(own); lines && lines->own) {
      QStringList rest = lines->lines;
      for (const QString& document : documents) rest = WithoutDocument(rest, jobs, document);
      WriteOwnNote(own, rest);
    } else {
      // This account's own note that cannot be read helps nobody.
      WriteOwnNote(own, {});
    }
  }
  return unreadable + left;
}

void ClearSaveMarks(const QString& file) {
  const QStringList marks = DocumentPageMarks(file);
  if (std::all_of(marks.begin(), marks.end(), [](const QString& mark) { return mark.isEmpty(); })) return;
  if (IsPdfName(file))
    platform::pdf::MarkPdfPages(file, QString());
  else
    platform::imaging::SetPageMarks(file, QString());
}

QStringList FilesWithNotes(const QString& folder) {
  static const QRegularExpression note(QStringLiteral("^\\.~(.+?)(\\.[0-9]+)?\\.qmsaves$"));
  QStringList files;
  if (folder.isEmpty()) return files;
  QStringList names;  // listed only when a note's name is shortened
  for (const QString& name :
       QDir(folder).entryList({QStringLiteral(".~*.qmsaves")}, QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = note.match(name);
    if (!match.hasMatch()) continue;
    if (names.isEmpty() && common::IsShortenedPart(match.captured(1))) names = QDir(folder).entryList(QDir::Files);
    const QString file = common::NameOfHiddenPart(match.captured(1), names);
    if (!file.isEmpty()) files << common::JoinPath(folder, file);
  }
  files.removeDuplicates();
  return files;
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
  QStringList documents;  // listed only for a shortened name
  for (const QFileInfo& file : files) {
    // What a save keeps aside may be all that is left of a document it
    // replaces; that save's own record removes it.
    QString name = file.fileName();
    if (IsAsideName(name) || IsNoteName(name) || file.lastModified() >= before) continue;
    // Only what this account made for itself: a file of another account's,
    // a link or a second name of another file under such a name stays.
    if (const std::optional<struct stat> entry = EntryStatus(file.filePath()); !entry || !common::IsOwnFile(*entry))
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

bool RepairInterruptedSave(const QuillmarkState& qm, const QString& target, const QByteArray& journal,
                           const std::function<bool(const QString& image)>& named,
                           const std::function<bool(const QByteArray& journal)>& store,
                           const RecordImageOf& recordImage, QStringList* left, qint64 journalWrittenNs) {
  struct Placed {
    QString target;
    QString aside;
    QString placedAs;
    QString found;  // the target as the save found it, which the aside is a link of
    QString temp;   // the temporary the placed file was built under
  };
  // What the save read of the record's file and its text side file; a
  // journal of the older form kept neither.
  bool identified = false;
  std::optional<common::FileIdentity> sourceRead;
  std::optional<common::FileIdentity> sourceSideRead;
  QString source;
  QString image;
  QString mark;
  QString kind;
  std::optional<QByteArray> text;
  QStringList key;
  std::vector<Placed> placements;
  for (const QByteArray& raw : journal.split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.startsWith(QStringLiteral("source="))) source = line.mid(7);
    if (line.startsWith(QStringLiteral("image="))) image = line.mid(6);
    if (line.startsWith(QStringLiteral("mark="))) mark = line.mid(5);
    if (line.startsWith(QStringLiteral("kind="))) kind = line.mid(5);
    if (line.startsWith(QStringLiteral("text="))) text = QByteArray::fromPercentEncoding(raw.mid(5));
    if (line.startsWith(QStringLiteral("key.")) && line.contains(u'='))
      key << QUrl::fromPercentEncoding(line.section(u'=', 1).toLatin1());
    if (line.startsWith(QStringLiteral("placement="))) {
      const QString placed = line.mid(10);
      placements.push_back({placed.section(u'|', 0, 0), placed.section(u'|', 1, 1), placed.section(u'|', 2, 2),
                            placed.section(u'|', 3, 3), placed.section(u'|', 4, 4)});
    }
    if (line.startsWith(QStringLiteral("sourceIdentity="))) {
      identified = true;
      sourceRead = common::FileIdentity::FromText(QStringView(line).mid(15));
    }
    if (line.startsWith(QStringLiteral("sourceTextIdentity=")))
      sourceSideRead = common::FileIdentity::FromText(QStringView(line).mid(19));
  }
  if (image.isEmpty() || placements.empty()) return true;
  // The record's old file is where the image column's text leads, as the
  // record's own move found it; a journal naming another file is not ours.
  // One naming files outside this station's folders may be another
  // station's, whose folders differ: left for it.
  QString old = RecordImagePath(image, qm.InputFolder(), qm.OutputFolder());
  if (!QFileInfo::exists(old) && !source.isEmpty()) {
    // Gone since (the record was saved again elsewhere): the text still
    // leads to the source under the input folder as under the output folder.
    for (const QString& folder : {qm.InputFolder(), qm.OutputFolder()}) {
      const QString relative = Slashed(image);
      QString root = Slashed(folder);
      while (root.endsWith(u'/')) root.chop(1);
      if (!root.isEmpty() && ResolvedPath(root + (relative.startsWith(u'/') ? relative : u'/' + relative)) ==
                                 ResolvedPath(source))
        old = source;
    }
  }
  if (!InsideJobFolders(qm, old) || source.isEmpty() || !InsideJobFolders(qm, source)) return false;
  if (ResolvedPath(source) != ResolvedPath(old)) return true;
  for (Placed& placed : placements) {
    placed.target = ResolvedEntry(placed.target);
    placed.aside = placed.aside.isEmpty() ? placed.aside : ResolvedEntry(placed.aside);
    placed.temp = placed.temp.isEmpty() ? placed.temp : ResolvedEntry(placed.temp);
    if (!InsideJobFolders(qm, placed.target) || (!placed.aside.isEmpty() && !InsideJobFolders(qm, placed.aside)))
      return false;
    if (!IsOwnPlacement(qm, target, placed.target, placed.aside)) return true;
    if (!placed.temp.isEmpty() && !IsOwnPlacement(qm, target, placed.target, placed.temp)) placed.temp.clear();
  }
  // A stop before a rename leaves its temporary: it goes only while it is
  // still the file the save built there (a placed one has left the name).
  for (const Placed& placed : placements)
    if (!placed.temp.isEmpty() && common::EntryIdentityAt(placed.temp))
      RemoveJudged(placed.temp, PlacedIdOf(placed.placedAs));
  // Nothing was placed at a target whose aside is still a second name of
  // the target as found: the aside is no document the save replaced, and
  // goes as what it is.
  for (Placed& placed : placements) {
    const std::optional<common::FileIdentity> found = common::FileIdentity::FromText(placed.found);
    const std::optional<common::FileIdentity> now = common::EntryIdentityAt(placed.target);
    if (placed.aside.isEmpty() || !found || !now || now->id != found->id) continue;
    if (RemoveJudged(placed.aside, found->id) == 0 || !common::EntryIdentityAt(placed.aside)) placed.aside.clear();
  }
  const QString document = placements.front().target;
  // A journal of the older form names no identity: a file there now is
  // taken for the one its save read only when it was last changed before
  // the journal was written (a file put under the name since is newer; the
  // kernel sets a change time on every write, link and rename, and nobody
  // can set it back). Without the journal's time, nothing is.
  const auto readBefore = [&](const QString& path) -> std::optional<common::FileIdentity> {
    const std::optional<common::FileIdentity> now = common::EntryIdentityAt(path);
    if (identified || journalWrittenNs <= 0 || !now || !now->isRegular() || now->changedNs > journalWrittenNs)
      return std::nullopt;
    return now;
  };
  QStringList leftAlone;  // what was found where the save's own files were, and left
  // What the save kept aside goes only while it is the target's old file it
  // is a link of (or, from a journal of the older form, a file older than
  // the journal); anything else there stays, named.
  const auto dropAsides = [&] {
    for (const Placed& placed : placements) {
      if (placed.aside.isEmpty() || !common::EntryIdentityAt(placed.aside)) continue;
      std::optional<common::FileId> kept;
      if (const std::optional<common::FileIdentity> found = common::FileIdentity::FromText(placed.found))
        kept = found->id;
      else if (const std::optional<common::FileIdentity> older = readBefore(placed.aside))
        kept = older->id;
      if (!kept || RemoveJudged(placed.aside, kept) != 0) leftAlone << placed.aside;
    }
  };
  // The record's old file and its text go only while each is the very file
  // the save read; a new page put under the name since stays, named.
  const auto removeOld = [&] {
    const QString side = ExistingSideFile(old);
    for (const auto& [leftover, read] : {std::pair{old, sourceRead}, std::pair{side, sourceSideRead}}) {
      const bool isTarget = std::any_of(placements.begin(), placements.end(), [&leftover](const Placed& p) {
        return common::SameFile(leftover, p.target);
      });
      if (leftover.isEmpty() || isTarget) continue;
      RemoveWhatTheSaveRead(leftover, identified ? read : readBefore(leftover), leftAlone);
    }
    RemoveNoteOf(old);
  };
  const bool oldNamed = IsPlainFile(old) && NamedByAnyRecord(qm, old, image, named);
  // Whether the row was stored: the record of the save's key names the
  // document (a journal without the key: a record names it, and none the
  // old file still).
  bool stored = false;
  if (recordImage && !key.isEmpty()) {
    const std::optional<QString> now = recordImage(key);
    stored = now && common::SameFile(RecordImagePath(*now, qm.InputFolder(), qm.OutputFolder()), document);
  } else {
    stored = !oldNamed && NamedByAnyRecord(qm, target, QString(), named);
  }
  if (stored) {
    dropAsides();
    if (!NamedByAnyRecord(qm, old, image, named)) removeOld();
    if (left) *left << leftAlone;
    return true;
  }
  // Not stored. While the record still names its old file and the document
  // holds every page the save marked, the record is stored as the save meant
  // to (a Replace is undone instead: its question is asked again).
  const bool replace = kind == QStringLiteral("Replace");
  if (oldNamed && !replace && store && !common::SameFile(document, old)) {
    const int pages = mark.isEmpty() ? 0 : PagesOf(old);
    const bool whole = mark.isEmpty() || (pages > 0 && PagesMarked(document, mark) == pages);
    if (IsPlainFile(document) && whole && store(journal)) {
      dropAsides();
      removeOld();
      if (left) *left << leftAlone;
      return true;
    }
  }
  if (mark.isEmpty()) {
    // A save of the older form, which marked nothing: its pages stay where
    // they are (at worst twice), and what it kept stays beside, named.
    if (left)
      for (const Placed& placed : placements)
        if (IsPlainFile(placed.aside)) *left << placed.aside;
    return true;
  }
  // Undone: exactly what the save placed goes, the document it replaced
  // back from its aside while the name holds the very file it placed.
  if (common::SameFile(document, old)) return true;
  const QByteArray chunk = text ? *text : SideTextOf(old);
  const Placed& side = placements.size() > 1 ? placements[1] : Placed{};
  const QString kept = TakeBackSave(document, mark, placements.front().placedAs, chunk, placements.front().aside,
                                    side.aside);
  if (!kept.isEmpty() && left) *left << kept;
  // An unmarked file's text side file, placed beside it, goes with it.
  if (!replace && !side.target.isEmpty() && !IsPlainFile(document) && HoldsPlaced(side.target, side.placedAs))
    RemoveJudged(side.target, PlacedIdOf(side.placedAs));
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

// By path: the record is in the user's own private state folder.
void OwnSaveRecord::Done() {
  if (!path_.isEmpty()) common::RemoveInOwnFolder(path_);
  path_.clear();
}

void ForEachStoppedSave(
    const QuillmarkState& qm,
    const std::function<bool(const QString& target, const QByteArray& record, qint64 writtenNs)>& finish) {
  const QString folder = OwnSaveRecordFolder(qm);
  if (!QFileInfo(folder).isDir()) return;
  MakePrivateFolder(folder);
  for (const QString& name : QDir(folder).entryList({QStringLiteral("save-*.txt")}, QDir::Files, QDir::Name)) {
    const std::unique_ptr<platform::system::KernelLock> lock = RecordLock(folder, name);
    if (!lock->TryTake()) continue;  // its save runs at another station of this user
    const QString path = common::JoinPath(folder, name);
    const QByteArray record = common::ReadFileBytes(path);
    // Written whole and renamed in once, never changed since: its change
    // time is when its save wrote it.
    const std::optional<common::FileIdentity> written = common::EntryIdentityAt(path);
    QString target;
    for (const QByteArray& line : record.split('\n'))
      if (line.startsWith("target=")) target = QString::fromUtf8(line.mid(7));
    // By path: the record is in the user's own private state folder.
    if (target.isEmpty() || finish(target, record, written ? written->changedNs : 0)) common::RemoveInOwnFolder(path);
  }
}

RecordFileMove::RecordFileMove(QString source, QString target, Kind kind, ImageAppender append, QString mark)
    : source_(std::move(source)),
      target_(std::move(target)),
      kind_(kind),
      append_(std::move(append)),
      mark_(std::move(mark)) {}

bool RecordFileMove::UndoneByMark() const {
  // An append's pages always carry the mark (a TIFF document gets TIFF
  // pages); a file moved as it is only when it is a TIFF or a PDF. A
  // Replace is undone from what it kept aside.
  return !mark_.isEmpty() && kind_ != Kind::Replace && (kind_ == Kind::Append || CarriesMarks(source_));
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

RecordFileMove::Placement RecordFileMove::Placed(const QString& temp, const QString& target) {
  Placement placement;
  placement.temp = temp;
  placement.target = target;
  if (!target.isEmpty()) placement.found = common::EntryIdentityAt(target);
  return placement;
}

void RecordFileMove::RemoveTemporaries() {
  for (Placement& file : files_) {
    common::RemoveOwnFile(file.temp);
    file.temp.clear();
  }
}

void RecordFileMove::Prepare() {
  // Read once, before anything is placed: once the target's text side file
  // is in place, a name that differs only in letter case leads to it.
  // What the record's file and its text are as read here is all that Finish,
  // or the repair of a save that stopped, ever removes under their names.
  sourceSide_ = ExistingSideFile(source_);
  sourceRead_ = common::EntryIdentityAt(source_);
  sourceSideRead_ = sourceSide_.isEmpty() ? std::nullopt : common::EntryIdentityAt(sourceSide_);
  sourceText_ = sourceSide_.isEmpty() ? QByteArray() : common::ReadFileBytes(sourceSide_);
  const QString& sourceSide = sourceSide_;
  const QString targetSide = TargetSideFile(target_, sourceSide, kind_);
  const QString sideTarget = targetSide.isEmpty() ? ChangeExtension(target_, QStringLiteral("TXT")) : targetSide;
  files_.clear();
  try {
    files_.push_back(Placed(MakeTemporary(target_), target_));
    const QString temp = files_.back().temp;
    if (kind_ == Kind::Append) {
      CopyInto(target_, temp);
      // The pages go in with the save's mark: from a marked copy of the
      // record's file (TIFF pages for a TIFF document), which itself is
      // never written.
      QString pages = source_;
      if (!mark_.isEmpty()) {
        if (!IsPdfName(target_) && !platform::imaging::IsTiffFile(source_)) {
          pages = AsTiffPages(source_, target_);
          files_.push_back(Placed(pages));  // removed with the temporaries
        } else {
          pages = MakeTemporary(common::JoinPath(common::GetFolderPart(target_), common::GetFileNamePart(source_)));
          files_.push_back(Placed(pages));
          CopyInto(source_, pages);
        }
        MarkPages(pages);
      }
      if (!append_ || append_(pages, temp) != 0)
        throw QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), target_,
                      QStringLiteral("the pages of %1 could not be appended").arg(source_));
      if (pages != source_) {
        common::RemoveOwnFile(pages);
        files_.pop_back();
      }
    } else {
      CopyInto(source_, temp);
      MarkPages(temp);
    }
    GiveModeOf(kind_ == Kind::Move ? source_ : target_, temp);
    if (!sourceSide.isEmpty() || !targetSide.isEmpty()) {
      files_.push_back(Placed(MakeTemporary(sideTarget), sideTarget));
      const QString sideTemp = files_.back().temp;
      if (!targetSide.isEmpty() && kind_ == Kind::Append) CopyInto(targetSide, sideTemp);
      if (!sourceSide.isEmpty()) common::AppendTextFile(sourceSide, sideTemp);
      GiveModeOf(targetSide.isEmpty() ? sourceSide : targetSide, sideTemp);
    }
    // A rename keeps the device and inode: what each name will hold once
    // placed, for telling later whether it still does.
    for (Placement& file : files_) file.placedAs = IdentityText(file.temp);
    // Where what each target holds now is kept while the move is undecided:
    // named now, so a journal can say it before anything is placed. A save
    // that marks its pages needs no copy of a document it appends to or
    // makes: undoing it removes exactly its pages, whatever others wrote.
    // What it replaces is kept under a name after the save's own token.
    SaveMark read;
    const QString token = ReadSaveMark(mark_, read) ? read.token : QString();
    for (Placement& file : files_) {
      if (!QFileInfo::exists(file.target) || UndoneByMark()) continue;
      file.aside = token.isEmpty() || QFileInfo::exists(SaveAsideName(file.target, token))
                       ? MakeAsideName(file.target)
                       : SaveAsideName(file.target, token);
    }
  } catch (...) {
    RemoveTemporaries();
    throw;
  }
}

QStringList RecordFileMove::Journal() const {
  static const char* const kinds[] = {"Move", "Replace", "Append"};
  QStringList lines{QStringLiteral("source=") + source_, QStringLiteral("kind=") + kinds[int(kind_)]};
  if (!mark_.isEmpty()) lines << QStringLiteral("mark=") + mark_;
  if (!sourceText_.isEmpty()) lines << QStringLiteral("text=") + QString::fromLatin1(sourceText_.toPercentEncoding());
  // The record's file and text as read: all that a repair may remove under
  // their names once the row is stored.
  lines << QStringLiteral("sourceIdentity=") + (sourceRead_ ? sourceRead_->ToText() : QString());
  if (sourceSideRead_) lines << QStringLiteral("sourceTextIdentity=") + sourceSideRead_->ToText();
  // Each target with what it will be kept aside as, the file placed there,
  // the target as found (what the aside becomes a link of)
  // and the temporary it is built under (which a stop before its rename
  // leaves, holding that file).
  for (const Placement& file : files_)
    lines << QStringLiteral("placement=") + file.target + u'|' + file.aside + u'|' + file.placedAs + u'|' +
                 (file.found ? file.found->ToText() : QString()) + u'|' + file.temp;
  return lines;
}

void RecordFileMove::Place() {
  try {
    for (const Placement& file : files_)
      if (common::EntryIdentityAt(file.target) != file.found)
        throw QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), file.target,
                      QStringLiteral("another program changed the file while it was being saved; "
                                     "the pages are still in %1")
                          .arg(source_));
    for (Placement& file : files_) {
      if (!file.aside.isEmpty()) {
        // A second name of the target as found, or a copy of it where the
        // file system has no links: what Finish and Undo remove by its id.
        if (platform::system::HardLink(file.target, file.aside)) {
          file.asideId = file.found ? std::optional<common::FileId>(file.found->id) : std::nullopt;
        } else {
          common::CopyFile(file.target, file.aside);
          file.asideId = common::EntryIdAt(file.aside);
        }
      }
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
  if (byMark && !files_.empty() && files_.front().placed && !common::SameFile(target_, source_))
    RemoveMarkedPages(target_, mark_, sourceText_);
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    // Put back, or taken away, only while the name holds the very file this
    // move placed there.
    if (file->placed && !byMark && HoldsPlaced(file->target, file->placedAs)) {
      if (IsPlainFile(file->aside))
        PutAsideBack(file->aside, file->target);
      else if (file->aside.isEmpty() && !common::SameFile(file->target, source_))
        RemoveJudged(file->target, PlacedIdOf(file->placedAs));
    }
    if (IsPlainFile(file->aside) && file->placed) {
      // The target was written since: what it replaced stays beside, where
      // the save's own record names it.
    } else if (!file->aside.isEmpty()) {
      RemoveJudged(file->aside, file->asideId);
    }
    file->placed = false;
    file->aside.clear();
    file->asideId.reset();
  }
}

void RecordFileMove::Finish() {
  done_ = true;
  const QString& sourceSide = sourceSide_;
  for (Placement& file : files_) {
    if (!file.aside.isEmpty()) RemoveJudged(file.aside, file.asideId);
    file.aside.clear();
    file.asideId.reset();
  }
  for (const auto& entry : {std::pair{source_, sourceRead_}, std::pair{sourceSide, sourceSideRead_}}) {
    const QString& old = entry.first;
    const std::optional<common::FileIdentity>& judged = entry.second;
    if (old.isEmpty() || !judged || !QFile::exists(old)) continue;
    // On a file system that ignores letter case the old name is the new file.
    const bool isTarget = std::any_of(files_.begin(), files_.end(), [&old](const Placement& file) {
      return common::SameFile(old, file.target);
    });
    if (isTarget) continue;
    // Only the very file the save read goes: what another account put under
    // its name in the shared folder since stays where it is.
    const int error = common::RemoveTheFileRead(old, *judged);
    if (error > 0)
      throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), old,
                    QStringLiteral("the pages are in %1; the old file could not be removed: %2")
                        .arg(target_, QString::fromLocal8Bit(std::strerror(error))));
  }
  // The note of where this record's saves marked pages goes with its file.
  if (!QFile::exists(source_)) RemoveNoteOf(source_);
}

void RecordFileMove::Commit() {
  Place();
  Finish();
}

}  // namespace quillmark

#include "quillmark/engine/database/record_file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/file_move.h"
#include "common/file_trust.h"
#include "common/replace_aside.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/save_marks.h"
#include "quillmark/engine/database/save_notes.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/database/save_side_text.h"
#include "quillmark/engine/names/page_names.h"

namespace quillmark {
namespace {

using common::QmError;

// An empty temporary file beside `near`, keeping its extension so the image
// code reads it as the same kind of file.
common::HeldFile MakeTemporary(const common::HeldFile& near) {
  return MakeHiddenFileBeside(near, QStringLiteral(".XXXXXX"));
}

// The pages of a record's own file as they go into a TIFF document: the
// file itself when it is a TIFF, else its pages written as a TIFF under a
// temporary beside `near` (AppendImage converts them so anyway), so that
// they can carry the save's mark there.
common::HeldFile AsTiffPages(const common::HeldFile& file, const common::HeldFile& near) {
  const common::HeldFile temp = MakeTemporary(common::HeldFile(common::JoinPath(
      common::GetFolderPart(near.ToOpen()), QFileInfo(file.ToOpen()).completeBaseName() + QStringLiteral(".TIF"))));
  common::RemoveOwnFile(temp.ToOpen());  // AppendPages makes the TIFF under the name
  try {
    platform::imaging::AppendPages(temp.ToOpen(), file.ToOpen(), 1, platform::imaging::PageCount(file.ToOpen()));
  } catch (...) {
    common::RemoveOwnFile(temp.ToOpen());
    throw;
  }
  return temp;
}

// Copies source over the (existing, empty) temporary, every byte or an error.
// Both sit in shared folders: neither is entered through a link, nor waited
// on as a pipe.
void CopyInto(const common::HeldFile& heldSource, const common::HeldFile& heldTemp) {
  const QString& source = heldSource.ToOpen();
  const QString& temp = heldTemp.ToOpen();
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
void RenameOver(const common::HeldFile& from, const common::HeldFile& to, const QString& whereThePagesAre) {
  try {
    common::SyncFile(from.ToOpen());
    common::MoveFile(from.ToOpen(), to.ToOpen(), common::ExistingTarget::Replace);
  } catch (const common::MovedNotFlushed& e) {
    throw common::MovedNotFlushed(e.number(), e.description(), to.ToOpen(), whereThePagesAre);
  } catch (const QmError& e) {
    throw QmError(e.number(), e.description(), to.ToOpen(), whereThePagesAre);
  }
}

// The text side file a move to `target` writes over: the target's own
// (appended to, or replaced by the source's), unless it is the source's
// side file itself, which a rename in letter case only moves to the new
// spelling. Empty when the target has none or the move leaves it alone.
common::HeldFile TargetSideFile(const common::HeldFile& target, const common::HeldFile& sourceSide,
                                RecordFileMove::Kind kind) {
  const common::HeldFile side = ExistingSideFile(target);
  if (side.IsEmpty() || (!sourceSide.IsEmpty() && common::SameFile(side.ToOpen(), sourceSide.ToOpen()))) return {};
  if (kind == RecordFileMove::Kind::Append) return side;
  return sourceSide.IsEmpty() ? common::HeldFile() : side;
}

// A temporary takes the mode of the file it stands for (the one it
// replaces, or the record's own file it renames), read through that file's
// own descriptor; a file new to the folder gets the mode any new file of the
// user gets (0666 & ~umask), as a released one has. The mode is set through
// the temporary's descriptor, once it shows the save's own file, so it never
// lands on a link or another file put under the temporary's name.
void GiveModeOf(const common::HeldFile& model, const common::HeldFile& heldTemp) {
  const QString& temp = heldTemp.ToOpen();
  mode_t mode = mode_t(common::NewFileMode());
  if (!model.IsEmpty()) {
    // No right to read it is needed to know its mode.
    const int fd = common::OpenInSharedFolder(model.ToOpen(), O_PATH);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) mode = mode_t(common::CopiedFileMode(info.st_mode));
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

}  // namespace

RecordFileMove::RecordFileMove(const common::HeldFile& source, const common::HeldFile& target, Kind kind,
                               ImageAppender append, QString mark)
    : source_(source), target_(target), kind_(kind), append_(std::move(append)), mark_(std::move(mark)) {}

bool RecordFileMove::UndoneByMark() const {
  // An append's pages always carry the mark (a TIFF document gets TIFF
  // pages); a file moved as it is only when it is a TIFF or a PDF. A
  // Replace is undone from what it kept aside.
  return !mark_.isEmpty() && kind_ != Kind::Replace && (kind_ == Kind::Append || CarriesMarks(source_));
}

void RecordFileMove::MarkPages(const common::HeldFile& file) const {
  MarkSavePages(file, mark_);
}

QString RecordFileMove::Named(const common::HeldFile& file) const {
  return named_ ? named_(file.ToOpen()) : file.ToOpen();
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

RecordFileMove::Placement RecordFileMove::Placed(const common::HeldFile& temp, const common::HeldFile& target) {
  Placement placement;
  placement.temp = temp;
  placement.target = target;
  if (!target.IsEmpty()) placement.found = common::EntryIdentityAt(target.ToOpen());
  return placement;
}

void RecordFileMove::RemoveTemporaries() {
  for (Placement& file : files_) {
    if (!file.temp.IsEmpty()) common::RemoveOwnFile(file.temp.ToOpen());
    file.temp = {};
  }
}

void RecordFileMove::Prepare() {
  // Read once, before anything is placed: once the target's text side file
  // is in place, a name that differs only in letter case leads to it.
  // What the record's file and its text are as read here is all that Finish,
  // or the repair of a save that stopped, ever removes under their names.
  // The record's text as its name holds it, read through the one way in: a
  // link or pipe there is named, nothing of it appended.
  sourceSide_ = SideEntryOf(source_);
  sourceRead_ = common::EntryIdentityAt(source_.ToOpen());
  sourceSideRead_ = sourceSide_.IsEmpty() ? std::nullopt : common::EntryIdentityAt(sourceSide_.ToOpen());
  const common::HeldFile& sourceSide = sourceSide_;
  const common::HeldFile targetSide = TargetSideFile(target_, sourceSide, kind_);
  const common::HeldFile sideTarget =
      targetSide.IsEmpty() ? ChangeExtension(target_, QStringLiteral("TXT")) : targetSide;
  files_.clear();
  try {
    files_.push_back(Placed(MakeTemporary(target_), target_));
    const common::HeldFile temp = files_.back().temp;
    if (kind_ == Kind::Append) {
      CopyInto(target_, temp);
      // The pages go in with the save's mark: from a marked copy of the
      // record's file (TIFF pages for a TIFF document), which itself is
      // never written.
      common::HeldFile pages = source_;
      if (!mark_.isEmpty()) {
        if (!IsPdfName(target_) && !platform::imaging::IsTiffFile(source_.ToOpen())) {
          pages = AsTiffPages(source_, target_);
          files_.push_back(Placed(pages));  // removed with the temporaries
        } else {
          pages = MakeTemporary(common::HeldFile(
              common::JoinPath(common::GetFolderPart(target_.ToOpen()), common::GetFileNamePart(source_.ToOpen()))));
          files_.push_back(Placed(pages));
          CopyInto(source_, pages);
        }
        // With what it will write of the text: a save taken back after this
        // one finds this one's text by it.
        MarkSavePages(pages, mark_, SavedTextRecord(AppendedText(targetSide, sourceSideRead_)));
      }
      if (!append_ || append_(pages.ToOpen(), temp.ToOpen()) != 0)
        throw QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), target_.ToOpen(),
                      QStringLiteral("the pages of %1 could not be appended").arg(source_.ToOpen()));
      if (pages != source_) {
        common::RemoveOwnFile(pages.ToOpen());
        files_.pop_back();
      }
    } else {
      CopyInto(source_, temp);
      MarkPages(temp);
    }
    GiveModeOf(kind_ == Kind::Move ? source_ : target_, temp);
    if (!sourceSide.IsEmpty() || !targetSide.IsEmpty()) {
      files_.push_back(Placed(MakeTemporary(sideTarget), sideTarget));
      const common::HeldFile sideTemp = files_.back().temp;
      if (!targetSide.IsEmpty() && kind_ == Kind::Append) CopyInto(targetSide, sideTemp);
      if (!sourceSide.IsEmpty()) common::AppendTextFile(sourceSide.ToOpen(), sideTemp.ToOpen());
      GiveModeOf(targetSide.IsEmpty() ? sourceSide : targetSide, sideTemp);
    }
    // A rename keeps the device and inode: what each name will hold once
    // placed, for telling later whether it still does.
    for (Placement& file : files_) file.placedAs = IdentityText(file.temp);
    // Where what each target holds now is kept while the move is undecided:
    // named now, so a journal can say it before anything is placed. A save
    // that marks its pages needs no copy of a document it appends to or
    // makes: undoing it removes exactly its pages, whatever others wrote.
    // A text file carries no mark: its old text is always kept, and taken
    // back by identity. What a save keeps is named after its own token.
    SaveMark read;
    const QString token = ReadSaveMark(mark_, read) ? read.token : QString();
    for (Placement& file : files_) {
      if (!QFileInfo::exists(file.target.ToOpen()) || (UndoneByMark() && &file == &files_.front())) continue;
      file.aside = token.isEmpty() || QFileInfo::exists(SaveAsideName(file.target, token).ToOpen())
                       ? MakeAsideName(file.target)
                       : SaveAsideName(file.target, token);
    }
  } catch (...) {
    RemoveTemporaries();
    throw;
  }
}

QString RecordFileMove::KeptText(const Placement& file) {
  if (file.copied) return file.copied->ToFullText();
  return file.found ? file.found->ToFullText() : QString();
}

QStringList RecordFileMove::Journal() const {
  static const char* const kinds[] = {"Move", "Replace", "Append"};
  QStringList lines{QStringLiteral("source=") + Named(source_), QStringLiteral("kind=") + kinds[int(kind_)]};
  if (!mark_.isEmpty()) lines << QStringLiteral("mark=") + mark_;
  // The record's file and text as read: all that a repair may remove under
  // their names once the row is stored.
  lines << QStringLiteral("sourceIdentity=") + (sourceRead_ ? sourceRead_->ToText() : QString());
  if (sourceSideRead_) lines << QStringLiteral("sourceTextIdentity=") + sourceSideRead_->ToText();
  // Their birth and modification times, in lines earlier readers pass by: a
  // removal of them stopped after the move to its private name is put back
  // at the next start, with a new change time, and only these still tell
  // the very file read.
  if (sourceRead_ && sourceRead_->hasExtra())
    lines << QStringLiteral("sourceIdentityExtra=") + sourceRead_->ExtraText();
  if (sourceSideRead_ && sourceSideRead_->hasExtra())
    lines << QStringLiteral("sourceTextIdentityExtra=") + sourceSideRead_->ExtraText();
  // Each target with what it will be kept aside as, the file placed there,
  // the target as found (the very file the aside holds once the two are
  // exchanged) and the temporary it is built under (which a stop before
  // its rename leaves, holding that file); then the parts of the placed and
  // found identities the first five fields leave out (birth time,
  // generation, modification time), and, where the file system could not
  // exchange, the identity of the copy kept aside.
  for (const Placement& file : files_) {
    const QString placed = common::FileIdentity::FieldsOf(file.placedAs);
    const QString found = file.found ? file.found->ToText() : QString();
    const auto named = [this](const common::HeldFile& path) { return path.IsEmpty() ? QString() : Named(path); };
    lines << QStringLiteral("placement=") + named(file.target) + u'|' + named(file.aside) + u'|' + placed + u'|' +
                 found + u'|' + named(file.temp) + u'|' + common::FileIdentity::ExtraOf(file.placedAs) + u'|' +
                 (file.found ? file.found->ExtraText() : QString()) + u'|' +
                 (file.copied ? file.copied->ToFullText() : QString());
  }
  return lines;
}

NotedSave RecordFileMove::noted() const {
  NotedSave noted;
  for (const Placement& file : files_) {
    const QString found = !file.aside.IsEmpty() ? KeptText(file) : QString();
    const QString there = !file.aside.IsEmpty() && file.found ? file.found->ToFullText() : QString();
    if (file.target == target_) {
      noted.keptDocument = found;
      noted.documentPlaced = file.placedAs;
      noted.documentThere = there;
    } else if (!file.target.IsEmpty()) {
      noted.textFound = found;
      noted.textPlaced = file.placedAs;
      noted.textThere = there;
    }
  }
  return noted;
}

void RecordFileMove::PlaceWithAside(Placement& file) {
  const QString pagesAt = QStringLiteral("the pages are still in %1").arg(source_.ToOpen());
  const common::HeldFile built = file.temp;
  // The new file, whole and flushed, under the aside's name: nothing else
  // is ever there (the name is the save's own, reserved in Prepare).
  try {
    common::SyncFile(built.ToOpen());
    try {
      common::MoveFile(built.ToOpen(), file.aside.ToOpen(), common::ExistingTarget::Refuse);
    } catch (const common::MovedNotFlushed&) {
      // renamed; the folder is flushed once everything is in place
    }
  } catch (const QmError& e) {
    throw QmError(e.number(), e.description(), file.target.ToOpen(), pagesAt);
  }
  file.temp = {};
  file.atAside = true;
  // Under the document's lock: the new file in, and the very file found
  // (whoever owns it) under the aside's name, in one step; neither name is
  // ever empty and no file has two names. Where the file system has no
  // exchange (an NFS or SMB share among them), the new file goes back to
  // the name it was built under, the target is copied aside, the copy's
  // own identity journaled, then the new file is renamed over the target.
  common::AsideRecords records;
  records.copying = [&] {
    file.atAside = false;
    file.temp = built;
  };
  records.copied = [&](const common::FileIdentity& copy) {
    file.copied = copy;
    file.asideId = copy.id;
    if (journalChanged_) journalChanged_(Journal());
  };
  records.in = [&](const common::AsideOutcome& outcome) {
    file.atAside = false;
    file.temp = {};
    file.placed = true;
    if (outcome.way == common::AsideWay::Exchanged)
      file.asideId = file.found ? std::optional<common::FileId>(file.found->id) : std::nullopt;
  };
  common::AsideOutcome outcome;
  try {
    outcome = common::ReplaceWithAside(file.aside.ToOpen(), file.target.ToOpen(), file.aside.ToOpen(), records,
                                       built.ToOpen());
  } catch (const common::ExchangeRefused& e) {
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), file.target.ToOpen(),
                  QStringLiteral("%1 could not be replaced: %2; %3")
                      .arg(file.target.ToOpen(), QString::fromLocal8Bit(std::strerror(e.systemError())), pagesAt));
  } catch (const QmError& e) {
    throw QmError(e.number(), e.description(), file.target.ToOpen(), pagesAt);
  }
  // Once it is there (a failed flush after the rename included), undoing
  // must take it away again.
  if (outcome.unflushed)
    throw common::MovedNotFlushed(outcome.unflushed->number(), outcome.unflushed->description(), file.target.ToOpen(),
                                  pagesAt);
}

void RecordFileMove::RenameIn(Placement& file, const QString& whereThePagesAre) {
  try {
    RenameOver(file.temp, file.target, whereThePagesAre);
  } catch (const common::MovedNotFlushed&) {
    file.temp = {};
    file.placed = true;
    throw;
  }
  file.temp = {};
  file.placed = true;
}

void RecordFileMove::Place() {
  try {
    for (const Placement& file : files_)
      if (common::EntryIdentityAt(file.target.ToOpen()) != file.found)
        throw QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), file.target.ToOpen(),
                      QStringLiteral("another program changed the file while it was being saved; "
                                     "the pages are still in %1")
                          .arg(source_.ToOpen()));
    for (Placement& file : files_) {
      if (!file.aside.IsEmpty()) {
        PlaceWithAside(file);
        continue;
      }
      RenameIn(file, QStringLiteral("the pages are still in %1").arg(source_.ToOpen()));
    }
    common::SyncFolder(common::GetFolderPart(target_.ToOpen()));
  } catch (...) {
    Undo();
    throw;
  }
}

void RecordFileMove::Undo() {
  done_ = true;
  RemoveTemporaries();
  const bool byMark = UndoneByMark();
  if (byMark && !files_.empty() && files_.front().placed && !common::SameFile(target_.ToOpen(), source_.ToOpen()))
    RemoveMarkedPages(target_, mark_);
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    if (file->atAside) {
      // Never exchanged: the aside's name holds the new file, which goes.
      RemoveJudged(file->aside, PlacedIdOf(file->placedAs));
      file->atAside = false;
      file->aside = {};
      continue;
    }
    // Put back, or taken away, only while the name holds the very file this
    // move placed there; the document's own pages of a marked save went by
    // their mark.
    const bool pagesByMark = byMark && &*file == &files_.front();
    const bool keptThere = !file->aside.IsEmpty() && HoldsPlaced(file->aside, KeptText(*file));
    bool putBack = false;
    if (file->placed && !pagesByMark && HoldsPlaced(file->target, file->placedAs)) {
      if (keptThere) {
        PutAsideBack(file->aside, file->target);
        putBack = true;
      } else if (file->aside.IsEmpty() && !common::SameFile(file->target.ToOpen(), source_.ToOpen())) {
        RemoveJudged(file->target, PlacedIdOf(file->placedAs));
      }
    }
    if (!putBack && file->placed && IsPlainFile(file->aside)) {
      // The target was written since: what it replaced stays beside, named.
      leftBeside_ << file->aside;
    } else if (!putBack && !file->aside.IsEmpty()) {
      RemoveJudged(file->aside, file->asideId);
    }
    file->placed = false;
    file->aside = {};
    file->asideId.reset();
  }
}

void RecordFileMove::Finish() {
  done_ = true;
  const common::HeldFile& sourceSide = sourceSide_;
  for (Placement& file : files_) {
    if (!file.aside.IsEmpty()) RemoveJudged(file.aside, file.asideId);
    file.aside = {};
    file.asideId.reset();
  }
  for (const auto& entry : {std::pair{source_, sourceRead_}, std::pair{sourceSide, sourceSideRead_}}) {
    const QString& old = entry.first.ToOpen();
    const std::optional<common::FileIdentity>& judged = entry.second;
    if (old.isEmpty() || !judged || !QFile::exists(old)) continue;
    // On a file system that ignores letter case the old name is the new file.
    const bool isTarget = std::any_of(files_.begin(), files_.end(), [&old](const Placement& file) {
      return common::SameFile(old, file.target.ToOpen());
    });
    if (isTarget) continue;
    // Only the very file the save read goes: what another account put under
    // its name in the shared folder since stays where it is.
    const int error = common::RemoveTheFileRead(old, *judged);
    if (error > 0)
      throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), old,
                    QStringLiteral("the pages are in %1; the old file could not be removed: %2")
                        .arg(target_.ToOpen(), QString::fromLocal8Bit(std::strerror(error))));
  }
  // This save's lines leave the note of where the record's saves marked
  // pages; the note goes with the last of them.
  RemoveSaveFromNote(source_, targetNamed(), mark_);
}

void RecordFileMove::Commit() {
  Place();
  Finish();
}

void KeepSaveRecordsWithPlace(const QuillmarkState& qm, RecordFileMove& move,
                              std::function<void(const QStringList& journal)> rewrite) {
  move.SetJournalChanged([&qm, &move, rewrite = std::move(rewrite)](const QStringList& journal) {
    if (rewrite) rewrite(journal);
    NoteMarkedSave(qm, move);
  });
}

}  // namespace quillmark

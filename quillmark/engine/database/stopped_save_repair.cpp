#include "quillmark/engine/database/stopped_save_repair.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <optional>

#include "common/hidden_names.h"
#include "common/replace_aside.h"
#include "quillmark/engine/database/data_events.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/own_save_record.h"
#include "quillmark/engine/database/save_marks.h"
#include "quillmark/engine/database/save_notes.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/database/save_side_text.h"

namespace quillmark {
namespace {

using common::ResolvedPath;

// Whether a file the lock's journal names is one a save to `own` (the
// target) makes: the target itself or its text side file, beside it, and
// what it kept aside under the program's own temporary name in that same
// folder. All are entries with their folders resolved, or reached through
// the one folder the repair holds.
bool IsOwnPlacement(const QuillmarkState& qm, const common::HeldFile& heldOwn, const common::HeldFile& heldPlaced,
                    const common::HeldFile& heldAside) {
  const QString& own = heldOwn.ToOpen();
  const QString& placed = heldPlaced.ToOpen();
  const QString& aside = heldAside.ToOpen();
  if (own.isEmpty() || placed.isEmpty() || !InsideJobFolders(qm, heldPlaced)) return false;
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

// One placement of the save's record as the repair reaches its files: the
// target, the aside and the temporary through the folders it holds, the
// identities as the record gives them.
struct Reached {
  common::HeldFile target;
  common::HeldFile aside;
  common::HeldFile temp;
  QString placedAs;
  QString found;
  QString copied;
  const QString& kept() const { return copied.isEmpty() ? found : copied; }
};

bool RepairInFolders(const QuillmarkState& qm, const QString& target, const QByteArray& journal,
                     const SaveRecordRead& read, const SaveFoldersHeld& folders,
                     const std::function<bool(const QString& image)>& named,
                     const std::function<bool(const QByteArray& journal)>& store, const RecordImageOf& recordImage,
                     QStringList* left, qint64 journalWrittenNs,
                     const std::function<void(const QByteArray& record)>& rewrite) {
  const bool identified = read.identified;
  const std::optional<common::FileIdentity>& sourceRead = read.sourceRead;
  const std::optional<common::FileIdentity>& sourceSideRead = read.sourceSideRead;
  const QString& source = read.source;
  const QString& image = read.image;
  const QString& mark = read.mark;
  const QString& kind = read.kind;
  const QStringList& key = read.key;
  // A path the record names (the job's spelling) as the repair reaches it:
  // through the folder it holds, else (a record of the older form) by the
  // name itself.
  const auto heldOr = [&folders](const QString& path, const QString& otherwise) {
    return folders.Held(path).value_or(common::HeldFile(otherwise));
  };
  const auto entry = [&heldOr](const QString& path) { return heldOr(path, ResolvedEntry(path)); };
  // What is named for the user is spelt as the job names it.
  HeldFiles reached;
  const auto spelt = qScopeGuard([&] {
    if (left)
      for (const common::HeldFile& each : std::as_const(reached)) *left << folders.AsNamed(each.ToOpen());
  });
  HeldFiles* const told = left ? &reached : nullptr;
  // The document as the save named it in this account's note.
  const QString documentNamed = read.placements.front().target;
  // The record's old file is where the image column's text leads, as the
  // record's own move found it; a journal naming another file is not ours.
  // One naming files outside this station's folders may be another
  // station's, whose folders differ: left for it.
  QString oldNamed = RecordImagePath(image, qm.InputFolder(), qm.OutputFolder());
  if (!QFileInfo::exists(heldOr(oldNamed, oldNamed).ToOpen()) && !source.isEmpty()) {
    // Gone since (the record was saved again elsewhere): the text still
    // leads to the source under the input folder as under the output folder.
    for (const QString& folder : {qm.InputFolder(), qm.OutputFolder()}) {
      const QString relative = Slashed(image);
      QString root = Slashed(folder);
      while (root.endsWith(u'/')) root.chop(1);
      if (!root.isEmpty() && ResolvedPath(root + (relative.startsWith(u'/') ? relative : u'/' + relative)) ==
                                 ResolvedPath(source))
        oldNamed = source;
    }
  }
  if (!InsideJobFolders(qm, oldNamed) || source.isEmpty() || !InsideJobFolders(qm, source)) return false;
  if (ResolvedPath(source) != ResolvedPath(oldNamed)) return true;
  // The record's old file as reached.
  const common::HeldFile old = heldOr(oldNamed, oldNamed);
  const common::HeldFile own = entry(target);
  std::vector<Reached> placements;
  for (const SaveRecordRead::Placement& recorded : read.placements) {
    Reached placed{entry(recorded.target),
                   recorded.aside.isEmpty() ? common::HeldFile() : entry(recorded.aside),
                   recorded.temp.isEmpty() ? common::HeldFile() : entry(recorded.temp),
                   recorded.placedAs,
                   recorded.found,
                   recorded.copied};
    if (!InsideJobFolders(qm, placed.target) || (!placed.aside.IsEmpty() && !InsideJobFolders(qm, placed.aside)))
      return false;
    if (!IsOwnPlacement(qm, own, placed.target, placed.aside)) return true;
    if (!placed.temp.IsEmpty() && !IsOwnPlacement(qm, own, placed.target, placed.temp)) placed.temp = {};
    placements.push_back(std::move(placed));
  }
  // A stop before a rename leaves its temporary: it goes only while it is
  // still the file the save built there (a placed one has left the name).
  // Nothing was placed at that target then.
  std::vector<bool> neverPlaced;
  for (const Reached& placed : placements) {
    neverPlaced.push_back(!placed.temp.IsEmpty() && HoldsPlaced(placed.temp, placed.placedAs));
    if (!placed.temp.IsEmpty() && common::EntryIdentityAt(placed.temp.ToOpen()))
      RemoveJudged(placed.temp, PlacedIdOf(placed.placedAs));
  }
  // A stop while the target was being copied aside (where the file system
  // cannot exchange) leaves the copy's temporary, known by its name beside
  // the aside's.
  for (const Reached& placed : placements) {
    const QStringList stays =
        placed.aside.IsEmpty() ? QStringList() : common::RemoveCopyTemporaries(placed.aside.ToOpen());
    if (told)
      for (const QString& stay : stays) *told << common::HeldFile(stay);
  }
  // A stop between the new file's rename to the aside's name and its
  // exchange with the target leaves it there: it goes, and nothing was
  // placed at that target.
  for (size_t p = 0; p < placements.size(); ++p) {
    Reached& placed = placements[p];
    if (placed.aside.IsEmpty() || !HoldsPlaced(placed.aside, placed.placedAs)) continue;
    if (RemoveJudged(placed.aside, PlacedIdOf(placed.placedAs)) == 0) placed.aside = {};
    neverPlaced[p] = true;
  }
  // Nothing was placed at a target that is still the file found, whose
  // aside is a second name of it (as earlier versions kept it) or a copy of
  // it, or whose temporary was never renamed (another save may have written
  // the target since): the aside is no document the save replaced, and
  // goes as what it is.
  for (size_t p = 0; p < placements.size(); ++p) {
    Reached& placed = placements[p];
    const std::optional<common::FileIdentity> found = common::FileIdentity::FromText(placed.found);
    const std::optional<common::FileIdentity> kept = common::FileIdentity::FromText(placed.kept());
    // Still the file found as far as a rename keeps: a file another save
    // made on the inode number the found one freed (where it was copied
    // aside and replaced) is born later.
    const bool stillFound = HoldsPlaced(placed.target, placed.found);
    if (placed.aside.IsEmpty() || !found || !kept || (!stillFound && !neverPlaced[p])) continue;
    if (RemoveJudged(placed.aside, kept->id) == 0 || !common::EntryIdentityAt(placed.aside.ToOpen())) placed.aside = {};
  }
  const common::HeldFile document = placements.front().target;
  // A journal of the older form names no identity: a file there now is
  // taken for the one its save read only when it was last changed before
  // the journal was written (a file put under the name since is newer; the
  // kernel sets a change time on every write, link and rename, and nobody
  // can set it back). Without the journal's time, nothing is.
  const auto readBefore = [&](const common::HeldFile& path) -> std::optional<common::FileIdentity> {
    const std::optional<common::FileIdentity> now = common::EntryIdentityAt(path.ToOpen());
    if (identified || journalWrittenNs <= 0 || !now || !now->isRegular() || now->changedNs > journalWrittenNs)
      return std::nullopt;
    return now;
  };
  HeldFiles leftAlone;  // what was found where the save's own files were, and left
  // What the save kept aside goes only while it is the target's old file it
  // is a link of (or, from a journal of the older form, a file older than
  // the journal); anything else there stays, named.
  const auto dropAsides = [&] {
    for (const Reached& placed : placements) {
      if (placed.aside.IsEmpty() || !common::EntryIdentityAt(placed.aside.ToOpen())) continue;
      std::optional<common::FileId> kept;
      if (const std::optional<common::FileIdentity> found = common::FileIdentity::FromText(placed.kept()))
        kept = found->id;
      else if (const std::optional<common::FileIdentity> older = readBefore(placed.aside))
        kept = older->id;
      if (!kept || RemoveJudged(placed.aside, kept) != 0) leftAlone << placed.aside;
    }
  };
  // The record's old file and its text go only while each is the very file
  // the save read; a new page put under the name since stays, named.
  const auto removeOld = [&] {
    const common::HeldFile side = ExistingSideFile(old);
    for (const auto& pair : {std::pair{old, sourceRead}, std::pair{side, sourceSideRead}}) {
      const common::HeldFile& leftover = pair.first;
      const auto& wasRead = pair.second;
      const bool isTarget = std::any_of(placements.begin(), placements.end(), [&leftover](const Reached& p) {
        return common::SameFile(leftover.ToOpen(), p.target.ToOpen());
      });
      if (leftover.IsEmpty() || isTarget) continue;
      RemoveWhatTheSaveRead(leftover, identified ? wasRead : readBefore(leftover), leftAlone);
    }
    RemoveSaveFromNote(old, documentNamed, mark);
  };
  const bool oldStillNamed = IsPlainFile(old) && NamedByAnyRecord(qm, oldNamed, image, named);
  // Whether the row was stored: the record of the save's key names the
  // document (a journal without the key: a record names it, and none the
  // old file still).
  bool stored = false;
  if (recordImage && !key.isEmpty()) {
    const std::optional<QString> now = recordImage(key);
    const QString stores = now ? RecordImagePath(*now, qm.InputFolder(), qm.OutputFolder()) : QString();
    stored = now && common::SameFile(heldOr(stores, stores).ToOpen(), document.ToOpen());
  } else {
    stored = !oldStillNamed && NamedByAnyRecord(qm, target, QString(), named);
  }
  const bool replace = kind == QStringLiteral("Replace");
  if (stored && replace && !HoldsPlaced(document, placements.front().placedAs)) {
    // A row names the document, but the document is not the file this save
    // placed: another save's row, or this one's with the document written
    // since. Nothing proves the replaced document's bytes are where the
    // user sees them: what it kept stays beside, named, and so does the
    // record's old file.
    for (const Reached& placed : placements)
      if (!placed.aside.IsEmpty() && common::EntryIdentityAt(placed.aside.ToOpen())) leftAlone << placed.aside;
    if (told) *told << leftAlone;
    return true;
  }
  if (stored) {
    dropAsides();
    if (!NamedByAnyRecord(qm, oldNamed, image, named)) removeOld();
    if (told) *told << leftAlone;
    return true;
  }
  // Not stored. While the record still names its old file and the document
  // holds every page the save marked, the record is stored as the save meant
  // to (a Replace is undone instead: its question is asked again).
  // The text goes through the same move: stored only once its new text
  // file is the one placed.
  const Reached& side = placements.size() > 1 ? placements[1] : Reached{};
  const bool textPlaced = side.target.IsEmpty() || HoldsPlaced(side.target, side.placedAs);
  if (oldStillNamed && !replace && store && !common::SameFile(document.ToOpen(), old.ToOpen()) && textPlaced) {
    const int pages = mark.isEmpty() ? 0 : PagesOfRecordFile(old);
    const bool whole = mark.isEmpty() || (pages > 0 && PagesMarked(document, mark) == pages);
    if (IsPlainFile(document) && whole && store(journal)) {
      dropAsides();
      removeOld();
      if (told) *told << leftAlone;
      return true;
    }
  }
  if (mark.isEmpty()) {
    // A save of the older form, which marked nothing: its pages stay where
    // they are (at worst twice), and what it kept stays beside, named.
    if (told)
      for (const Reached& placed : placements)
        if (IsPlainFile(placed.aside)) *told << placed.aside;
    return true;
  }
  // Undone: exactly what the save placed goes, the document it replaced
  // back from its aside while the name holds the very file it placed, its
  // text by the identities journaled.
  if (common::SameFile(document.ToOpen(), old.ToOpen())) return true;
  // Its text only while its pages are still there: once another station
  // took the save back, a text file under the name is another save's, even
  // where it was made under the inode number the save's own had.
  const bool pagesThere =
      PagesMarked(document, mark) > 0 || HoldsPlaced(document, placements.front().placedAs);
  // Each step of the take-back goes into the save's record first, so that
  // the next start finishes a take-back that was stopped (a record of the
  // older form, judged by its time, is never written again).
  TakeBackSteps steps;
  QByteArray written = journal;
  if (!written.isEmpty() && !written.endsWith('\n')) written += '\n';
  for (const QByteArray& line : journal.split('\n'))
    if (line.startsWith("takeBack")) steps.done << QString::fromUtf8(line);
  if (identified && rewrite)
    steps.record = [&written, &rewrite](const QString& line) {
      written += line.toUtf8() + '\n';
      rewrite(written);
    };
  const HeldFiles kept = TakeBackSaveAndText(
      document, mark, placements.front().placedAs, placements.front().aside, placements.front().kept(),
      {side.target, side.aside, side.placedAs, side.kept()}, pagesThere, steps.record ? &steps : nullptr);
  // Taken back whole: its line no longer leads anyone to pages, and leaves
  // this account's note. Where something stays named, the line stays too,
  // for the station that looks again.
  if (kept.isEmpty()) RemoveSaveFromNote(old, documentNamed, mark);
  if (told) *told << kept;
  return true;
}

}  // namespace

bool RepairInterruptedSave(const QuillmarkState& qm, const QString& target, const QByteArray& journal,
                           const std::function<bool(const QString& image)>& named,
                           const std::function<bool(const QByteArray& journal)>& store,
                           const RecordImageOf& recordImage, QStringList* left, qint64 journalWrittenNs,
                           const std::function<void(const QByteArray& record)>& rewrite) {
  const SaveRecordRead read = SaveRecordRead::Of(journal);
  if (read.image.isEmpty() || read.placements.empty()) return true;
  // A save is finished or undone only in the very folders it was made in:
  // where a name leads to another folder now, nothing there is the save's,
  // and its record stays, named, for a start that finds the folder again.
  // The folders judged stay open, and the save's files are reached through
  // them from here on: a name pointed elsewhere after the check moves
  // nothing. A record of the older form names no folder: its files are
  // reached by their names, as that form was.
  const SaveFoldersHeld folders(qm, read);
  if (!folders.elsewhere().isEmpty()) {
    if (left) *left << folders.elsewhere();
    return false;
  }
  // What a repair that fails says names the files as the job does, never
  // through the descriptors of the folders it holds.
  try {
    return RepairInFolders(qm, target, journal, read, folders, named, store, recordImage, left, journalWrittenNs,
                           rewrite);
  } catch (const common::QmError& e) {
    const QString description = folders.AsNamed(e.description());
    const QString path = folders.AsNamed(e.path());
    const QString detail = folders.AsNamed(e.detail());
    if (description == e.description() && path == e.path() && detail == e.detail()) throw;
    throw common::QmError(e.number(), description, path, detail);
  }
}

}  // namespace quillmark

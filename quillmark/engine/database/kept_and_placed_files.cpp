#include "quillmark/engine/database/kept_and_placed_files.h"

#include <sys/stat.h>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/hidden_names.h"
#include "common/qm_error.h"
#include "quillmark/engine/database/save_paths.h"

namespace quillmark {
namespace {

using common::QmError;

}  // namespace

common::HeldFile MakeAsideName(const common::HeldFile& near) {
  const common::HeldFile reserved = MakeHiddenFileBeside(near, QStringLiteral(".kept.XXXXXX"));
  // Only the reservation goes, never a file put under its name since.
  common::RemoveOwnFile(reserved.ToOpen());
  return reserved;
}

common::HeldFile SaveAsideName(const common::HeldFile& near, const QString& token) {
  const QFileInfo info(near.ToOpen());
  return common::HeldFile(info.absolutePath() + u'/' +
                          common::HiddenName(QStringLiteral(".~"), info.completeBaseName(),
                                             QStringLiteral(".kept.") + token + DotExtension(info)));
}

bool IsAsideName(const QString& name) {
  static const QRegularExpression aside(QStringLiteral("^\\.~.+\\.kept\\.([A-Za-z0-9]{6}|[0-9a-f]{16})(\\.[^.]+)?$"));
  return aside.match(name).hasMatch();
}

QString IdentityText(const common::HeldFile& path) {
  const std::optional<common::FileIdentity> identity =
      path.IsEmpty() ? std::nullopt : common::EntryIdentityAt(path.ToOpen());
  return identity && identity->isRegular() ? identity->ToFullText() : QString();
}

std::optional<common::FileId> PlacedIdOf(const QString& text) {
  if (const std::optional<common::FileIdentity> identity = common::FileIdentity::FromText(text)) return identity->id;
  const QStringList parts = text.split(u':');
  bool device = false;
  bool inode = false;
  if (parts.size() != 2) return std::nullopt;
  const common::FileId id{parts[0].toULongLong(&device), parts[1].toULongLong(&inode)};
  return device && inode ? std::optional<common::FileId>(id) : std::nullopt;
}

bool HoldsPlaced(const common::HeldFile& path, const QString& placedAs) {
  const std::optional<common::FileId> placed = PlacedIdOf(placedAs);
  const std::optional<common::FileIdentity> now =
      path.IsEmpty() ? std::nullopt : common::EntryIdentityAt(path.ToOpen());
  if (!placed || !now || !now->isRegular() || now->id != *placed) return false;
  // A rename keeps the size, the birth time (or generation) and the
  // modification time too; a file made since under a freed inode number
  // was born later, and one written since was modified later.
  const std::optional<common::FileIdentity> whole = common::FileIdentity::FromText(placedAs);
  return !whole || whole->IsPlacedFile(*now);
}

int RemoveJudged(const common::HeldFile& path, const std::optional<common::FileId>& judged) {
  if (!judged) return common::kEntryChanged;
  return common::RemoveFileInIf(
      common::GetFolderPart(path.ToOpen()), common::GetFileNamePart(path.ToOpen()),
      [&](const struct stat& info) { return S_ISREG(info.st_mode) && common::FileIdOf(info) == *judged; });
}

void PutAsideBack(const common::HeldFile& aside, const common::HeldFile& target) {
  const std::optional<common::FileIdentity> kept = common::EntryIdentityAt(aside.ToOpen());
  const std::optional<common::FileIdentity> there = common::EntryIdentityAt(target.ToOpen());
  if (kept && there && kept->id == there->id) {
    RemoveJudged(aside, kept->id);
    return;
  }
  try {
    common::MoveFile(aside.ToOpen(), target.ToOpen(), common::ExistingTarget::Replace);
  } catch (const common::MovedNotFlushed&) {
  }
}

bool IsKeptAside(const common::HeldFile& aside, const QString& keptAs, const common::HeldFile& document) {
  if (!keptAs.isEmpty()) return HoldsPlaced(aside, keptAs);
  const std::optional<struct stat> kept = EntryStatusAt(aside);
  const std::optional<struct stat> now = EntryStatusAt(document);
  return kept && now && common::IsSharedFile(*kept) && kept->st_uid == now->st_uid;
}

HeldFiles TakeBackText(const PlacedText& text) {
  if (text.target.IsEmpty() || text.placedAs.isEmpty()) return {};
  const std::optional<common::FileId> found = PlacedIdOf(text.found);
  const bool asideThere = !text.aside.IsEmpty() && common::EntryIdentityAt(text.aside.ToOpen()).has_value();
  if (asideThere && HoldsPlaced(text.aside, text.placedAs)) {
    // The new text, still under the aside's name: never exchanged with the
    // text file, which holds what it held.
    RemoveJudged(text.aside, PlacedIdOf(text.placedAs));
    return {};
  }
  if (found && HoldsPlaced(text.target, text.found)) {
    // Nothing was placed: the aside is a second name of the text as it is
    // (as earlier versions kept it). A text file another save made since on
    // the inode number the found one freed is born later, and is not it.
    if (asideThere) RemoveJudged(text.aside, found);
    return {};
  }
  if (HoldsPlaced(text.target, text.placedAs)) {
    if (found && asideThere && HoldsPlaced(text.aside, text.found)) {
      PutAsideBack(text.aside, text.target);
      return {};
    }
    if (!found) {
      RemoveJudged(text.target, PlacedIdOf(text.placedAs));
      return {};
    }
    return {text.target};
  }
  // Written since: the record's text stays there too, named with what the
  // save kept of the old text.
  if (!asideThere) return {};
  return {text.aside, text.target};
}

void RemoveWhatTheSaveRead(const common::HeldFile& held, const std::optional<common::FileIdentity>& read,
                           HeldFiles& left) {
  const QString& path = held.ToOpen();
  if (path.isEmpty() || !common::EntryIdentityAt(path)) return;
  int result = read ? common::RemoveTheFileRead(path, *read) : common::kEntryChanged;
  // A removal of it that a stop cut short after its move to a private name
  // was put back under its name at the start, which set a new change time:
  // it is still the very file read while it keeps its device, inode, size,
  // birth time and modification time to the nanosecond, and goes by the
  // identity it has now.
  if (result == common::kEntryChanged && read && read->modifiedNs != 0)
    if (const std::optional<common::FileIdentity> now = common::EntryIdentityAt(path);
        now && now->isRegular() && now->modifiedNs != 0 &&
        ((read->bornNs != 0 && now->bornNs != 0) || (read->generation != 0 && now->generation != 0)) &&
        read->IsPlacedFile(*now))
      result = common::RemoveTheFileRead(path, *now);
  if (result != 0 && result != ENOENT) left << held;
}

HeldFiles RemoveDeletedRecordFiles(const common::HeldFile& file, const std::optional<common::FileIdentity>& fileRead,
                                   const common::HeldFile& side, const std::optional<common::FileIdentity>& sideRead) {
  HeldFiles left;
  for (const auto& [path, read] : {std::pair{file, fileRead}, std::pair{side, sideRead}}) {
    if (path.IsEmpty() || !read || !read->isRegular()) continue;
    const int result = common::RemoveTheFileRead(path.ToOpen(), *read);
    if (result == common::kEntryChanged)
      left << path;
    else if (result != 0 && result != ENOENT)
      throw QmError::FromErrno(result, path.ToOpen());
  }
  return left;
}

}  // namespace quillmark

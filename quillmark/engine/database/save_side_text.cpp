#include "quillmark/engine/database/save_side_text.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/text_file.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/intake/side_files.h"
#include "quillmark/engine/names/page_names.h"

namespace quillmark {

void RemoveSavedText(const QString& side, const QByteArray& chunk, bool dropEmpty) {
  if (side.isEmpty() || chunk.isEmpty() || !IsPlainFile(side)) return;
  const std::optional<common::FileIdentity> judged = common::EntryIdentityAt(side);
  QByteArray text = common::ReadSharedFile(side);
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

QString ExistingSideFile(const QString& path) {
  const QString side = SideFileOf(path);
  return side != path && QFileInfo(side).isFile() ? side : QString();
}

QString SideEntryOf(const QString& path) {
  const QString side = SideFileOf(path);
  struct stat info {};
  return side != path && ::lstat(QFile::encodeName(side).constData(), &info) == 0 && !S_ISDIR(info.st_mode)
             ? side
             : QString();
}

QByteArray SavedTextOf(const QString& file) {
  const QString side = ExistingSideFile(file);
  return side.isEmpty() || !IsPlainFile(side) ? QByteArray() : common::ReadSharedFile(side);
}

QString SideTargetOf(const QString& document) {
  const QString side = ExistingSideFile(document);
  return side.isEmpty() ? ChangeExtension(document, QStringLiteral("TXT")) : side;
}

}  // namespace quillmark

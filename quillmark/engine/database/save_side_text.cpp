/*
 * Finds the text file belonging to a document, with SideFileOf supplying the candidate name and
 * each lookup deciding what counts as present there.
 */
#include "quillmark/engine/database/save_side_text.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/text_file.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/intake/side_files.h"
#include "quillmark/engine/names/page_names.h"

namespace quillmark {

common::HeldFile ExistingSideFile(const common::HeldFile& path) {
  const common::HeldFile side = SideFileOf(path);
  // A path that is its own side file counts as having none.
  return side != path && QFileInfo(side.ToOpen()).isFile() ? side : common::HeldFile();
}

common::HeldFile SideEntryOf(const common::HeldFile& path) {
  const common::HeldFile side = SideFileOf(path);
  struct stat info {};
  // lstat sees the entry itself, so a dangling link is returned here though ExistingSideFile
  // passes over it.
  return side != path && ::lstat(common::NameBytes(side.ToOpen()).constData(), &info) == 0 && !S_ISDIR(info.st_mode)
             ? side
             : common::HeldFile();
}

common::HeldFile SideTargetOf(const common::HeldFile& document) {
  const common::HeldFile side = ExistingSideFile(document);
  // The TXT name is used only when no regular file was found.
  return side.IsEmpty() ? ChangeExtension(document, QStringLiteral("TXT")) : side;
}

}  // namespace quillmark

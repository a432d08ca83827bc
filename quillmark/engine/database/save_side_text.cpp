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

QString ExistingSideFile(const QString& path) {
  const QString side = SideFileOf(path);
  return side != path && QFileInfo(side).isFile() ? side : QString();
}

QString SideEntryOf(const QString& path) {
  const QString side = SideFileOf(path);
  struct stat info {};
  return side != path && ::lstat(common::NameBytes(side).constData(), &info) == 0 && !S_ISDIR(info.st_mode)
             ? side
             : QString();
}

QString SideTargetOf(const QString& document) {
  const QString side = ExistingSideFile(document);
  return side.isEmpty() ? ChangeExtension(document, QStringLiteral("TXT")) : side;
}

}  // namespace quillmark

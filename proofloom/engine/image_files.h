#pragma once
// The image files of the shown folder and deleting the marked ones.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "proofloom/engine/file_stamp.h"

namespace proofloom {

// The names (without folder) of the folder's regular files named "*.tif" or
// "*.jpg" in any letter case, in one fixed order: case-folded code points,
// the order of the batch listing, so pages come in batch order. An empty or
// missing folder gives an empty list.
QStringList ListImageFiles(const QString& folder);

// Deletes the marked files, each given by its name in the folder's list.
// Only names the folder's list holds now are deleted, never a path from
// elsewhere; a file without write permission is not forced. Goes on past a
// file it cannot delete and returns the names of those it did not delete.
QStringList DeleteMarkedFiles(const QString& folder, const QStringList& markedNames);

// A marked file by its name in the folder's list, with the file as the grid
// showed it.
struct MarkedImage {
  QString name;
  std::optional<FileStamp> shown;
};

struct DeleteOutcome {
  QStringList notDeleted;  // could not be deleted
  QStringList changed;     // no longer the file shown: left alone
  QStringList held;        // another station or program writes it: left alone
};

// Deletes the marked files as DeleteMarkedFiles does, holding each one's
// lock from its check to its removal: a file that is no longer
// the one shown (rewritten, replaced, a page appended) is left alone, and
// the entry removed is the very file checked (its device, inode, size and
// times), removed through a descriptor of the folder.
DeleteOutcome DeleteMarkedImages(const QString& folder, const std::vector<MarkedImage>& marked);

// Refuses, before anything is written, a file whose mode has no write
// permission or that this user cannot write: a rewrite renames a new file
// over the old one, which the folder's permission alone would allow.
// Throws common::QmError (70, "Permission denied") naming the file.
void RequireWritable(const QString& path);

// Refuses a file with a page that decodes only with the decoder's
// complaints: rewriting the file would make the damage permanent. Reads
// every page. Throws common::QmError naming the page and the file.
void RequireUndamaged(const QString& path);

// The refusal of one damaged page.
[[noreturn]] void ThrowDamagedPage(const QString& path, int page, const QString& decodeErrors);

// The one message naming the files a command left alone, with a heading.
QString NamedFilesMessage(const QString& heading, const QStringList& names);

}  // namespace proofloom

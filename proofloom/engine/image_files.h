#pragma once
// The image files of the shown folder and deleting the marked ones.

#include <QString>
#include <QStringList>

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

// The one message naming the files a command left alone, with a heading.
QString NamedFilesMessage(const QString& heading, const QStringList& names);

}  // namespace proofloom

#pragma once
// The permission bits of files the programs write under a temporary name
// first: such a temporary is made readable by its owner only, so before it
// takes a document's place it gets the mode of the file it stands for.

#include <QString>

namespace platform::system {

// Gives `path` the permission bits of `model` (set-id and sticky bits
// included). Throws common::QmError when either cannot be reached.
void CopyFileMode(const QString& model, const QString& path);

// Gives `path` the mode a file the user creates gets: 0666 less the umask,
// as a page or document that a release writes has.
void SetNewFileMode(const QString& path);

}  // namespace platform::system

#pragma once
// File names as the file system holds them: bytes. A name that is not valid
// in the system's encoding (UTF-8) cannot be spelt as a QString that opens
// the file again, so Qt's listings leave such a file out without a word.

#include <QString>
#include <QStringList>

namespace platform::system {

// The regular files of `folder` whose names do not survive the trip to text
// and back, each shown with its stray bytes as "\xHH"; empty when the folder
// cannot be read.
QStringList UndecodableFileNames(const QString& folder);

// A name's bytes shown as text: valid UTF-8 stays as it is, every other byte
// becomes "\xHH".
QString ShowFileNameBytes(const QByteArray& name);

}  // namespace platform::system

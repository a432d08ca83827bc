#pragma once
// What an image file was when the view read it. An edit made from the view
// names pages by the numbers the view showed; when the file was rewritten
// since (another window, a rescan, a second station), those numbers may name
// other pages, so the edit is refused before anything is written.

#include <QString>

#include "common/file_identity.h"

namespace common {
class QmError;
}

namespace proofloom {

struct FileStamp {
  bool exists = false;
  qint64 size = -1;
  qint64 modifiedNs = -1;  // nanoseconds since the epoch
  common::FileId id;  // a file renamed over the old one is another file
  int pages = -1;     // -1: not readable as a page file
  bool operator==(const FileStamp&) const = default;
};

// The file as it is now; a missing file gives a stamp that exists nowhere.
FileStamp StampOf(const QString& path);

// The message that tells the user an edit was refused because the file
// changed after it was shown.
QString FileChangedMessage(const QString& path);

// Throws common::QmError with FileChangedMessage when the file is not the
// one `shown` describes.
void RequireAsShown(const QString& path, const FileStamp& shown);

// Whether the error is RequireAsShown's refusal (its path is the file's).
bool IsFileChanged(const common::QmError& error);

}  // namespace proofloom

#pragma once

#include <QString>

#include "quillmark/engine/state/batch_state.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Lists the regular files of a folder that the job processes (sub-folders,
// FIFOs, sockets and devices aside) into `list`, one 9-element entry each,
// and sorts the list by the element `sortElement` (callers use 0, the
// name) in one fixed order: case-folded code points, the same on every
// machine. The text side file of another file there ("name.TXT" beside
// "name.TIF", any letter case) is no file of its own: it goes with that
// file, whatever types the job takes.
// Blank pages (at most BlankPageMaxBytes) are dropped unless the job must
// keep them (KeepOriginals, autonumbers advanced by blank pages, odd or
// even page rotation): a dropped TIFF page is deleted, any other dropped
// file stays unlisted. A blank TIFF page that is kept is marked "1". A
// file of more than one page is never taken for a blank page.
// Returns the index of the last entry, -1 when none (the list is then
// empty). Files whose details cannot be read are listed with what could be.
// With `ownFilesOnly` (the batch's own folder) a link, anything but a
// regular file, or a file of another account is not listed: it is left
// where it is and named once in a warning.
qint32 SortFolder(QuillmarkState& qm, BatchFileList& list, const common::HeldFile& folder, int sortElement,
                  bool ownFilesOnly = false);

// The date and time as the file listing shows them: the system's short
// date and its time with seconds.
QString GeneralDateText(const QDateTime& when);

}  // namespace quillmark

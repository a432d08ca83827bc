#pragma once
// Where an update save puts the record's file: the target's name after the
// index values, the path the image column stores, the check that a file
// lies in the job's folders, the program's appender, and the sweep of the
// hidden temporaries that a stopped save left beside a target. Writes no
// evidence; the sweep removes only this account's own temporaries, never an
// aside or a note, and none of a document another station is saving.
#include <QDateTime>
#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The record's file name after its index values: under the output folder, in
// the folder-field sub-folders (created on every call), with the output
// type's extension. A name the values make that holds a folder is taken as
// it is (under the output folder unless it is a full path). `imageText` is
// the image column's text, whose file name serves when no name is made.
QString UpdateTargetName(QuillmarkState& qm, const QString& imageText);

// The path the image column stores: `path` without a leading output folder
// (letter case ignored; "/out/A/B.TIF" with output folder "/out" gives
// "/A/B.TIF"). An output folder of that name deeper in the path stays.
QString StoredImagePath(const QString& path, const QString& outputFolder);

// Throws common::QmError kPathFileAccessError unless the path lies
// inside the job's input or output folder once links and ".." are resolved:
// the program moves and deletes only files there, whatever a record names.
void RequireInsideJobFolders(const QuillmarkState& qm, const QString& path);

// The program's AppendImage for a record save: every page of source appended
// to exactly target (a temporary that keeps the existing document's own
// extension), a PDF to a PDF and an image file to an image file. Throws
// common::QmError with target as it was. A PDF renamed in whole whose folder
// could not be flushed after holds the pages: done, the failed flush among
// the run's losses.
qint32 AppendRecordImage(QuillmarkState& qm, const QString& source, const QString& target);

// Removes the program's own hidden temporaries (".~" names made beside a
// target, and the move helper's) in `folder` last written before `before`:
// what a save that was stopped left behind. Only files of this account are
// removed, and none of a document whose lock another station or program
// holds now (its save is under way). What a save keeps aside
// (".~NAME.kept.TOKEN.ext", only of a document it replaces) is never removed
// here, only by that save or this station's next one, from the save's own
// record, or by a station of its job that takes the save back.
void SweepTemporaries(const common::HeldFile& folder, const QDateTime& before);

}  // namespace quillmark

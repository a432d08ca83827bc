#pragma once
// The names Quillmark gives page files and the files it scans. Failures show
// the module error box and give an empty name.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The name of page `page` of the file: [folder/]base + separator + four-digit
// page number + "." + the first three letters of the extension in upper case.
// Page 1 keeps the path unchanged unless NumberFirstFile is on.
QString GetFilenameNumber(QuillmarkState& qm, const QString& path, qint32 page);

// The file name without folder, extension and every trailing page suffix.
QString GetFilenameBase(QuillmarkState& qm, const QString& path);

// The base name of the next scanned file: the values of the file-name fields
// of file 0 (in Update mode or a pre-indexed batch), else the name of the
// current file, else the batch start as yyyyMMddhhmmss.
QString GetFilename(QuillmarkState& qm);

// The path with the extension of its file name replaced by `extension`; the
// path unchanged when the file name has no ".".
QString ChangeExtension(const QString& path, const QString& extension);
common::HeldFile ChangeExtension(const common::HeldFile& path, const QString& extension);

// The job's FilenameSeparator as SettingNamePart cleans it ("/../../" becomes
// "...." with an empty InvalidFileChar): every name joined with the
// separator uses this, so numbered, duplicated and output names agree.
QString FilenameSeparatorPart(QuillmarkState& qm);

// The output file type (the job's, or "TIF" while a PDF job runs) as the
// extension of a name, cleaned the same way.
QString OutputFileTypePart(QuillmarkState& qm);

}  // namespace quillmark

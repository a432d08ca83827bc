#pragma once
// Which surface shows a file, and the side text the View menu's OCR Text
// opens, as rules over the state that the window applies.

#include <QString>
#include <optional>

#include "common/held_path.h"

namespace quillmark {

struct QuillmarkState;

enum class Surface { Pdf, Image, Document };

// By the file's type (GetFileExtension): "PDF" the PDF view; "TIF", "JPG",
// "GIF" and "BMP" the page view; anything else (".jpeg" is "JPE") the
// document surface.
Surface SurfaceFor(const QString& path);

// "HTM" and "XML" leave the document surface hidden.
bool DocumentSurfaceHides(const QString& path);

// The types after the "|" of FileTypesToProcess are also opened in their own
// program when they are shown.
bool OpensInOwnProgram(const QString& fileTypesToProcess, const QString& path);

// The text side file of the shown file for OCR Text, written first from the
// batch list when it does not exist. Empty when there is no side text, and
// when the shown file is not the batch's current file (a file shown through
// Browse has no text of the batch). Reached as the current file is.
std::optional<common::HeldFile> OcrTextFile(const QuillmarkState& qm);

// What another process (the system's viewer, a companion) is handed for
// `file`, a file this process reaches (through a folder the batch holds, or
// by its name): the job's name for it, once that name is proven to lead to
// the very same file. A path through a held folder means nothing in another
// process, and the name may lead elsewhere since the batch walked to the
// folder; then `path` is empty and `refused` says why.
struct PathForAnotherProcess {
  QString path;
  QString refused;
};
PathForAnotherProcess PathForAnotherProcessOf(const QuillmarkState& qm, const common::HeldFile& file);

}  // namespace quillmark

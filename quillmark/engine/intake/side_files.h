#pragma once
// Text side files: the text of a document kept beside it as name.TXT, found
// whatever the case of its extension ("TXT" and "txt" name the same file).

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The side file of path: the existing one, whatever case its name is
// spelt in, else path with the extension "TXT".
QString SideFileOf(const QString& path);
common::HeldFile SideFileOf(const common::HeldFile& path);

// Whether an input file of this type (GetFileExtension) gets a side file.
bool WantsSideFile(QuillmarkState& qm, const QString& extension);

// Writes the side file of an input file from the document's own text. A
// failed extraction leaves no side file, an empty one or the part that was
// written; intake goes on either way.
void WriteInputSideFile(QuillmarkState& qm, const common::HeldFile& source, const QString& extension);

// The whole text of the side file; empty when there is none or it cannot be read.
QString ReadSideText(const QString& sidePath);

// Whether the words of a side file go into an output: the text output
// (OutputOcrText), and through it the PDF's text layer and the database's
// text column. Where they go into none, the side file stays in the input
// folder and the batch gets a copy to index by and show.
bool SideTextsGoOut(const QuillmarkState& qm);

}  // namespace quillmark

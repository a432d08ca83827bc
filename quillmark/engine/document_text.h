#pragma once

#include <QString>

namespace quillmark {

// The plain text of a Word, Excel, PowerPoint or RTF document, for its text
// side file; empty on any failure, without a message.
QString GetDocumentText(const QString& path);

}  // namespace quillmark

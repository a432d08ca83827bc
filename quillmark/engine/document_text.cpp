/*
 * Hands the path straight to the platform layer's reader and returns its text.
 */
#include "quillmark/engine/document_text.h"

#include "platform/doctext/document_text.h"

namespace quillmark {

QString GetDocumentText(const QString& path) { return platform::doctext::DocumentText(path); }

}  // namespace quillmark

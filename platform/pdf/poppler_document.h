#pragma once
// Opening a PDF with poppler, for the files of this folder that read through it.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>

namespace poppler {
class document;
}

namespace platform::pdf {

// The document, or nothing when the file is missing or no PDF poppler reads.
// Its bytes are read through the one way into a shared folder
// (common::ReadSharedFile): a link, a pipe or another file that is not
// regular gives nothing too, and is never followed or waited on.
std::unique_ptr<poppler::document> LoadPopplerDocument(const QString& path);
// The same from an open descriptor of a regular file, read from its start.
std::unique_ptr<poppler::document> LoadPopplerDocument(int fd);

// Size of page (0-based) in points as it is drawn (turned by its rotation);
// empty when there is no such page.
QSizeF PageSize(const poppler::document& document, int page);

// Page (0-based) rendered at the resolution; a null image when it cannot be.
QImage RenderPage(const poppler::document& document, int page, int dpi);

}  // namespace platform::pdf

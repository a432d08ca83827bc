#pragma once
// A PDF's pages as pictures, through poppler-qt6: the page sizes and each
// page rendered at a resolution, antialiased as pdftoppm renders them.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

#include "common/file_identity.h"

namespace platform::pdf {

// Which file a document was read from (common/file_identity.h): a write in
// place, a rename over the name or a new link makes it another.
using FileIdentity = common::FileIdentity;

class PdfPages {
 public:
  // The document, or nothing when the file is missing or no PDF poppler
  // opens (damaged, encrypted with a password), and when the name is a
  // link, a pipe or anything but a regular file (never followed or waited
  // on: the file may lie in a folder other accounts write).
  static std::unique_ptr<PdfPages> Open(const QString& path);
  ~PdfPages();

  // The file the document was read from, as it was when it was opened.
  const FileIdentity& identity() const;

  int pageCount() const;
  // Size of page (0-based) in points (1/72 inch), turned as it is shown.
  QSizeF pageSize(int page) const;
  // Page (0-based) at the resolution; a null image when it cannot be rendered.
  QImage Render(int page, double dpi) const;

 private:
  struct Impl;
  explicit PdfPages(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::pdf

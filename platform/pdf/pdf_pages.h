#pragma once
// A PDF's pages as pictures, through poppler-qt6: the page sizes and each
// page rendered at a resolution, antialiased as pdftoppm renders them.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

namespace platform::pdf {

// Which file a path led to: its entry on the file system (device, inode),
// and its size and modification time, which a write in place changes. A
// file replaced under the same name is another file.
struct FileIdentity {
  quint64 device = 0, inode = 0;
  qint64 size = 0, modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
  // The file at path now; nothing when there is none.
  static std::optional<FileIdentity> Of(const QString& path);
};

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

#include "platform/pdf/pdf_pages.h"

#include <poppler-qt6.h>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace platform::pdf {

std::optional<FileIdentity> FileIdentity::Of(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return FileIdentity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                      qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

struct PdfPages::Impl {
  std::unique_ptr<Poppler::Document> document;
  FileIdentity identity;
};

PdfPages::PdfPages(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfPages::~PdfPages() = default;

std::unique_ptr<PdfPages> PdfPages::Open(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
  auto impl = std::make_unique<Impl>();
  // poppler keeps the file it opened: the same file before and after the
  // load is the one it read. A file replaced meanwhile is tried again.
  for (int attempt = 0;; ++attempt) {
    const std::optional<FileIdentity> before = FileIdentity::Of(path);
    impl->document = Poppler::Document::load(path);
    const std::optional<FileIdentity> after = FileIdentity::Of(path);
    if (!before || !after) return nullptr;
    if (*before == *after) {
      impl->identity = *after;
      break;
    }
    if (attempt == 2) return nullptr;
  }
  if (!impl->document || impl->document->isLocked()) return nullptr;
  // pdftoppm's defaults, so a page here looks as the tools render it.
  impl->document->setRenderBackend(Poppler::Document::SplashBackend);
  impl->document->setRenderHint(Poppler::Document::Antialiasing, true);
  impl->document->setRenderHint(Poppler::Document::TextAntialiasing, true);
  return std::unique_ptr<PdfPages>(new PdfPages(std::move(impl)));
}

const FileIdentity& PdfPages::identity() const {
  return impl_->identity;
}

int PdfPages::pageCount() const {
  return impl_->document->numPages();
}

QSizeF PdfPages::pageSize(int page) const {
  if (page < 0 || page >= pageCount()) return {};
  const std::unique_ptr<Poppler::Page> p = impl_->document->page(page);
  return p ? p->pageSizeF() : QSizeF();
}

QImage PdfPages::Render(int page, double dpi) const {
  if (page < 0 || page >= pageCount() || dpi <= 0) return {};
  const std::unique_ptr<Poppler::Page> p = impl_->document->page(page);
  if (!p) return {};
  return p->renderToImage(dpi, dpi);
}

}  // namespace platform::pdf

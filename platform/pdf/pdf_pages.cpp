#include "platform/pdf/pdf_pages.h"

#include <poppler-qt6.h>

#include <QFileInfo>

namespace platform::pdf {

struct PdfPages::Impl {
  std::unique_ptr<Poppler::Document> document;
};

PdfPages::PdfPages(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfPages::~PdfPages() = default;

std::unique_ptr<PdfPages> PdfPages::Open(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->document = Poppler::Document::load(path);
  if (!impl->document || impl->document->isLocked()) return nullptr;
  // pdftoppm's defaults, so a page here looks as the tools render it.
  impl->document->setRenderBackend(Poppler::Document::SplashBackend);
  impl->document->setRenderHint(Poppler::Document::Antialiasing, true);
  impl->document->setRenderHint(Poppler::Document::TextAntialiasing, true);
  return std::unique_ptr<PdfPages>(new PdfPages(std::move(impl)));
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

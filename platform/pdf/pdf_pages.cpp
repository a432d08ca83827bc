#include "platform/pdf/pdf_pages.h"

#include <poppler-qt6.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "common/qm_error.h"
#include "common/text_file.h"

namespace platform::pdf {

struct PdfPages::Impl {
  // poppler reads the open file as it needs it: the file outlives the document.
  QFile file;
  std::unique_ptr<Poppler::Document> document;
  FileIdentity identity;
};

PdfPages::PdfPages(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfPages::~PdfPages() = default;

std::unique_ptr<PdfPages> PdfPages::Open(const QString& path) {
  if (path.isEmpty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  // The regular file under the name, opened once and read by poppler from
  // that descriptor: a link or a pipe put there is neither followed nor
  // waited on, and a file renamed over the name later is not the one read.
  int fd = -1;
  try {
    fd = common::OpenInSharedFolder(path, O_RDONLY);
  } catch (const common::QmError&) {
    return nullptr;
  }
  if (fd < 0 || !impl->file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  // A file written in place while it is loaded is loaded again.
  for (int attempt = 0;; ++attempt) {
    const std::optional<FileIdentity> before = common::IdentityOfFd(fd);
    impl->file.seek(0);
    impl->document = Poppler::Document::load(&impl->file);
    const std::optional<FileIdentity> after = common::IdentityOfFd(fd);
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

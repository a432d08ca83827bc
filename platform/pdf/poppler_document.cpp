/*
 * Both loaders gather the whole file in memory and pass it to FromBytes, so the document no longer
 * depends on the path or descriptor. The page functions build a poppler page for the one call and
 * return plain Qt values.
 */
#include "platform/pdf/poppler_document.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <mutex>

#include "common/qm_error.h"
#include "common/text_file.h"

namespace platform::pdf {
namespace {

// poppler writes its complaints about damaged files to standard error; the
// callers report failures in their own words, so keep those quiet.
void QuietPopplerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

namespace {

std::unique_ptr<poppler::document> FromBytes(poppler::byte_array data) {
  QuietPopplerOnce();
  // poppler keeps the bytes (it takes them over) for the document's life.
  return std::unique_ptr<poppler::document>(poppler::document::load_from_data(&data));
}

}  // namespace

std::unique_ptr<poppler::document> LoadPopplerDocument(const QString& path) {
  if (path.isEmpty()) return nullptr;
  try {
    const QByteArray bytes = common::ReadSharedFile(path);
    return FromBytes(poppler::byte_array(bytes.cbegin(), bytes.cend()));
  } catch (const common::QmError&) {
    return nullptr;
  }
}

std::unique_ptr<poppler::document> LoadPopplerDocument(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  poppler::byte_array data;
  // The size only saves reallocations; the loop below reads until the end of the file, whatever
  // length was reported.
  data.reserve(size_t(info.st_size));
  char chunk[1 << 16];
  for (off_t at = 0;;) {
    // pread takes its own offset, so reading begins at byte 0 and the descriptor's position stays
    // where the caller left it. An interrupted read is repeated at the same offset.
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return nullptr;
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
    at += n;
  }
  return FromBytes(std::move(data));
}

QSizeF PageSize(const poppler::document& document, int page) {
  std::unique_ptr<poppler::page> p(document.create_page(page));
  if (!p) return {};
  const poppler::rectf box = p->page_rect();
  const bool turned = p->orientation() == poppler::page::landscape || p->orientation() == poppler::page::seascape;
  // page_rect does not include the rotation, so a quarter turn swaps the sides: a 595 x 842 page
  // in landscape gives 842 x 595.
  return turned ? QSizeF(box.height(), box.width()) : QSizeF(box.width(), box.height());
}

QImage RenderPage(const poppler::document& document, int page, int dpi) {
  std::unique_ptr<poppler::page> p(document.create_page(page));
  if (!p) return {};
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image image = renderer.render_page(p.get(), dpi, dpi);
  if (!image.is_valid()) return {};
  // This QImage only borrows the pixels of the poppler image, which is destroyed on return.
  // Converting to another format gives the result a buffer of its own, so out itself must not be
  // returned.
  QImage out(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(), image.bytes_per_row(),
             QImage::Format_ARGB32);
  return out.convertToFormat(QImage::Format_RGB32);
}

}  // namespace platform::pdf

#include "platform/pdf/poppler_document.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QFile>
#include <mutex>

namespace platform::pdf {
namespace {

// poppler writes its complaints about damaged files to standard error; the
// callers report failures in their own words, so keep those quiet.
void QuietPopplerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

std::unique_ptr<poppler::document> LoadPopplerDocument(const QString& path) {
  QuietPopplerOnce();
  if (path.isEmpty() || !QFile::exists(path)) return nullptr;
  return std::unique_ptr<poppler::document>(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
}

QSizeF PageSize(const poppler::document& document, int page) {
  std::unique_ptr<poppler::page> p(document.create_page(page));
  if (!p) return {};
  const poppler::rectf box = p->page_rect();
  const bool turned = p->orientation() == poppler::page::landscape || p->orientation() == poppler::page::seascape;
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
  QImage out(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(), image.bytes_per_row(),
             QImage::Format_ARGB32);
  return out.convertToFormat(QImage::Format_RGB32);
}

}  // namespace platform::pdf

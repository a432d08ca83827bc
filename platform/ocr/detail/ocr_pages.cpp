#include "platform/ocr/detail/ocr_pages.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"

namespace platform::ocr::detail {
namespace {

// Debian's Tesseract runs OpenMP threads that spin against each other when
// several recognitions or other heavy work run at once: one thread per
// recognition, so parallel work comes from pages. With no parallel level
// allowed to be active, every parallel region of the library runs on the
// thread that started it, its own num_threads clauses notwithstanding.
// (OMP_THREAD_LIMIT cannot be set from here: libgomp reads it when it is
// loaded, before any code of the program runs, and the C library hands the
// program its original environment after any earlier change.)
void LimitToOneThread() {
  omp_set_max_active_levels(0);
}

// Scans that do not say their resolution are almost always office scans;
// Tesseract's own guess for them (70 dpi) spoils the recognition.
constexpr int kAssumedDpi = 300;

// The page's pixels in a form Tesseract takes as a plain buffer: one bit per
// pixel, set for white, for a black-and-white page (an eighth of the grey
// buffer, and Tesseract then has nothing to threshold); grey for grey pages;
// 24-bit RGB for the others.
QImage TesseractPixels(const QImage& image) {
  if (image.depth() == 1) {
    QImage bits = image.convertToFormat(QImage::Format_Mono);
    if (bits.colorCount() == 2 && qGray(bits.color(0)) > qGray(bits.color(1))) {
      bits.invertPixels();
      bits.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    return bits;
  }
  const bool grey = image.depth() <= 8 && image.isGrayscale();
  return image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
}

QString WithCrLf(QString text) {
  text.replace("\r\n", "\n");
  text.replace("\n", "\r\n");
  return text;
}

QString HocrDocument(const QStringList& pages) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
             "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n <head>\n"
             "  <title></title>\n  <meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
             "  <meta name=\"ocr-system\" content=\"tesseract\"/>\n"
             "  <meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par ocr_line ocrx_word\"/>\n"
             " </head>\n <body>\n") +
         pages.join(QString()) + QStringLiteral(" </body>\n</html>\n");
}

// Characters outside 7-bit ASCII as \uN? (N the signed UTF-16 unit, '?'
// for readers without Unicode); RTF's own marks escaped.
QString RtfText(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += u'\\';
      out += c;
    } else if (c == u'\n') {
      out += QStringLiteral("\\par\r\n");
    } else if (c == u'\r') {
      continue;
    } else if (c == u'\t') {
      out += QStringLiteral("\\tab ");
    } else if (c.unicode() < 0x80) {
      out += c;
    } else {
      out += QStringLiteral("\\u%1?").arg(qint16(c.unicode()));
    }
  }
  return out;
}

QString RtfDocument(const QStringList& pages) {
  QStringList bodies;
  for (const QString& page : pages) bodies << RtfText(page);
  return QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20\r\n") +
         bodies.join(QStringLiteral("\\page\r\n")) + QStringLiteral("}\r\n");
}

std::atomic<StopCheckHook> stopCheckHook{nullptr};

bool CancelCallback(void* flag, int) {
  const auto& cancel = *static_cast<const std::atomic<bool>*>(flag);
  if (const StopCheckHook hook = stopCheckHook.load()) hook(cancel);
  return cancel.load();
}

OcrResult Failure(const QString& error) {
  return {OcrStatus::Failed, {}, error};
}

}  // namespace

struct Recognizer::Impl {
  tesseract::TessBaseAPI api;
  QString loadedData;  // "" for the English data, else the training file
  bool loaded = false;

  // The training file when it loads as Tesseract data, otherwise English.
  bool Load(const QString& trainingFile) {
    const QFileInfo info(trainingFile);
    const bool useTraining = !trainingFile.isEmpty() && info.isFile() && info.suffix() == "traineddata";
    const QString wanted = useTraining ? info.absoluteFilePath() : QString();
    if (loaded && loadedData == wanted) return true;
    loaded = false;
    if (useTraining && api.Init(common::NameBytes(info.absolutePath()).constData(),
                                common::NameBytes(info.completeBaseName()).constData(), tesseract::OEM_DEFAULT) == 0) {
      loadedData = wanted;
    } else if (api.Init(nullptr, "eng", tesseract::OEM_DEFAULT) == 0) {
      loadedData = useTraining ? wanted : QString();  // a bad training file is not tried again
    } else {
      return false;
    }
    // Tesseract's progress and warnings are no business of the program's output.
    api.SetVariable("debug_file", "/dev/null");
    loaded = true;
    return true;
  }
};

void SetStopCheckHook(StopCheckHook hook) {
  stopCheckHook = hook;
}

Recognizer::Recognizer() : impl_(std::make_unique<Impl>()) {}
Recognizer::~Recognizer() = default;

OcrResult Recognizer::Run(const OcrRequest& request, const std::atomic<bool>& cancel, const imaging::Page* firstPage) {
  LimitToOneThread();
  if (request.imagePath.isEmpty() || !QFile::exists(request.imagePath))
    return Failure("Cannot read the image file " + request.imagePath);
  int pages = 0;
  try {
    pages = imaging::PageCount(request.imagePath);
  } catch (const common::QmError& e) {
    return Failure("Cannot read the image file " + request.imagePath + ": " + QString::fromUtf8(e.what()));
  }
  if (pages < 1) return Failure("The image file has no pages: " + request.imagePath);
  if (!impl_->Load(request.trainingFile)) return Failure("The English OCR data cannot be loaded");

  const int first = request.zone ? request.zonePage : 0;
  const int last = request.zone ? request.zonePage : pages - 1;
  if (first < 0 || first >= pages) return {OcrStatus::ZoneOutsidePage, {}, "The OCR zone's page does not exist"};

  tesseract::TessBaseAPI& api = impl_->api;
  QStringList texts;
  for (int page = first; page <= last; ++page) {
    if (cancel) return Failure("Cancelled");
    imaging::Page content;
    try {
      content = page == 0 && firstPage ? *firstPage : imaging::ReadPage(request.imagePath, page + 1);
    } catch (const common::QmError& e) {
      return Failure(
          QString("Cannot read page %1 of %2: %3").arg(page + 1).arg(request.imagePath, QString::fromUtf8(e.what())));
    }
    const QImage pixels = TesseractPixels(content.image);
    if (pixels.isNull()) return Failure(QString("Cannot read page %1 of %2").arg(page + 1).arg(request.imagePath));
    if (request.zone && (request.zone->isEmpty() || !pixels.rect().contains(*request.zone)))
      return {OcrStatus::ZoneOutsidePage, {}, "The OCR zone lies outside the page"};

    // Tesseract copies the buffer, so `pixels` need only live through SetImage.
    // Bytes per pixel 0 is Tesseract's word for one bit per pixel.
    api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.depth() / 8,
                 static_cast<int>(pixels.bytesPerLine()));
    api.SetSourceResolution(content.xDpi > 0 ? content.xDpi : kAssumedDpi);
    if (request.zone)
      api.SetRectangle(request.zone->x(), request.zone->y(), request.zone->width(), request.zone->height());

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = CancelCallback;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(&cancel);
    const int recognized = api.Recognize(&monitor);
    if (cancel) return Failure("Cancelled");
    if (recognized != 0) return Failure(QString("Recognition failed on page %1").arg(page + 1));

    std::unique_ptr<char[]> text(request.output == OcrOutput::Hocr ? api.GetHOCRText(page) : api.GetUTF8Text());
    texts << (text ? QString::fromUtf8(text.get()) : QString());
    api.Clear();
  }
  OcrResult result;
  result.status = OcrStatus::Done;
  switch (request.output) {
    case OcrOutput::Hocr: result.text = HocrDocument(texts); break;
    case OcrOutput::Rtf: result.text = RtfDocument(texts); break;
    case OcrOutput::PlainText: result.text = WithCrLf(texts.join(QString())); break;
  }
  return result;
}

}  // namespace platform::ocr::detail

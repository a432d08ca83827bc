/*
 * Reads the text of an image file through Leptonica and Tesseract and returns it as CR LF text or
 * as one hOCR document. Run checks the file, counts its pages, has Load ready the language data,
 * then decodes and recognises one page at a time, so a long TIFF is not held in memory whole. The
 * engine and its language data stay in Impl from one run to the next. An error or a cancel ends
 * the run without the text of pages already read.
 */
#include "platform/ocr/ocr_pages.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <QFile>
#include <QFileInfo>
#include <vector>

namespace platform::ocr {
namespace {

// Scans that do not say their resolution are almost always office scans;
// Tesseract's own guess for them (70 dpi) spoils the recognition.
constexpr int kAssumedDpi = 300;

struct PixDeleter {
  // pixDestroy takes the address of the pointer and sets it to null; here that is only this call's
  // own copy.
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

bool IsTiff(l_int32 format) {
  // Leptonica numbers its TIFF kinds in one run except the JPEG one, which lies apart and needs
  // its own test.
  return (format >= IFF_TIFF && format <= IFF_TIFF_ZIP) || format == IFF_TIFF_JPEG;
}

int PageCount(const QByteArray& path, l_int32 format) {
  // Only TIFF files are counted; a file of another format is one page, so its page index can only
  // be 0.
  if (!IsTiff(format)) return 1;
  FILE* file = fopenReadStream(path.constData());
  if (!file) return 0;
  l_int32 count = 0;
  tiffGetCount(file, &count);
  fclose(file);
  return count;
}

PixPtr ReadPage(const QByteArray& path, l_int32 format, int page) {
  return PixPtr(IsTiff(format) ? pixReadTiff(path.constData(), page) : pixRead(path.constData()));
}

QString WithCrLf(QString text) {
  // Existing CR LF pairs are reduced first, or they would end up as CR CR LF: "a\r\nb\n" becomes
  // "a\nb\n", then "a\r\nb\r\n".
  text.replace("\r\n", "\n");
  text.replace("\n", "\r\n");
  return text;
}

// Tesseract's hOCR text for a page has no head or body of its own, so the pages are joined inside
// one document frame.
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

bool CancelCallback(void* flag, int) { return static_cast<const std::atomic<bool>*>(flag)->load(); }

OcrResult Failure(const QString& error) { return {OcrStatus::Failed, {}, error}; }

}  // namespace

struct Recognizer::Impl {
  tesseract::TessBaseAPI api;
  QString loadedData;  // "" for the English data, else the training file
  bool loaded = false;

  // The training file when it loads as Tesseract data, otherwise English.
  bool Load(const QString& trainingFile) {
    const QFileInfo info(trainingFile);
    const bool useTraining = !trainingFile.isEmpty() && info.isFile() && info.suffix() == "traineddata";
    // For "/data/old.eng.traineddata" Init gets the folder "/data" and the language "old.eng",
    // since completeBaseName drops only the last suffix.
    const QString wanted = useTraining ? info.absoluteFilePath() : QString();
    // Compares the path asked for, not the data in use: a bad training file that fell back to
    // English returns here the next time and is read with English again.
    if (loaded && loadedData == wanted) return true;
    // Cleared before Init, so that when both attempts fail the next run starts over instead of
    // using the engine as it was left.
    loaded = false;
    if (useTraining &&
        api.Init(QFile::encodeName(info.absolutePath()).constData(), QFile::encodeName(info.completeBaseName()).constData(),
                 tesseract::OEM_DEFAULT) == 0) {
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

Recognizer::Recognizer() : impl_(std::make_unique<Impl>()) {}
Recognizer::~Recognizer() = default;

OcrResult Recognizer::Run(const OcrRequest& request, const std::atomic<bool>& cancel) {
  setMsgSeverity(L_SEVERITY_NONE);
  const QByteArray path = QFile::encodeName(request.imagePath);
  l_int32 format = IFF_UNKNOWN;
  // The format is found from the file's content, not from its suffix.
  if (request.imagePath.isEmpty() || !QFile::exists(request.imagePath) || findFileFormat(path.constData(), &format) != 0)
    return Failure("Cannot read the image file " + request.imagePath);
  const int pages = PageCount(path, format);
  if (pages < 1) return Failure("The image file has no pages: " + request.imagePath);
  if (!impl_->Load(request.trainingFile)) return Failure("The English OCR data cannot be loaded");

  // With a zone the loop runs once, for its page; without one zonePage is ignored and all pages
  // are read. In a file of 3 pages zone pages 0 to 2 pass.
  const int first = request.zone ? request.zonePage : 0;
  const int last = request.zone ? request.zonePage : pages - 1;
  if (first < 0 || first >= pages) return {OcrStatus::ZoneOutsidePage, {}, "The OCR zone's page does not exist"};

  tesseract::TessBaseAPI& api = impl_->api;
  QStringList texts;
  for (int page = first; page <= last; ++page) {
    if (cancel) return Failure("Cancelled");
    const PixPtr pix = ReadPage(path, format, page);
    if (!pix) return Failure(QString("Cannot read page %1 of %2").arg(page + 1).arg(request.imagePath));
    const QRect pageRect(0, 0, pixGetWidth(pix.get()), pixGetHeight(pix.get()));
    if (request.zone && (request.zone->isEmpty() || !pageRect.contains(*request.zone)))
      return {OcrStatus::ZoneOutsidePage, {}, "The OCR zone lies outside the page"};

    // SetImage comes first: the resolution and the rectangle set after it apply to the image just
    // given, and would not carry over from the page before.
    api.SetImage(pix.get());
    const int dpi = pixGetXRes(pix.get());
    api.SetSourceResolution(dpi > 0 ? dpi : kAssumedDpi);
    if (request.zone) api.SetRectangle(request.zone->x(), request.zone->y(), request.zone->width(), request.zone->height());

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = CancelCallback;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(&cancel);
    const int recognized = api.Recognize(&monitor);
    // Asked before the result is looked at, so a stopped recognition is reported as cancelled and
    // not as a page that failed.
    if (cancel) return Failure("Cancelled");
    if (recognized != 0) return Failure(QString("Recognition failed on page %1").arg(page + 1));

    // Tesseract hands over an array made with new[], which the caller must free.
    std::unique_ptr<char[]> text(request.output == OcrOutput::Hocr ? api.GetHOCRText(page) : api.GetUTF8Text());
    texts << (text ? QString::fromUtf8(text.get()) : QString());
    api.Clear();
  }
  OcrResult result;
  result.status = OcrStatus::Done;
  result.text = request.output == OcrOutput::Hocr ? HocrDocument(texts) : WithCrLf(texts.join(QString()));
  return result;
}

}  // namespace platform::ocr

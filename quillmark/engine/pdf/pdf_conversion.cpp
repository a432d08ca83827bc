#include "quillmark/engine/pdf/pdf_conversion.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/encoded_page.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/pdf/pdf_builder.h"
#include "platform/pdf/pdf_page_images.h"
#include "platform/pdf/pdf_text.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using platform::imaging::EncodedPage;
using platform::imaging::TiffPage;

// Boxes without a title of their own carry the program's name.
const QString kDefaultTitle = QStringLiteral("Quillmark");

// The text layer: Courier at 2 points, 10 points in from every edge.
constexpr double kTextSize = 2;
constexpr double kTextMargin = 10;

void Tell(QuillmarkState& qm, const QString& text, const QString& title = kDefaultTitle,
          common::MsgIcon icon = common::MsgIcon::None) {
  qm.services.prompter().Message(text, title, common::MsgButtons::OK, icon);
}

QSizeF PageSizeOf(int width, int height, int xDpi, int yDpi) {
  // Whole points, halves to the even neighbour.
  return QSizeF(std::nearbyint(InchesToPoints(PixelsToInches(width, xDpi))),
                std::nearbyint(InchesToPoints(PixelsToInches(height, yDpi))));
}

void AddPage(platform::pdf::PdfBuilder& document, const TiffPage& page) {
  if (const auto* encoded = std::get_if<EncodedPage>(&page)) {
    document.AddImagePage(PageSizeOf(encoded->width, encoded->height, encoded->xDpi, encoded->yDpi), *encoded);
  } else {
    const platform::imaging::Page& pixels = std::get<platform::imaging::Page>(page);
    document.AddImagePage(PageSizeOf(pixels.image.width(), pixels.image.height(), pixels.xDpi, pixels.yDpi), pixels);
  }
}

QString TextSideFile(const QString& imagePath) {
  return common::FindPathNoCase(ChangeExtension(imagePath, QStringLiteral("TXT")));
}

QString HexCode(int number) {
  return QString::number(uint(number), 16).toUpper();
}

// One text output file written whole under a temporary name. False after its message.
bool WriteTextOutput(QuillmarkState& qm, const QString& path, const QByteArray& bytes) {
  std::optional<common::FileReplacement> file;
  try {
    file.emplace(path);
  } catch (const common::QmError&) {
    Tell(qm, QStringLiteral("Can't create output file ") + path);
    qm.ReportLoss(QStringLiteral("the text file %1 was not written").arg(path));
    return false;
  }
  try {
    file->device().write(bytes);
    file->Commit();
  } catch (const common::QmError&) {
    Tell(qm, QStringLiteral("Error writing file: code=") + QString::number(errno));
    qm.ReportLoss(QStringLiteral("the text file %1 was not written").arg(path));
    return false;
  }
  return true;
}

QByteArray PageTextBytes(const QString& text) {
  QString crlf = text;
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\n', QStringLiteral("\r\n"));
  return common::EncodeText(crlf);
}

// The names the images of a PDF are saved under: the next free one each time.
class TiffNames {
 public:
  TiffNames(QuillmarkState& qm, const QString& pdfPath, const QString& folder)
      : qm_(qm), plain_(common::JoinPath(folder, GetFilenameBase(qm, pdfPath) + QStringLiteral(".TIF"))) {}

  // One file for every image: the plain name, else the next numbered one that is free.
  QString Whole() {
    QString name = plain_;
    for (qint32 k = 2; common::ExistsNoCase(name); ++k) name = GetFilenameNumber(qm_, plain_, k);
    return name;
  }

  // One file per image, numbered on from the last one given.
  QString Next() {
    QString name;
    do {
      name = GetFilenameNumber(qm_, plain_, ++number_);
    } while (common::ExistsNoCase(name));
    return name;
  }

 private:
  QuillmarkState& qm_;
  QString plain_;
  qint32 number_ = 0;
};

// The new pages went into `pdf` with a rename (or a whole write renamed in),
// but the folder could not be flushed to disk after: they are in, so the
// image they came from is not kept as a document too. What is not sure is
// whether they outlast a power loss: said as an error, naming the PDF, so
// the run's status shows it; added to `failures` where the caller shows it
// once it let go of the document.
void TellNotFlushed(QuillmarkState& qm, const common::QmError& error, const QString& pdf, QStringList* failures) {
  QString text = QStringLiteral("Err: %1 - %2").arg(error.number()).arg(error.description());
  if (!error.detail().isEmpty()) text += QStringLiteral(" (") + error.detail() + ')';
  text += QStringLiteral("\nThe pages are in %1, but its folder could not be flushed to disk after: a power loss may "
                         "still undo the write.")
              .arg(pdf);
  if (failures)
    *failures << text;
  else
    qm.services.prompter().Message(text, QStringLiteral("Error converting to PDF"), common::MsgButtons::OK,
                                   common::MsgIcon::Critical);
}

}  // namespace

double PixelsToInches(double pixels, double dpi) {
  return dpi > 0 ? pixels / dpi : pixels;
}

double InchesToPoints(double inches) {
  return inches * 72;
}

QStringList PdfTextParts(const QString& text, const QString& pageBreak) {
  QStringList parts;
  if (pageBreak.isEmpty()) return parts;
  qsizetype start = 0;
  for (;;) {
    const qsizetype at = text.indexOf(pageBreak, start, Qt::CaseInsensitive);
    if (at < 0) break;
    parts << text.mid(start, at - start);
    start = at + pageBreak.size();
  }
  return parts;
}

qint32 GetPdfPageCount(const QString& path) {
  const int count = platform::pdf::PdfPageCount(path);
  return count < 0 ? 1 : count;
}

qint16 ConvertPdfToText(QuillmarkState& qm, const QString& pdfPath, const QString& textPath) {
  const platform::pdf::PdfText text = platform::pdf::ReadPdfText(pdfPath);
  if (text.status == platform::pdf::PdfTextStatus::Unsupported) {
    Tell(qm, QStringLiteral("Unsupported file format in ") + pdfPath + QStringLiteral(" ."));
    qm.ReportLoss(QStringLiteral("the text of %1 was not read: unsupported file format").arg(pdfPath));
    return 1;
  }
  if (text.status != platform::pdf::PdfTextStatus::Ok) {
    Tell(qm, QStringLiteral("Can't open file ") + pdfPath + QStringLiteral(" or it is not valid PDF file."));
    qm.ReportLoss(QStringLiteral("the text of %1 was not read: not a valid PDF file").arg(pdfPath));
    return 1;
  }
  if (!qm.job.SplitMultiPageInput) {
    QByteArray all;
    for (const QString& page : text.pages) all += PageTextBytes(page);
    WriteTextOutput(qm, textPath, all);
    return 0;
  }
  for (qsizetype p = 0; p < text.pages.size(); ++p) {
    if (!WriteTextOutput(qm, GetFilenameNumber(qm, textPath, qint32(p + 1)), PageTextBytes(text.pages[p]))) break;
  }
  return 0;
}

bool ConvertPdfToTiff(QuillmarkState& qm, const QString& pdfPath, const QString& folder, QStringList* pageFiles) {
  if (pdfPath.isEmpty()) return false;
  // Every page of the PDF is taken or none: pages made before a failure
  // would be released now and again with the PDF that stays for the next run.
  QStringList written;
  try {
    platform::pdf::PdfPageImages pdf(pdfPath);
    if (pdf.pageCount() == 0) {
      throw common::QmError(common::kInvalidFileFormat, QStringLiteral("No page in ") + pdfPath);
    }
    TiffNames names(qm, pdfPath, folder);
    std::vector<TiffPage> whole;
    QStringList firsts;
    for (int p = 0; p < pdf.pageCount(); ++p) {
      std::vector<TiffPage> images = pdf.ImagesOf(p);
      if (images.empty()) {
        throw common::QmError(common::kInvalidFileFormat,
                              QStringLiteral("Page %1 of %2 gave no image").arg(p + 1).arg(pdfPath));
      }
      for (TiffPage& image : images) {
        if (qm.job.SplitMultiPageInput) {
          written << names.Next();
          if (&image == &images.front()) firsts << written.back();
          platform::imaging::WriteTiffPages(written.back(), {image});
        } else {
          whole.push_back(std::move(image));
        }
      }
    }
    if (!whole.empty()) platform::imaging::WriteTiffPages(names.Whole(), whole);
    if (pageFiles) *pageFiles = firsts;
    return true;
  } catch (const std::exception& e) {
    // Made just now by this step, in the job's own temporary folder, which
    // no other account may write: removed by their names.
    for (const QString& page : written) common::RemoveInOwnFolder(page);
    // The box names the PDF, which stays where it was; intake, the caller,
    // counts it among the run's losses.
    const common::QmError error = ToQmError(e);
    qm.services.prompter().Message(QStringLiteral("Error %1 - %2 (%3) while converting PDF to TIFF.")
                                       .arg(error.number())
                                       .arg(error.description(), pdfPath),
                                   QStringLiteral("Error Converting PDF"), common::MsgButtons::OK,
                                   common::MsgIcon::Critical);
    return false;
  }
}

QString FreePdfTarget(const QString& pdfPath, const QString& mark) {
  if (!common::ExistsNoCase(pdfPath)) return pdfPath;
  const QString own = mark.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : mark;
  return common::JoinPath(common::GetFolderPart(pdfPath),
                          common::HiddenName(QStringLiteral("."), common::GetFileNamePart(pdfPath),
                                             u'.' + own + QStringLiteral(".qmscratch")));
}

namespace {

// The text layer of the new pages, from the text the caller read, or else
// from the side file at its path. That file lies in an output folder other
// accounts may write: read the one way in, a link or a pipe put at its name
// is named and left, never followed or waited on. The pages go without a
// text layer then, and without one where the caller refused the text; the
// document is converted all the same. The refusal ("75 - ..."), else
// nothing.
QString AddTextLayer(const QuillmarkState& qm, platform::pdf::PdfBuilder& document, const PdfConversionSources& sources,
                     qint32 n, TextParts which) {
  if (!sources.textRefused.isEmpty()) return sources.textRefused;
  QByteArray text;
  if (sources.text) {
    text = *sources.text;
  } else if (common::EntryExists(sources.textPath)) {
    try {
      text = common::ReadSharedFile(sources.textPath);
    } catch (const common::QmError& e) {
      if (e.number() != common::kPathFileAccessError && e.number() != common::kPermissionDenied) throw;
      return QStringLiteral("%1 - %2").arg(e.number()).arg(e.description());
    }
  }
  AddPdfTextLayer(qm, document, text, n, which, sources.pageSections);
  return {};
}

}  // namespace

qint32 ConvertImageToPdf(QuillmarkState& qm, const QString& imagePath, const QString& pdfPath,
                         const QString& keywords) {
  return ConvertImageToPdf(qm, imagePath, pdfPath, keywords, {TextSideFile(imagePath), {}});
}

qint32 ConvertImageToPdf(QuillmarkState& qm, const QString& imagePath, const QString& pdfPath, const QString& keywords,
                         const PdfConversionSources& sources) {
  try {
    // An older document spelt in another case is the one the new pages go into.
    const QString dest = common::FindPathNoCase(pdfPath);
    const QString target = FreePdfTarget(dest, sources.pageMark);
    std::unique_ptr<platform::imaging::PageReader> reader;
    try {
      reader = std::make_unique<platform::imaging::PageReader>(imagePath);
    } catch (const common::QmError&) {
      return 0;  // no page anything here can read: nothing is written, nothing deleted
    }
    const int n = reader->pageCount();
    if (n <= 0) return 0;
    platform::pdf::PdfBuilder document;
    for (int i = 1; i <= n; ++i) AddPage(document, reader->Read(i));
    reader.reset();
    // Each page keeps the mark of the step that placed its TIFF page, by
    // which that step knows it after the conversion.
    if (platform::imaging::IsTiffFile(imagePath)) {
      const QStringList marks = sources.placedMarks ? *sources.placedMarks : platform::imaging::PageMarks(imagePath);
      for (int i = 0; i < n && i < marks.size(); ++i) document.SetPlacedMark(i, marks[i]);
    }
    document.SetKeywords(keywords);
    if (const QString refused =
            AddTextLayer(qm, document, sources, n, target == dest ? TextParts::First : TextParts::Last);
        !refused.isEmpty()) {
      const QString text = QStringLiteral("%1\nThe new pages of %2 have no text layer: %3 is not read.")
                               .arg(refused, dest, sources.textPath);
      if (sources.failures)
        *sources.failures << text;
      else
        qm.services.prompter().Message(text, QStringLiteral("Error converting to PDF"), common::MsgButtons::OK,
                                       common::MsgIcon::Critical);
      qm.ReportLoss(QStringLiteral("the new pages of %1 have no text layer: %2 is not read (%3)")
                        .arg(dest, sources.textPath, refused));
    }
    if (!sources.pageMark.isEmpty()) document.SetPageMark(sources.pageMark);
    try {
      document.Write(target);
    } catch (const common::MovedNotFlushed& e) {
      if (target == dest) {
        TellNotFlushed(qm, e, dest, sources.failures);
        return 1;
      }
      // The scratch file is whole under its name, which is all the append
      // below needs; the append flushes the folder again.
    }
    if (target == dest) return 1;
    // What the scratch name holds now, for its removal below (nothing is
    // removed when it cannot be told).
    struct stat written {};
    ::lstat(common::NameBytes(target).constData(), &written);
    qint32 appended = 0;
    if (!sources.failures) {
      appended = AppendPdf(qm, dest, target);
    } else {
      try {
        platform::pdf::AppendPdfPages(dest, target);
        appended = 1;
      } catch (const common::MovedNotFlushed& e) {
        TellNotFlushed(qm, e, dest, sources.failures);
        appended = 1;
      } catch (const common::QmError& error) {
        *sources.failures << QStringLiteral("Unexpected error during PDF Append: code=0x") + HexCode(error.number()) +
                                 QStringLiteral(" (") + error.description() + ')';
      }
    }
    // Appended or not, the new pages are of no use under the scratch name:
    // a failed append leaves the document as it was and the image where it
    // is, to be converted again. The name is this step's own hidden scratch
    // name, written just above, in the document's folder, which other
    // accounts may write: it goes only while it is still the file written.
    // One that stays is said, naming it, and the run ends 1.
    if (const QString left = common::WhyLeft(target, common::RemoveTheFileRead(target, common::IdentityOf(written)));
        !left.isEmpty())
      qm.ReportLoss(left);
    return appended;
  } catch (const std::exception& e) {
    const common::QmError error = ToQmError(e);
    const QString text = QStringLiteral("Err: %1 - %2 trying to convert file to PDF: %3")
                             .arg(error.number())
                             .arg(error.description(), imagePath);
    if (sources.failures)
      *sources.failures << text;
    else
      qm.services.prompter().Message(text, QStringLiteral("Error converting to PDF"), common::MsgButtons::OK,
                                     common::MsgIcon::Critical);
    return 0;
  }
}

void AddPdfTextLayer(const QuillmarkState& qm, platform::pdf::PdfBuilder& document, const QByteArray& text, qint32 n,
                     TextParts which, const QList<qint32>& sections) {
  if (text.isEmpty()) return;
  const QStringList parts = PdfTextParts(common::DecodeText(text), qm.program.PageBreakText);
  const auto draw = [&](qsizetype k, const QString& part) {
    const QSizeF size = document.pageSize(int(k));
    const QRectF box(kTextMargin, kTextMargin, size.width() - 2 * kTextMargin, size.height() - 2 * kTextMargin);
    document.AddInvisibleText(int(k), box, kTextSize, part);
  };
  if (!sections.isEmpty()) {
    const qsizetype pages = std::min<qsizetype>(std::min<qsizetype>(n, document.pageCount()), sections.size());
    for (qsizetype k = 0; k < pages; ++k)
      if (sections[k] >= 0 && sections[k] < parts.size()) draw(k, parts[sections[k]]);
    return;
  }
  const qsizetype pages = std::min<qsizetype>(std::min<qsizetype>(n, document.pageCount()), parts.size());
  const qsizetype first = which == TextParts::Last ? parts.size() - pages : 0;
  for (qsizetype k = 0; k < pages; ++k) draw(k, parts[first + k]);
}

qint32 AppendPdf(QuillmarkState& qm, const QString& destPath, const QString& sourcePath) {
  try {
    platform::pdf::AppendPdfPages(destPath, sourcePath);
    return 1;
  } catch (const common::MovedNotFlushed& e) {
    TellNotFlushed(qm, e, destPath, nullptr);
    return 1;
  } catch (const common::QmError& error) {
    Tell(qm, QStringLiteral("Unexpected error during PDF Append: code=0x") + HexCode(error.number()) +
                 QStringLiteral(" (") + error.description() + ')');
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace quillmark

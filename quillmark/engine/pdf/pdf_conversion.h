#pragma once
// Every piece of Quillmark that reads or writes PDF files: the page count of
// a shown PDF, the text and page images of PDF input, searchable PDF output
// made from TIFF documents, and appending one PDF to another. Each routine
// shows its own messages and answers with a result its caller can act on.

#include <QString>
#include <QStringList>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace platform::pdf {
class PdfBuilder;
}

namespace quillmark {

// Page count of the PDF; 1 when the count cannot be had.
qint32 GetPdfPageCount(const QString& path);

// Writes the text of each page of the PDF to textPath, or with
// SplitMultiPageInput one file per page named like page files. 1 when the
// extraction could not start (a message was shown), else 0.
qint16 ConvertPdfToText(QuillmarkState& qm, const QString& pdfPath, const QString& textPath);

// Saves the images of every page of the PDF as TIFF in folder: pages of one
// file named after the PDF, or with SplitMultiPageInput one numbered file
// each. Never writes over an existing file. True when every page gave its
// images; false (after a message) otherwise, and the PDF should be kept.
// With split pages, `pageFiles` gets the first file written for each page.
bool ConvertPdfToTiff(QuillmarkState& qm, const QString& pdfPath, const QString& folder,
                      QStringList* pageFiles = nullptr);

// Makes a searchable PDF of the image file's pages, each at its true size,
// with the text side file beside the image as invisible text and the
// keywords in the document information. When pdfPath exists, the new pages
// are appended to it. 1 on success, 0 on failure (a message was shown,
// except for a file with no readable page); the image stays, and a failed
// append leaves pdfPath as it was. Pages that went in when only the folder's
// flush after failed are in: 1, the failed flush said as an error.
qint32 ConvertImageToPdf(QuillmarkState& qm, const QString& imagePath, const QString& pdfPath, const QString& keywords);

// The same for an image kept under another name than its document's: the
// text layer comes from `textPath`, and every new page carries `pageMark`
// (platform::pdf::PdfPagesMarked finds it later) when it is not empty.
// Where `failures` is given, what failed is added to it instead of being
// shown: a caller that holds the document's lock shows it once it let go.
// Where `pageSections` is given, page k takes section pageSections[k] of
// the text file (none where it is -1): the section the release wrote for
// the batch file the page came from, which in a document of image pages
// and PDF files is not the page's number.
struct PdfConversionSources {
  QString textPath;
  QString pageMark;
  QStringList* failures = nullptr;
  QList<qint32> pageSections = {};
  // The placing marks of the TIFF's pages when the caller has read them
  // already; read from the TIFF when absent.
  std::optional<QStringList> placedMarks = std::nullopt;
  // The text for the layer when the caller has read it from the file it
  // judged (textPath then only names it); read from textPath when absent.
  std::optional<QByteArray> text = std::nullopt;
  // Why the caller did not read the text at textPath ("75 - ..."): the new
  // pages go without a text layer, which is said.
  QString textRefused = {};
};
qint32 ConvertImageToPdf(QuillmarkState& qm, const QString& imagePath, const QString& pdfPath, const QString& keywords,
                         const PdfConversionSources& sources);

// Where ConvertImageToPdf writes the new pages when pdfPath is taken (before
// appending them to it): a hidden name of the conversion's own beside it,
// ".<name>.<mark>.qmscratch", which no document and no other conversion
// carries, so nothing else is ever written into it nor taken from it.
// `mark` is the conversion's own (its pages' mark); a new one when empty.
// pdfPath itself when no file has that name.
QString FreePdfTarget(const QString& pdfPath, const QString& mark = {});

// Which text parts of a side file go onto a document's pages: the first ones
// for a new document; the newest ones for pages that continue a document
// whose earlier pages took the earlier parts.
enum class TextParts { First, Last };

// Draws text part k of the side file's `text` invisibly on page k, for the
// first n pages of the document; with `sections`, part sections[k] (none
// for -1 or a part the file does not hold). No text draws nothing.
void AddPdfTextLayer(const QuillmarkState& qm, platform::pdf::PdfBuilder& document, const QByteArray& text, qint32 n,
                     TextParts which = TextParts::First, const QList<qint32>& sections = {});

// Appends the pages of sourcePath to destPath. 1 when done (a failed flush
// of the folder after is said), else 0.
qint32 AppendPdf(QuillmarkState& qm, const QString& destPath, const QString& sourcePath);

// The text parts of a side file: part k runs from the end of the (k-1)-th
// pageBreak (found without regard to case) to the k-th; text after the last
// belongs to no page.
QStringList PdfTextParts(const QString& text, const QString& pageBreak);

// pixels / dpi, or pixels unchanged when dpi is 0 or less.
double PixelsToInches(double pixels, double dpi);
double InchesToPoints(double inches);

}  // namespace quillmark

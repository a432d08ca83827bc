/*
 * Builds, reads back and removes the marks that tell which pages of a document a save added.
 * NewSaveMark makes the text, MarkSavePages puts it on the pages, and DocumentPageMarks lists it
 * again with one entry a page; counting, clearing and removal rest on that list. PDF is told by
 * the file's name and TIFF by the platform's own test. A second record, SavedText, says where the
 * save's text lies, and is handed on for TIFF pages only.
 */
#include "quillmark/engine/database/save_marks.h"

#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "common/file_tools.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/database/save_side_text.h"

namespace quillmark {
namespace {

constexpr QStringView kSaveMarkPrefix = u"qmsave ";
constexpr QStringView kSavedTextPrefix = u"qmtext ";

}  // namespace

bool IsPdfName(const common::HeldFile& path) {
  return common::GetFileExtension(path.ToOpen()) == QStringLiteral("PDF");
}

bool CarriesMarks(const common::HeldFile& file) {
  return IsPdfName(file) || platform::imaging::IsTiffFile(file.ToOpen());
}

QStringList DocumentPageMarks(const common::HeldFile& held) {
  if (!IsPlainFile(held)) return {};
  const QString& document = held.ToOpen();
  if (IsPdfName(held)) return platform::pdf::PdfPageMarks(document, platform::pdf::kPlacedMarkKey);
  if (!platform::imaging::IsTiffFile(document)) return {};
  return platform::imaging::PageMarks(document);
}

int PagesMarked(const common::HeldFile& document, const QString& mark) {
  if (mark.isEmpty()) return 0;
  return int(DocumentPageMarks(document).count(mark));
}

int PagesOfRecordFile(const common::HeldFile& file) {
  // The list has an entry for unmarked pages too, so its size is the page count.
  if (IsPdfName(file)) return int(platform::pdf::PdfPageMarks(file.ToOpen(), platform::pdf::kPlacedMarkKey).size());
  return platform::imaging::PageCount(file.ToOpen());
}

QString NewSaveMark(const QString& job, const QStringList& key, const QString& imageText) {
  QStringList parts;
  // Encoding turns a space or comma inside a value into %20 or %2C, so "A 1,2" becomes "A%201%2C2"
  // and the separators stay unambiguous.
  for (const QString& value : key) parts << QString::fromLatin1(QUrl::toPercentEncoding(value));
  const quint64 token = QRandomGenerator::system()->generate64();
  // The token is padded because ReadSaveMark refuses any length but 16; 1f is written as fourteen
  // zeros and 1f.
  return kSaveMarkPrefix.toString() + QString::number(token, 16).rightJustified(16, u'0') + u' ' + job + u' ' +
         parts.join(u',') + u' ' + QString::fromLatin1(QUrl::toPercentEncoding(imageText));
}

bool ReadSaveMark(const QString& mark, SaveMark& read) {
  if (!mark.startsWith(kSaveMarkPrefix)) return false;
  QStringList parts = mark.mid(kSaveMarkPrefix.size()).split(u' ');
  // The older form names no job.
  if (parts.size() == 3) parts.insert(1, QString());
  if (parts.size() != 4 || parts[0].size() != 16 || (!parts[1].isEmpty() && parts[1].size() != 16)) return false;
  // `read` is overwritten from here on, even when an empty image text makes the result false.
  read.token = parts[0];
  read.job = parts[1];
  read.key.clear();
  for (const QString& value : parts[2].split(u',')) read.key << QUrl::fromPercentEncoding(value.toLatin1());
  read.imageText = QUrl::fromPercentEncoding(parts[3].toLatin1());
  return !read.imageText.isEmpty();
}

int RemoveMarkedPages(const common::HeldFile& held, const QString& mark) {
  // Unmarked pages are listed with an empty mark, so an empty `mark` would match and remove them.
  if (mark.isEmpty()) return 0;
  const QString& document = held.ToOpen();
  // Taken before the marks are read, so a removal of the whole file names the file that was
  // judged.
  const std::optional<common::FileIdentity> judged = common::EntryIdentityAt(document);
  const QStringList marks = DocumentPageMarks(held);
  const int removed = int(marks.count(mark));
  if (removed == 0) return 0;
  const bool all = removed == marks.size();
  if (all) {
    // Every page is the save's: the document was its own.
    if (judged) common::RemoveTheFileRead(document, *judged);
  } else if (IsPdfName(held)) {
    platform::pdf::RemovePdfPagesMarked(document, mark, platform::pdf::kPlacedMarkKey);
  } else {
    std::vector<platform::imaging::PagePiece> kept;
    // Pages count from 1 but the list from 0: with the second of three pages marked, pages 1 and 3
    // are kept in order.
    for (int page = 0; page < marks.size(); ++page)
      if (marks[page] != mark) kept.push_back({document, page + 1, {}});
    platform::imaging::ComposePages(document, kept);
  }
  return removed;
}

QString SavedTextRecord(const SavedText& text) {
  return kSavedTextPrefix.toString() + (text.found ? text.found->ToFullText() : QStringLiteral("-")) + u' ' +
         QString::number(text.offset) + u' ' + QString::number(text.length);
}

std::optional<SavedText> ReadSavedText(const QString& record) {
  if (!record.startsWith(kSavedTextPrefix)) return std::nullopt;
  const QStringList parts = record.mid(kSavedTextPrefix.size()).split(u' ');
  if (parts.size() != 3) return std::nullopt;
  SavedText read;
  // Only "-" means no text was found; any other unreadable identity refuses the whole record.
  if (parts[0] != QStringLiteral("-")) {
    read.found = common::FileIdentity::FromText(parts[0]);
    if (!read.found) return std::nullopt;
  }
  bool offset = false;
  bool length = false;
  // A failed conversion also gives 0, so the flags tell a real 0 from garbage.
  read.offset = parts[1].toLongLong(&offset);
  read.length = parts[2].toLongLong(&length);
  if (!offset || !length || read.offset < 0 || read.length < 0) return std::nullopt;
  return read;
}

// Call it before the text is appended: with 500 bytes there and 120 to add, it gives offset 500
// and length 120.
SavedText AppendedText(const common::HeldFile& documentText, const std::optional<common::FileIdentity>& recordText) {
  SavedText text;
  if (!documentText.IsEmpty()) text.found = common::EntryIdentityAt(documentText.ToOpen());
  if (text.found) text.offset = text.found->size;
  // Only a regular file's bytes are appended; a link or pipe adds nothing.
  if (recordText && recordText->isRegular()) text.length = recordText->size;
  return text;
}

void MarkSavePages(const common::HeldFile& file, const QString& mark, const QString& text) {
  // An empty mark would wipe existing ones, which is left to ClearSaveMarks.
  if (mark.isEmpty()) return;
  if (IsPdfName(file))
    platform::pdf::MarkPdfPages(file.ToOpen(), mark);
  else if (platform::imaging::IsTiffFile(file.ToOpen()))
    platform::imaging::SetPageMarks(file.ToOpen(), mark, text);
}

QStringList DocumentPageTexts(const common::HeldFile& document) {
  if (!IsPlainFile(document) || IsPdfName(document) || !platform::imaging::IsTiffFile(document.ToOpen())) return {};
  return platform::imaging::PageTexts(document.ToOpen());
}

void ClearSaveMarks(const common::HeldFile& file) {
  const QStringList marks = DocumentPageMarks(file);
  // Also true of an empty list, so a file that cannot carry marks stops here and whatever is not a
  // PDF below is a TIFF.
  if (std::all_of(marks.begin(), marks.end(), [](const QString& mark) { return mark.isEmpty(); })) return;
  if (IsPdfName(file))
    platform::pdf::MarkPdfPages(file.ToOpen(), QString());
  else
    platform::imaging::SetPageMarks(file.ToOpen(), QString());
}

}  // namespace quillmark

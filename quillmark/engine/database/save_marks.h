#pragma once
// The marks of update saves: what a save writes into every page it adds to
// a document (a private tag in a TIFF, a page key in a PDF), naming the job
// (save_job.h), the record (its key and the image column's text before the
// save) and the save itself. A mark is evidence any account that can write
// the document could have written: it is judged only by a station of the
// job it names, against that station's own table (untaken_saves.h), and on
// its word alone only the pages that carry it are ever removed.
// The documents are the files the run works on (common/held_path.h).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/file_identity.h"
#include "common/held_path.h"

namespace quillmark {

// The mark a record save gives the pages it adds to a document: it names the
// job, the record (its key columns' values and the image column's text
// before the save) and this save, so that a station of the job can later
// tell which pages a save that no record took added, and remove exactly
// those.
QString NewSaveMark(const QString& job, const QStringList& key, const QString& imageText);
// What a save mark names. `job` is empty for a mark of the older form
// ("qmsave TOKEN KEY IMAGE"), which only the station whose own save record
// holds it judges. False for any other mark.
struct SaveMark {
  QString token;
  QString job;
  QStringList key;
  QString imageText;
};
bool ReadSaveMark(const QString& mark, SaveMark& read);

// Removes from `document` exactly the pages that carry `mark` (the file
// itself when they are all its pages). The pages of a TIFF (a private tag)
// and of a PDF (a page key) are told apart; anything else is left as it is.
// The text file is not touched: a save's text is taken back by the
// identities it journaled (TakeBackText), never by its content. Returns how
// many pages were removed. The caller holds the document's lock.
int RemoveMarkedPages(const common::HeldFile& document, const QString& mark);

// What an Append save records of the text it wrote with its pages, in each
// page it marks beside the mark (a field readers of the mark alone pass by):
// the document's text file as it found it (nothing where there was none)
// and where in the text file it placed the record's text lies (`length`
// bytes from `offset`, the size of the text found). A save taken back
// after such saves wrote its document finds their texts by it, never by
// their content.
struct SavedText {
  std::optional<common::FileIdentity> found;
  qint64 offset = 0;
  qint64 length = 0;
};
// "qmtext FOUND OFFSET LENGTH" ("-" for no text found).
QString SavedTextRecord(const SavedText& text);
std::optional<SavedText> ReadSavedText(const QString& record);
// What an Append into a document whose text file is `documentText` (empty:
// none) records, its record's text as read being `recordText`.
SavedText AppendedText(const common::HeldFile& documentText, const std::optional<common::FileIdentity>& recordText);

// Marks every page of a TIFF or PDF `file` with `mark`, and, where it is a
// TIFF, with the text record `text` (SavedTextRecord; none when empty).
void MarkSavePages(const common::HeldFile& file, const QString& mark, const QString& text = {});

// The text record of each page of `document`, in page order (empty where a
// page has none); nothing for a file whose pages carry none.
QStringList DocumentPageTexts(const common::HeldFile& document);

// Takes the marks of saves off every page of a copy made for a new record
// (Duplicate Page): its pages are that record's, which no save marked.
void ClearSaveMarks(const common::HeldFile& file);

// Whether a file is a PDF by its name.
bool IsPdfName(const common::HeldFile& path);

// Whether the pages of a file can carry a save's mark: a TIFF's and a PDF's.
bool CarriesMarks(const common::HeldFile& file);

// The mark of each page of `document`, in page order (empty where a page has
// none); nothing for a file whose pages cannot carry one.
QStringList DocumentPageMarks(const common::HeldFile& document);

// How many pages of `document` carry `mark`.
int PagesMarked(const common::HeldFile& document, const QString& mark);

// The number of pages of a record's own file.
int PagesOfRecordFile(const common::HeldFile& file);

}  // namespace quillmark

#pragma once
// The marks of update saves: what a save writes into every page it adds to
// a document (a private tag in a TIFF, a page key in a PDF), naming the job
// (save_job.h), the record (its key and the image column's text before the
// save) and the save itself. A mark is evidence any account that can write
// the document could have written: it is judged only by a station of the
// job it names, against that station's own table (untaken_saves.h), and on
// its word alone only the pages that carry it are ever removed.
#include <QByteArray>
#include <QString>
#include <QStringList>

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
int RemoveMarkedPages(const QString& document, const QString& mark);

// Takes the marks of saves off every page of a copy made for a new record
// (Duplicate Page): its pages are that record's, which no save marked.
void ClearSaveMarks(const QString& file);

// Whether a file is a PDF by its name.
bool IsPdfName(const QString& path);

// Whether the pages of a file can carry a save's mark: a TIFF's and a PDF's.
bool CarriesMarks(const QString& file);

// The mark of each page of `document`, in page order (empty where a page has
// none); nothing for a file whose pages cannot carry one.
QStringList DocumentPageMarks(const QString& document);

// How many pages of `document` carry `mark`.
int PagesMarked(const QString& document, const QString& mark);

// The number of pages of a record's own file.
int PagesOfRecordFile(const QString& file);

}  // namespace quillmark

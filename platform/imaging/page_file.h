#pragma once
// Page files: multi-page TIFF read and written with libtiff; BMP, GIF, PNG
// and JPEG files read as one page; PCX pages and multi-page DCX files read
// (pcx_file.h). Every failure throws common::QmError; formats without a
// reader (the fax formats XIF and WIF among them) give error 321.
//
// A file that is rewritten (write-back, append, delete, document text) is
// written under a temporary name in its folder and renamed over the original
// when complete, so a failure leaves the file as it was. Pages that are not
// changed are copied with their compressed data as it stands wherever the
// compression allows it (none, CCITT, PackBits, LZW, Deflate, JPEG), so
// JPEG pages lose nothing more on the way; old-style JPEG and tiled pages are
// decoded and written again with their own compression.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QStringList>

#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page.h"

namespace platform::imaging {

// Number of pages: the directories of a TIFF, the pages of a DCX, 1 for the
// other readable files. A TIFF whose chain of pages breaks counts the pages
// up to the break (so a viewer still shows them); CheckPageFile refuses it.
int PageCount(const QString& path);

// Reads what every page of the file declares, decoding nothing: throws
// common::QmError (321) when the file is no page file a reader here takes,
// a TIFF's chain of pages is broken, or a page is over the pixel limit or
// its data lies outside the file. So a file can be turned away before any
// of it is taken.
void CheckPageFile(const QString& path);

// Page (1-based) with its type, compression and resolution.
Page ReadPage(const QString& path, int page);

// Replaces page (1-based) of a TIFF, keeping its type, compression and
// resolution as given in `content` and every other page of the file.
void WritePage(const QString& path, int page, const Page& content);

// Writes a one-page file of the file type with the page type and compression
// asked for, replacing any file at path. JPEG files are always true colour or
// grey; the compression is ignored for them.
void SavePage(const QString& path, const Page& content, FileType fileType, PageType pageType, Compression compression);

// The links of pages appended to one document in several calls, made once
// for all of them (MakeHeldLinks): the writes into the file's linked part
// that wait, and the file they are for with the size it has with the new
// pages. Until then the pages are on disk but in no document a reader sees.
struct HeldLinks {
  quint64 device = 0;
  quint64 inode = 0;
  quint64 start = 0;  // the file's size before the first of the new pages
  quint64 size = 0;
  std::map<quint64, QByteArray> writes;
};

// Adds `count` pages of source from `first` (1-based) at the end of target;
// a missing target is created. Source may be any readable page file. With
// `links` Later, pages added to an existing target are on disk when the call
// returns but the small write that links them into its pages is not yet:
// the caller flushes the target (common::SyncFile) before it relies on them,
// by removing their source above all.
void AppendPages(const QString& target, const QString& source, int first, int count,
                 common::AppendFlush links = common::AppendFlush::ToDisk);
// The same into an existing target, its links held in `held` rather than
// made, for more pages to follow; reads through `held` see them. Throws
// common::QmError, with the target and `held` as they were.
void AppendPagesHeld(const QString& target, const QString& source, int first, int count, HeldLinks& held);
// Makes the links among the new pages of `held` and flushes them with the
// pages, then makes the one small write that links them all into the
// document and flushes it: a reader sees all of them or none. `held` is
// empty after. Throws common::QmError when the target is no longer the
// file the links were held for, or cannot be written: its new pages then
// stay outside the document. Throws common::MovedNotFlushed when the
// linking write is made but could not be flushed: the pages are in.
void MakeHeldLinks(const QString& target, HeldLinks& held);

// What became of the change to one of many files: made and on disk (no
// error); not made, the file holding what it held (`error`); or made but
// not known to be on disk (`error` and `unflushed`: a flush after it failed).
struct FileChange {
  std::optional<common::QmError> error;
  bool unflushed = false;
};

// Marks every page of a TIFF with `mark` (a private tag that copies of the
// page keep), written in place, and with `text` (a second such tag: what
// the step that marks the pages recorded of the text it wrote with them;
// none when empty). Throws common::QmError.
void SetPageMarks(const QString& path, const QString& mark, const QString& text = {});
// The same for many files at once, each with its own mark, at the cost of
// two flushes in all: says for each file whether its pages now carry the
// mark; a file that could not be marked so is left as it was.
std::vector<bool> SetPageMarks(const QStringList& paths, const QStringList& marks);
// The mark of each page of a TIFF, empty for a page without one; nothing
// for a missing file. Throws common::QmError for a file that is no TIFF.
QStringList PageMarks(const QString& path);
// The text record of each page of a TIFF (SetPageMarks), empty for a page
// without one; nothing for a missing file. Throws common::QmError for a file
// that is no TIFF.
QStringList PageTexts(const QString& path);

// Removes `count` pages from `first` (1-based). Removing every page is refused:
// a TIFF without pages is no file at all.
void DeletePages(const QString& path, int first, int count);

// One page of a file being composed: page `page` (1-based) of `file`, copied
// with its compressed data as it stands. With an edit, the page is decoded
// and handed to it while the file is written; the page it returns is written
// in place of the old one with its own type and compression, and no answer
// keeps the old page.
using PageEdit = std::function<std::optional<Page>(const Page& old)>;
struct PagePiece {
  QString file;
  int page = 1;
  PageEdit edit;
};

// Writes `path` anew from the pieces, in their order, in one pass: into a
// temporary file in its folder whose page count is checked before it is
// renamed over the old file, so any failure leaves the file as it was. Pages
// are read one at a time, so memory does not grow with the page count. A
// target that is no TIFF (a JPEG file) takes exactly one piece and is written
// in its own format. The document text of the target's first page stays;
// pages from other files do not bring theirs. Returns false, writing
// nothing, when the pieces are the file's own pages in order and no edit
// changed one.
bool ComposePages(const QString& path, const std::vector<PagePiece>& pieces);

// Copies `count` pages of source from `sourcePage` into target so that they
// become the pages from `at` on (at = page count + 1 appends). One write.
void InsertPages(const QString& target, const QString& source, int sourcePage, int at, int count);

// Writes the pages of a TIFF in a new order: order[i] is the old number of the
// new page i + 1, and every old page appears exactly once. One write, no page
// decoded.
void ReorderPages(const QString& path, const std::vector<int>& order);

// The document text kept with a TIFF (the ImageDescription of its first page).
void SetTiffDocumentText(const QString& path, const QString& text);
// The same for many files, each with its own text, at the cost of two
// flushes in all where every file can be changed in place. Says for each
// file what became of its text; a file whose text could not be set is left
// as it was.
std::vector<FileChange> SetTiffDocumentTexts(const QStringList& paths, const QStringList& texts);
QString TiffDocumentText(const QString& path);

// True when the file's content is a TIFF (by its signature, not its name);
// false when nothing is there. Throws common::QmError when the name is a link
// or not a regular file, or the file cannot be read.
bool IsTiffFile(const QString& path);

}  // namespace platform::imaging

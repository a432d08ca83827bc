/*
 * Pastes pages from one image file into another and replaces a single page with a scan, in both
 * cases by giving ComposePages a list of pieces (file and page number) in the wanted order. A copy
 * or cut stores page numbers, the source path and a stamp of the source, but no page data; the
 * data is read at the paste. The stored numbers are therefore good only while the source still
 * matches its stamp, which Paste checks once it holds the locks. RescanPage follows the same
 * pattern with a stamp taken before the scanner starts.
 */
#include "proofloom/engine/page_clipboard.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>

#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/scan/scanner.h"
#include "proofloom/engine/edit_locks.h"
#include "proofloom/engine/image_files.h"

namespace proofloom {

namespace imaging = platform::imaging;

QString SameImagePasteMessage() {
  return QStringLiteral("You cannot currently copy and paste within the same image.   Just use drag and drop instead.");
}

void PageClipboard::Take(const QString& source, const std::vector<int>& selected,
                         const std::optional<FileStamp>& shown) {
  // Sorted and without duplicates, so a selection of 3, 1, 3 becomes 1, 3. Paste relies on this
  // order for its binary search, and pasted pages keep the order of the source whatever the order
  // of selection.
  pages_ = selected;
  std::sort(pages_.begin(), pages_.end());
  pages_.erase(std::unique(pages_.begin(), pages_.end()), pages_.end());
  source_ = source;
  stamp_ = shown ? *shown : StampOf(source);
}

void PageClipboard::Copy(const QString& source, const std::vector<int>& selected,
                         const std::optional<FileStamp>& shown) {
  if (selected.empty()) return;
  Take(source, selected, shown);
  cut_ = false;
}

void PageClipboard::Cut(const QString& source, const std::vector<int>& selected, int sourceThumb,
                        const std::optional<FileStamp>& shown) {
  if (selected.empty()) return;
  Take(source, selected, shown);
  cut_ = true;
  cutSourceThumb_ = sourceThumb;
}

void PageClipboard::Clear() {
  pages_.clear();
  source_.clear();
  cut_ = false;
  cutSourceThumb_ = 0;
  stamp_ = FileStamp();
}

PasteOutcome PageClipboard::Paste(common::Prompter& prompter, const QString& target, PastePlace place, int lastSelected,
                                  const std::optional<FileStamp>& targetShown) {
  if (pages_.empty()) return PasteOutcome::Nothing;
  // Pages count from 1, so anything lower means that no page is selected. The other two places
  // ignore lastSelected.
  if (place == PastePlace::AtSelection && lastSelected < 1) return PasteOutcome::Nothing;
  // Within one file the first write would shift the page numbers that the removal after a cut
  // still needs.
  if (SameFileKey(target) == SameFileKey(source_)) {
    prompter.Message(SameImagePasteMessage(), QStringLiteral("Proofloom"));
    return PasteOutcome::Refused;
  }
  // Both files stay locked from the check to the last write (the source
  // also for a copy: its pages must be the ones shown while they are read),
  // so a page another station appends meanwhile either comes first and the
  // paste is refused, or waits for the paste.
  const EditLocks locks({target, source_});
  RequireAsShown(source_, stamp_);
  if (targetShown) RequireAsShown(target, *targetShown);
  // Both files are checked before either is written.
  for (const QString& file : cut_ ? QStringList{target, source_} : QStringList{target}) {
    // The source is in this loop only for a cut, which rewrites it; a copy just reads it.
    RequireWritable(file);
    RequireUndamaged(file);
  }
  const int targetPages = imaging::PageCount(target);
  // The number the first pasted page will get. With 5 target pages, AtEnd gives 6, and a last
  // selected page 3 gives target pages 1 and 2, the pasted pages, then 3 to 5.
  int at = 1;
  if (place == PastePlace::AtEnd) at = targetPages + 1;
  if (place == PastePlace::AtSelection) at = lastSelected;
  if (at > targetPages + 1) {
    throw common::QmError(common::kInvalidArgument,
                          QStringLiteral("Page %1 is no place to paste into %2").arg(at).arg(target), target);
  }
  std::vector<imaging::PagePiece> pieces;
  for (int page = 1; page < at; ++page) pieces.push_back({target, page, {}});
  for (int page : pages_) pieces.push_back({source_, page, {}});
  for (int page = at; page <= targetPages; ++page) pieces.push_back({target, page, {}});
  imaging::ComposePages(target, pieces);

  if (cut_) {
    const int sourcePages = imaging::PageCount(source_);
    std::vector<imaging::PagePiece> rest;
    for (int page = 1; page <= sourcePages; ++page) {
      if (!std::binary_search(pages_.begin(), pages_.end(), page)) rest.push_back({source_, page, {}});
    }
    try {
      // This is found only after the target was written, so the pages are then in both files. The
      // throw goes through the catch below like a failed write.
      if (rest.empty()) {
        throw common::QmError(common::kInvalidArgument,
                              QStringLiteral("Every page of %1 was cut; a file cannot keep no pages. The pages stay "
                                             "in it.")
                                  .arg(source_),
                              source_);
      }
      imaging::ComposePages(source_, rest);
    } catch (const common::QmError&) {
      // The target already has the pages; a clipboard still filled would let a repeated paste
      // insert them a second time.
      Clear();
      throw;
    }
    cut_ = false;
  }
  // After a copy the clipboard is unchanged, so the same pages can go into further files while the
  // source matches its stamp.
  return PasteOutcome::Pasted;
}

bool RescanPage(platform::scan::Scanner& scanner, const QString& path, int page,
                const std::optional<FileStamp>& shown) {
  const FileStamp before = shown ? *shown : StampOf(path);
  RequireWritable(path);
  // An unreadable file can have a negative page count here; every page number is then refused, and
  // the message shows 0 pages.
  if (page < 1 || page > before.pages) {
    throw common::QmError(
        common::kInvalidArgument,
        QStringLiteral("Page %1 does not exist in %2 (%3 pages)").arg(page).arg(path).arg(std::max(before.pages, 0)),
        path);
  }
  QTemporaryFile scan(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".rescan.XXXXXX.tif")));
  if (!scan.open()) {
    throw common::QmError(common::kPermissionDenied, QStringLiteral("Cannot write in the folder of %1").arg(path),
                          path);
  }
  // Closing keeps the file and its name, so the scanner can write to it by name. The file is
  // removed when `scan` goes out of scope, on every way out.
  scan.close();
  // No lock while the scanner works: its own dialog may wait for the
  // operator, and other stations may write the file meanwhile.
  const bool opened = !scanner.IsOpen();
  if (opened) scanner.Open();
  bool scanned = false;
  try {
    scanned = scanner.ScanPageInto(scan.fileName());
  } catch (...) {
    if (opened) scanner.Close();
    throw;
  }
  if (opened) scanner.Close();
  // An empty or unreadable result counts as no page, even when the scanner reported success.
  if (!scanned || QFileInfo(scan.fileName()).size() == 0 || imaging::PageCount(scan.fileName()) < 1) return false;
  const EditLocks locks({path});
  RequireAsShown(path, before);
  // Checked again, since the permission may have changed during the scan.
  RequireWritable(path);
  const int pageCount = imaging::PageCount(path);
  std::vector<imaging::PagePiece> pieces;
  // For page 2 of 3 the pieces are old page 1, page 1 of the scan, old page 3.
  for (int i = 1; i <= pageCount; ++i)
    pieces.push_back(i == page ? imaging::PagePiece{scan.fileName(), 1, {}} : imaging::PagePiece{path, i, {}});
  imaging::ComposePages(path, pieces);
  return true;
}

}  // namespace proofloom

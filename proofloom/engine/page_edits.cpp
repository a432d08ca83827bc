/*
 * Maps grid keys to page operations, asks the operator, and rewrites image files with pages
 * changed, removed or reordered. ApplyToPages does the work for both the grid and the Image menu's
 * turns. The functions that write take the file's lock first, then compare the stamp, check the
 * permission and count the pages, so page numbers are checked against the very file being written.
 * ApplyToPages collects its failures in a FileChange; RotateShownPage turns them back into
 * exceptions, as deleting and reordering throw directly.
 */
#include "proofloom/engine/page_edits.h"

#include <QFileInfo>
#include <algorithm>
#include <set>

#include "platform/imaging/jpeg_turn.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/page_operations.h"
#include "proofloom/engine/edit_locks.h"
#include "proofloom/engine/image_files.h"

namespace proofloom {

namespace imaging = platform::imaging;

namespace {

const QString kProgramTitle = QStringLiteral("Proofloom");

// Turns, flips and inverts change every page; the others only pages that
// need it.
bool AlwaysChanges(PageOperation operation) {
  return operation == PageOperation::TurnRight || operation == PageOperation::TurnLeft ||
         operation == PageOperation::Flip || operation == PageOperation::Invert;
}

// An empty result means the page keeps its old data. ApplyToPages returns early for None, so that
// case is not reached from there.
std::optional<imaging::Page> Operate(PageOperation operation, const imaging::Page& page) {
  switch (operation) {
    case PageOperation::TurnRight: return imaging::RotateQuarterTurn(page);
    case PageOperation::TurnLeft: return imaging::RotateQuarterTurnLeft(page);
    case PageOperation::Flip: return imaging::HalfTurn(page);
    case PageOperation::Invert: return imaging::Invert(page);
    case PageOperation::Clean: return imaging::Despeckle(page);
    case PageOperation::Straighten: return imaging::Deskew(page);
    case PageOperation::Crop: return imaging::TrimBorder(page);
    case PageOperation::None: break;
  }
  return std::nullopt;
}

// Only the three turns have a lossless JPEG form; an empty answer sends the caller to the
// page-by-page way.
std::optional<imaging::JpegTurn> JpegTurnOf(PageOperation operation) {
  switch (operation) {
    case PageOperation::TurnRight: return imaging::JpegTurn::Right;
    case PageOperation::TurnLeft: return imaging::JpegTurn::Left;
    case PageOperation::Flip: return imaging::JpegTurn::Half;
    default: return std::nullopt;
  }
}

// An empty list passes, which ApplyToPages needs because there it stands for every page.
void RequirePages(const QString& path, int pageCount, const std::vector<int>& pages) {
  for (int page : pages) {
    if (page < 1 || page > pageCount) {
      throw common::QmError(
          common::kInvalidArgument,
          QStringLiteral("Page %1 does not exist in %2 (%3 pages)").arg(page).arg(path).arg(pageCount), path);
    }
  }
}

}  // namespace

GridKey ReadGridKey(int keyCode) {
  GridKey key;
  // Code 18 becomes 82, the letter R with Ctrl; code 114 is a plain r and becomes R without Ctrl.
  if (keyCode < 32) {
    key.withCtrl = true;
    keyCode += 64;
  }
  key.letter = QChar(keyCode).toUpper();
  return key;
}

PageOperation OperationOfLetter(QChar letter) {
  switch (letter.toUpper().unicode()) {
    case 'R': return PageOperation::TurnRight;
    case 'L': return PageOperation::TurnLeft;
    case 'P': return PageOperation::Clean;
    case 'K': return PageOperation::Straighten;
    case 'I': return PageOperation::Invert;
    case 'F': return PageOperation::Flip;
    case 'A': return PageOperation::Crop;
    default: return PageOperation::None;
  }
}

// The trailing space belongs to the text, because ConfirmQuestion puts the page count straight
// after it.
QString OperationVerb(PageOperation operation) {
  switch (operation) {
    case PageOperation::TurnRight:
    case PageOperation::TurnLeft: return QStringLiteral("rotate ");
    case PageOperation::Clean: return QStringLiteral("despeckle ");
    case PageOperation::Straighten: return QStringLiteral("deskew ");
    case PageOperation::Invert: return QStringLiteral("invert ");
    case PageOperation::Crop: return QStringLiteral("crop ");
    case PageOperation::Flip: return QStringLiteral("flip ");
    case PageOperation::None: break;
  }
  return {};
}

QString ConfirmQuestion(PageOperation operation, int files, int pages) {
  const QString start = QStringLiteral("This will ") + OperationVerb(operation) + QString::number(pages);
  // One file with 3 pages to turn reads "This will rotate 3 pages."; two files with 7 pages in all
  // read "This will rotate 7 pages in 2 separate files."
  if (files == 1) return start + QStringLiteral(" pages.  Do you wish to continue?");
  return start + QStringLiteral(" pages in ") + QString::number(files) +
         QStringLiteral(" separate files.  Do you wish to continue?");
}

QString OperationStatusText(PageOperation operation, const QString& path, int page, int pages) {
  // Only the numbers go through arg(). The path is joined on afterwards, so a "%1" in a file name
  // stays as it is.
  const QString where = QStringLiteral(" (Page %1 of %2)").arg(page).arg(pages);
  switch (operation) {
    case PageOperation::TurnRight:
      return QStringLiteral("Rotating ") + path + QStringLiteral(" 90 degrees clockwise") + where;
    case PageOperation::TurnLeft:
      return QStringLiteral("Rotating ") + path + QStringLiteral(" 90 degrees counterclockwise") + where;
    case PageOperation::Clean: return QStringLiteral("Despeckling ") + path + where;
    case PageOperation::Straighten: return QStringLiteral("Straightening ") + path + where;
    case PageOperation::Invert: return QStringLiteral("Inverting ") + path + where;
    case PageOperation::Crop: return QStringLiteral("Cropping ") + path + where;
    case PageOperation::Flip: return QStringLiteral("Flipping ") + path + where;
    case PageOperation::None: break;
  }
  return {};
}

bool ConfirmImageOperation(common::Prompter& prompter, int keyCode, const QStringList& files) {
  std::vector<FileStamp> now;
  for (const QString& file : files) now.push_back(StampOf(file));
  return ConfirmImageOperation(prompter, keyCode, now);
}

bool ConfirmImageOperation(common::Prompter& prompter, int keyCode, const std::vector<FileStamp>& shown) {
  // Only the letter counts here, so Ctrl+R brings the same question as R.
  const PageOperation operation = OperationOfLetter(ReadGridKey(keyCode).letter);
  if (operation == PageOperation::None) return true;
  int pages = 0;
  // a file that could not be read has no pages to work on
  for (const FileStamp& file : shown) pages += std::max(file.pages, 0);
  // An unreadable file still counts as a file: page counts of 3, -1 and 2 are asked about as 5
  // pages in 3 files.
  return prompter.Message(ConfirmQuestion(operation, int(shown.size()), pages), kProgramTitle,
                          common::MsgButtons::YesNo) == common::MsgResult::Yes;
}

// Failures are kept at two levels: an operation that fails on one page is noted and the other
// pages are still written, while an error outside the operation itself ends the whole change.
FileChange ApplyToPages(PageOperation operation, const QString& path, const std::vector<int>& pages,
                        const StatusCallback& status, const std::optional<FileStamp>& shown) {
  FileChange change;
  try {
    const EditLocks locks({path});
    if (shown) RequireAsShown(path, *shown);
    RequireWritable(path);
    const int pageCount = imaging::PageCount(path);
    RequirePages(path, pageCount, pages);
    // A set, so a page given twice is still turned only once.
    std::set<int> chosen(pages.begin(), pages.end());
    if (pages.empty()) {
      for (int page = 1; page <= pageCount; ++page) chosen.insert(page);
    }
    // Nothing to do is no failure: the answer has neither `written` nor `failure` set.
    if (operation == PageOperation::None || chosen.empty()) return change;
    // A file that is not TIFF is turned as a whole, without decoding and compressing it again. If
    // that is not possible, the page-by-page way below takes over and reports its status anew.
    if (const auto turn = JpegTurnOf(operation); turn && !imaging::IsTiffFile(path)) {
      if (status) status(OperationStatusText(operation, path, 1, pageCount));
      if (imaging::TurnJpegLosslessly(path, *turn)) {
        change.written = true;
        return change;
      }
    }
    std::vector<imaging::PagePiece> pieces;
    // Each page gets a piece, in file order, because the list describes the whole new file. A
    // piece without an edit carries its page over.
    for (int page = 1; page <= pageCount; ++page) {
      imaging::PagePiece piece{path, page, {}};
      if (chosen.count(page)) {
        // `page` is captured by value, since the loop has moved on by the time the edit runs. The
        // rest is captured by reference and outlives the ComposePages call below.
        piece.edit = [&, page](const imaging::Page& old) -> std::optional<imaging::Page> {
          if (status) status(OperationStatusText(operation, path, page, pageCount));
          // Stops the whole write: the file keeps every page as it was.
          if (!old.decodeErrors.isEmpty()) ThrowDamagedPage(path, page, old.decodeErrors);
          // The damaged-page refusal stays outside this try; caught here, it would count as one
          // failed page and the rest of the file would be written.
          try {
            std::optional<imaging::Page> result = Operate(operation, old);
            // Despeckle, deskew and crop may return an identical image; no result then leaves the
            // page's old data in place.
            if (result && !AlwaysChanges(operation) && result->image == old.image) return std::nullopt;
            return result;
          } catch (const common::QmError& e) {
            // Page number and reason are added together, so the two lists stay in step.
            change.failedPages.push_back(page);
            change.reasons << QStringLiteral("page %1: %2").arg(page).arg(e.description());
            return std::nullopt;
          }
        };
      }
      pieces.push_back(std::move(piece));
    }
    change.written = imaging::ComposePages(path, pieces);
  } catch (const common::QmError& e) {
    // failedPages may already hold pages met before the write stopped; `failure` says that the
    // file as a whole was not replaced.
    change.written = false;
    change.failure = e;
  }
  return change;
}

FileChange ApplyToAllPages(PageOperation operation, const QString& path, const StatusCallback& status,
                           const std::optional<FileStamp>& shown) {
  return ApplyToPages(operation, path, {}, status, shown);
}

// A failure does not stop the run, and one failed page is enough to list a file. No stamp is
// passed, so each file is taken as it is when its turn comes.
QStringList ApplyToFiles(PageOperation operation, const QStringList& paths, const StatusCallback& status) {
  QStringList failed;
  for (const QString& path : paths) {
    if (ApplyToAllPages(operation, path, status).failed()) failed << path;
  }
  return failed;
}

namespace {

void RotateShownPage(PageOperation operation, const QString& path, int shownPage,
                     const std::optional<FileStamp>& shown) {
  const FileChange change = ApplyToPages(operation, path, {shownPage}, {}, shown);
  // The stored error goes first because it carries its own code and text; failed pages have only a
  // reason string, so a new error is made for them.
  if (change.failure) throw *change.failure;
  if (!change.failedPages.empty()) {
    throw common::QmError(common::kInternalError, QStringLiteral("Cannot turn page %1 of %2").arg(shownPage).arg(path),
                          path);
  }
}

}  // namespace

void RotateCurrentRight(const QString& path, int shownPage, const std::optional<FileStamp>& shown) {
  RotateShownPage(PageOperation::TurnRight, path, shownPage, shown);
}

void RotateCurrentLeft(const QString& path, int shownPage, const std::optional<FileStamp>& shown) {
  RotateShownPage(PageOperation::TurnLeft, path, shownPage, shown);
}

void DeleteSelectedPages(const QString& path, const std::vector<int>& pages, const std::optional<FileStamp>& shown) {
  const EditLocks locks({path});
  if (shown) RequireAsShown(path, *shown);
  RequireWritable(path);
  RequireUndamaged(path);
  const int pageCount = imaging::PageCount(path);
  RequirePages(path, pageCount, pages);
  // Counting distinct pages keeps the test below right: 2, 2 in a file of two pages removes one
  // page, not all. RequirePages has already ruled out numbers beyond the file, which would falsify
  // the count.
  const std::set<int> gone(pages.begin(), pages.end());
  // No selection means no change here, unlike in ApplyToPages, where an empty list means every
  // page.
  if (gone.empty()) return;
  if (int(gone.size()) == pageCount) {
    throw common::QmError(common::kInvalidArgument,
                          QStringLiteral("Every page of %1 is selected; a file cannot keep no pages. Delete the "
                                         "image from the grid instead.")
                              .arg(path),
                          path);
  }
  std::vector<imaging::PagePiece> pieces;
  for (int page = 1; page <= pageCount; ++page) {
    if (!gone.count(page)) pieces.push_back({path, page, {}});
  }
  imaging::ComposePages(path, pieces);
}

// The insert position uses the old page numbers. With 5 pages, 4 and 2 dragged and position 3, the
// first loop keeps 1, then come 4 and 2, and the last loop adds 3 and 5: 1, 4, 2, 3, 5.
std::vector<int> NewPageOrder(int pageCount, const std::vector<int>& dragged, int insertAt) {
  const std::set<int> moving(dragged.begin(), dragged.end());
  // The set is smaller than the list exactly when a page occurs twice; such a page would otherwise
  // appear twice in the new order.
  if (moving.size() != dragged.size()) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("A page was dragged twice"));
  }
  for (int page : dragged) {
    if (page < 1 || page > pageCount) {
      throw common::QmError(common::kInvalidArgument,
                            QStringLiteral("Page %1 does not exist (%2 pages)").arg(page).arg(pageCount));
    }
  }
  // Position pageCount + 1 is allowed and means after the last page.
  if (insertAt < 1 || insertAt > pageCount + 1) {
    throw common::QmError(common::kInvalidArgument,
                          QStringLiteral("Page %1 is no place to drop pages (%2 pages)").arg(insertAt).arg(pageCount));
  }
  // Both loops skip the dragged pages and the insert between them adds each once, so the result
  // holds every page exactly once.
  std::vector<int> order;
  for (int page = 1; page < insertAt; ++page) {
    if (!moving.count(page)) order.push_back(page);
  }
  order.insert(order.end(), dragged.begin(), dragged.end());
  for (int page = insertAt; page <= pageCount; ++page) {
    if (!moving.count(page)) order.push_back(page);
  }
  return order;
}

void ReorderPages(const QString& path, const std::vector<int>& dragged, int insertAt,
                  const std::optional<FileStamp>& shown) {
  const EditLocks locks({path});
  if (shown) RequireAsShown(path, *shown);
  RequireWritable(path);
  RequireUndamaged(path);
  // The count is read under the lock, and NewPageOrder throws on a bad drop before anything is
  // written. An empty drag gives the old order, which is still passed on.
  imaging::ReorderPages(path, NewPageOrder(imaging::PageCount(path), dragged, insertAt));
}

}  // namespace proofloom

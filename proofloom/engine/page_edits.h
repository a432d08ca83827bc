#pragma once
// Page operations on image files in place: every page of the chosen files
// from the grid, the selected pages of one file from the page strip, the one
// shown page from the Image menu; deleting and reordering pages.
//
// Each change writes the whole file once, under a temporary name in its
// folder whose page count is checked before it replaces the old file: a
// failure leaves the file as it was. Each holds the file's lock from its
// checks to its write; given the file as it was shown (`shown`), it is
// refused (common::QmError, FileChangedMessage) when the file is another by
// the time the lock is held, as the page numbers may name other pages.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "common/prompter.h"
#include "common/qm_error.h"
#include "proofloom/engine/file_stamp.h"

namespace proofloom {

enum class PageOperation { None, TurnRight, TurnLeft, Clean, Straighten, Invert, Flip, Crop };

// A key as the grid reads it: a code below 32 is a Ctrl combination and
// stands for the letter 64 places on (Enter is Ctrl+M); letters in either
// case.
struct GridKey {
  QChar letter;
  bool withCtrl = false;
};
GridKey ReadGridKey(int keyCode);

// R L P K I F A; any other letter is no page operation.
PageOperation OperationOfLetter(QChar letter);

// "rotate ", "despeckle ", ... ; empty for None.
QString OperationVerb(PageOperation operation);

// The question before a page operation over `files` files of `pages` pages.
QString ConfirmQuestion(PageOperation operation, int files, int pages);

// The status text while page `page` of `pages` of the file is worked on.
QString OperationStatusText(PageOperation operation, const QString& path, int page, int pages);

// Asks before a grid key's page operation on the files given (those the key
// will change). True without a question for a key that is no page operation;
// otherwise true when the answer is Yes. Files that cannot be read count no
// pages.
bool ConfirmImageOperation(common::Prompter& prompter, int keyCode, const QStringList& files);

// The same over the files as the grid showed them: the question counts the
// pages the operator saw, whatever was added to a file since.
bool ConfirmImageOperation(common::Prompter& prompter, int keyCode, const std::vector<FileStamp>& shown);

// What an operation did to one file.
struct FileChange {
  bool written = false;                    // the file was replaced
  std::vector<int> failedPages;            // kept their old data
  QStringList reasons;                     // why, one for each of them ("page 2: ...")
  std::optional<common::QmError> failure;  // the file could not be read or written, and is unchanged
  bool failed() const { return failure.has_value() || !failedPages.empty(); }
};

using StatusCallback = std::function<void(const QString& text)>;

// The operation on the pages given (1-based, any order; empty: every page),
// reporting each page before it is done (the window serves its events there). Turns, flips and inverts always
// change a page; despeckle, deskew and crop write only pages that changed,
// and the file is not written when none did. A JPEG file is turned
// losslessly where its size allows. Never throws: failures are in the answer.
FileChange ApplyToPages(PageOperation operation, const QString& path, const std::vector<int>& pages,
                        const StatusCallback& status = {}, const std::optional<FileStamp>& shown = {});

// Every page of the file, with the status texts.
FileChange ApplyToAllPages(PageOperation operation, const QString& path, const StatusCallback& status,
                           const std::optional<FileStamp>& shown = {});

// The grid's page operation over files, in order; the names of the files a
// failure left (partly) unchanged, for one message at the end.
QStringList ApplyToFiles(PageOperation operation, const QStringList& paths, const StatusCallback& status);

// The Image menu's turns: only the page the thumbnail shows. Throws
// common::QmError.
void RotateCurrentRight(const QString& path, int shownPage, const std::optional<FileStamp>& shown = {});
void RotateCurrentLeft(const QString& path, int shownPage, const std::optional<FileStamp>& shown = {});

// Removes the selected pages in one write. Throws common::QmError, also
// when every page is selected (a file cannot be left without pages).
void DeleteSelectedPages(const QString& path, const std::vector<int>& pages,
                         const std::optional<FileStamp>& shown = {});

// The order after a drop: the pages not dragged that stand before the insert
// position, the dragged pages in drag order, then the rest. newOrder[i] is
// the old number of new page i + 1. Throws common::QmError for a page or
// position outside the file, or a page dragged twice.
std::vector<int> NewPageOrder(int pageCount, const std::vector<int>& dragged, int insertAt);

// The drop itself: the file written once in the new order.
void ReorderPages(const QString& path, const std::vector<int>& dragged, int insertAt,
                  const std::optional<FileStamp>& shown = {});

}  // namespace proofloom

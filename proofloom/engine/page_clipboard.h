#pragma once
// The page strip's clipboard (copy, cut and the three pastes between files)
// and rescanning one page.

#include <QString>
#include <optional>
#include <vector>

#include "common/prompter.h"
#include "proofloom/engine/file_stamp.h"

namespace platform::scan {
class Scanner;
}

namespace proofloom {

enum class PastePlace {
  AtSelection,  // before the strip's last selected page
  AtBeginning,
  AtEnd,
};

enum class PasteOutcome {
  Nothing,  // empty clipboard, or no page selected for a plain paste
  Refused,  // into the file the pages came from: the message was shown
  Pasted,
};

// The clipboard lasts as long as the window; copy and cut replace it whole,
// a paste only clears the cut.
class PageClipboard {
 public:
  // Copy and cut of the strip's selection (1-based); an empty selection
  // leaves the clipboard as it was. Nothing leaves the file at a cut.
  // `shown` is the source as the strip read it, which the page numbers
  // belong to; without it, the source as it is now.
  void Copy(const QString& source, const std::vector<int>& selected, const std::optional<FileStamp>& shown = {});
  void Cut(const QString& source, const std::vector<int>& selected, int sourceThumb,
           const std::optional<FileStamp>& shown = {});

  // Puts the pages into target in one write, and only then, after a cut,
  // removes them from the source in one write, holding the locks of both
  // files from the checks to the last write. Refused before anything is
  // written (common::QmError) when the source changed since it was shown at
  // the copy or cut, or the target since `targetShown`, as the page numbers
  // may now name other pages. When the removal from the
  // source fails, the pages stay in both files, the clipboard is emptied and
  // the failure is thrown. Other failures throw and change nothing.
  PasteOutcome Paste(common::Prompter& prompter, const QString& target, PastePlace place, int lastSelected,
                     const std::optional<FileStamp>& targetShown = {});

  void Clear();
  bool isEmpty() const { return pages_.empty(); }
  const std::vector<int>& pages() const { return pages_; }  // ascending
  const QString& source() const { return source_; }
  bool isCut() const { return cut_; }
  int cutSourceThumb() const { return cutSourceThumb_; }
  // The source as it was shown at the copy or cut.
  const FileStamp& sourceStamp() const { return stamp_; }

 private:
  void Take(const QString& source, const std::vector<int>& selected, const std::optional<FileStamp>& shown);

  std::vector<int> pages_;
  QString source_;
  bool cut_ = false;
  int cutSourceThumb_ = 0;
  FileStamp stamp_;
};

// The refusal of a paste into the pages' own file.
QString SameImagePasteMessage();

// Scans one page into a temporary file in the file's folder and, only when
// a page came, puts it in place of page `page` in one write; the page count
// stays. The file is locked once the scan is in, and the write is refused
// (common::QmError) when the file is no longer the one `shown` describes
// (without it, the file as it was before the scan). A cancelled scan changes
// nothing and gives false. The scanner is opened when it is not open yet,
// and then closed again. Throws common::QmError; a failed scan changes
// nothing.
bool RescanPage(platform::scan::Scanner& scanner, const QString& path, int page,
                const std::optional<FileStamp>& shown = {});

}  // namespace proofloom

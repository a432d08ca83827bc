#pragma once
// The page strip's clipboard (copy, cut and the three pastes between files)
// and rescanning one page.

#include <QDateTime>
#include <QString>
#include <vector>

#include "common/prompter.h"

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
  void Copy(const QString& source, const std::vector<int>& selected);
  void Cut(const QString& source, const std::vector<int>& selected, int sourceThumb);

  // Puts the pages into target in one write, and only then, after a cut,
  // removes them from the source in one write. Refused before anything is
  // written (common::QmError) when the source changed since the copy or cut,
  // as its page numbers may now name other pages. When the removal from the
  // source fails, the pages stay in both files, the clipboard is emptied and
  // the failure is thrown. Other failures throw and change nothing.
  PasteOutcome Paste(common::Prompter& prompter, const QString& target, PastePlace place, int lastSelected);

  void Clear();
  bool isEmpty() const { return pages_.empty(); }
  const std::vector<int>& pages() const { return pages_; }  // ascending
  const QString& source() const { return source_; }
  bool isCut() const { return cut_; }
  int cutSourceThumb() const { return cutSourceThumb_; }

 private:
  struct Stamp {
    qint64 size = -1;
    QDateTime modified;
    int pages = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const QString& path);
  void Take(const QString& source, const std::vector<int>& selected);

  std::vector<int> pages_;
  QString source_;
  bool cut_ = false;
  int cutSourceThumb_ = 0;
  Stamp stamp_;
};

// The refusal of a paste into the pages' own file.
QString SameImagePasteMessage();

// Scans one page into a temporary file in the file's folder and, only when
// a page came, puts it in place of page `page` in one write; the page count
// stays. A cancelled scan changes nothing and gives false. The scanner is
// opened when it is not open yet, and then closed again. Throws
// common::QmError; a failed scan changes nothing.
bool RescanPage(platform::scan::Scanner& scanner, const QString& path, int page);

}  // namespace proofloom

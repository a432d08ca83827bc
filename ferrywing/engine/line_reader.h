#pragma once
// The project file as its readers see it: one line after the other, and an
// error when a reader wants a line the file does not have.

#include <QString>
#include <QStringList>
#include <vector>

#include "common/qm_error.h"
#include "common/text_file.h"

namespace ferrywing {

class LineReader {
 public:
  explicit LineReader(const QStringList& lines) {
    lines_.reserve(size_t(lines.size()));
    for (const QString& line : lines) lines_.push_back(common::TextLine{line, line});
  }
  // Each line decoded alone (common/text_file.h).
  explicit LineReader(std::vector<common::TextLine> lines) : lines_(std::move(lines)) {}

  bool AtEndOfStream() const { return next_ >= lines_.size(); }

  QString ReadLine() { return Next().text; }

  // The next line as a name: a line that names a file, whose bytes that
  // are no UTF-8 name the file of those bytes.
  QString ReadNameLine() { return Next().names; }

  // The line the next ReadLine gives; the stream must not be at its end.
  const QString& PeekLine() const { return lines_[next_].text; }

 private:
  const common::TextLine& Next() {
    if (AtEndOfStream()) {
      throw common::QmError(common::kInputPastEndOfFile, common::DescriptionOf(common::kInputPastEndOfFile));
    }
    return lines_[next_++];
  }

  std::vector<common::TextLine> lines_;
  size_t next_ = 0;
};

// The lines a save writes, in order; written to the file only when complete.
using LineWriter = QStringList;

}  // namespace ferrywing

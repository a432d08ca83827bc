#pragma once
// The project file as its readers see it: one line after the other, and an
// error when a reader wants a line the file does not have.

#include <QString>
#include <QStringList>

#include "common/qm_error.h"

namespace ferrywing {

class LineReader {
 public:
  explicit LineReader(QStringList lines) : lines_(std::move(lines)) {}

  bool AtEndOfStream() const { return next_ >= lines_.size(); }

  QString ReadLine() {
    if (AtEndOfStream()) {
      throw common::QmError(common::kInputPastEndOfFile, common::DescriptionOf(common::kInputPastEndOfFile));
    }
    return lines_[next_++];
  }

  // The line the next ReadLine gives; the stream must not be at its end.
  const QString& PeekLine() const { return lines_[next_]; }

 private:
  QStringList lines_;
  qsizetype next_ = 0;
};

// The lines a save writes, in order; written to the file only when complete.
using LineWriter = QStringList;

}  // namespace ferrywing

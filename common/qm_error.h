#pragma once
// A run-time error with the number and description that the programs' message
// boxes show ("53 - File not found in module ..."). Helpers that leave their
// failures to the caller throw it; the caller shows it with its own label.

#include <QString>
#include <stdexcept>

#include "common/error_numbers.h"

namespace common {

class QmError : public std::runtime_error {
 public:
  // `path` is the file or folder the failure concerns and `detail` the
  // library's own text about it, each empty when there is none; what() and
  // description() read as they always did.
  QmError(int number, const QString& description, const QString& path = {}, const QString& detail = {});

  int number() const { return number_; }
  const QString& description() const { return description_; }
  const QString& path() const { return path_; }
  const QString& detail() const { return detail_; }
  // The errno of the system call that failed; 0 when the error is no call's
  // (a refusal of the program's own).
  int systemError() const { return systemError_; }
  QmError& WithSystemError(int err) {
    systemError_ = err;
    return *this;
  }

  // The error for a failed system call on a path: errno mapped to the number
  // above, the description the message boxes use.
  static QmError FromErrno(int err, const QString& path = {});

 private:
  int number_;
  QString description_;
  QString path_;
  QString detail_;
  int systemError_ = 0;
};

// The standard description of an error number ("File not found").
QString DescriptionOf(int number);

}  // namespace common

#pragma once
// An argument as a program's own argument memory holds it after
// common::HideArgumentSecrets with the program's secret finder.

#include <QByteArray>
#include <vector>

#include "common/argument_secrets.h"

namespace testing_support {

inline QByteArray HiddenArgument(const char* argument,
                                 const std::function<common::ByteSpan(const QByteArray&)>& secretOf) {
  QByteArray memory(argument);
  std::vector<char*> argv{const_cast<char*>("program"), memory.data()};
  common::HideArgumentSecrets(2, argv.data(), secretOf);
  return memory;
}

}  // namespace testing_support

/*
 * Masks secrets in place: the callback names one span per argument, and its bytes become asterisks
 * while the argument keeps its length.
 */
#include "common/argument_secrets.h"

#include <algorithm>
#include <cstring>

namespace common {

void HideArgumentSecrets(int argc, char** argv, const std::function<ByteSpan(const QByteArray& argument)>& secretOf) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    const qsizetype size = qsizetype(std::strlen(argv[i]));
    const ByteSpan span = secretOf(QByteArray::fromRawData(argv[i], size));
    if (span.length <= 0 || span.first < 0 || span.first >= size) continue;
    // The span is cut at the argument's end, so the terminating null stays: first 4 and length 100
    // in 10 bytes overwrite 6.
    std::fill_n(argv[i] + span.first, std::min(span.length, size - span.first), '*');
  }
}

}  // namespace common

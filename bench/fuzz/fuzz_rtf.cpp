// Our own RTF reader over any bytes.

#include "bench/fuzz/fuzz_support.h"
#include "platform/doctext/rtf_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::doctext::RtfText(fuzzing::Bytes(data, size));
  return 0;
}

// The WebDAV client's base64 decode from a hostile server (see webdav_entries.h).

#include "bench/fuzz/fuzz_support.h"
#include "bench/fuzz/webdav_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::WebDavEntry("base64_decode", fuzzing::Bytes(data, size));
  return 0;
}

// The WebDAV client's http response from a hostile server (see webdav_entries.h).

#include "bench/fuzz/fuzz_support.h"
#include "bench/fuzz/webdav_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::WebDavEntry("http_response", fuzzing::Bytes(data, size));
  return 0;
}

// The WebDAV client's ntlm challenge from a hostile server (see webdav_entries.h).

#include "bench/fuzz/fuzz_support.h"
#include "bench/fuzz/webdav_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::WebDavEntry("ntlm_challenge", fuzzing::Bytes(data, size));
  return 0;
}

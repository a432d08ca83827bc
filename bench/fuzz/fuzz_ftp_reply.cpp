// FTP control replies and listing lines from a hostile server.

#include "bench/fuzz/ftp_reply_entry.h"
#include "bench/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FtpReplyEntry(fuzzing::Bytes(data, size));
  return 0;
}

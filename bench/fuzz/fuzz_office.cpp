// Office packages: the zip container and the XML inside. The first byte
// picks the extension the file is given, so each reader gets its turn.

#include "bench/fuzz/fuzz_support.h"
#include "platform/doctext/document_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"doc.docx", "doc.xlsx", "doc.pptx", "doc.odt", "doc.ods", "doc.odp"};
  const QString name = QString::fromLatin1(kNames[data[0] % 6]);
  const QString path = fuzzing::WriteInput(name, data + 1, size - 1);
  platform::doctext::DocumentText(path);
  return 0;
}

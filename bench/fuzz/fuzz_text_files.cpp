// Text files and the program settings file, whatever bytes they hold.

#include "bench/fuzz/fuzz_support.h"
#include "common/text_file.h"
#include "quillmark/engine/state/program_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzzing::Bytes(data, size);
  const QString text = common::DecodeText(bytes);
  if (text.contains(QChar(0xFEFF)) && !bytes.contains("\xEF\xBB\xBF\xEF\xBB\xBF") && text.startsWith(QChar(0xFEFF)))
    __builtin_trap();  // a leading mark must never survive the decoding
  common::SplitLines(text);
  fuzzing::WriteInput(QStringLiteral("Quillmark.ini"), data, size);
  quillmark::QuillmarkState qm;
  qm.ProgramFolder = fuzzing::ScratchFolder();
  quillmark::LoadProgramIni(qm);
  return 0;
}

// Names from what a job file and a login may hold: every log and page name
// must stay one name in its folder, or be refused.

#include <QStringList>

#include "bench/fuzz/fuzz_support.h"
#include "common/prompter.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace {

bool LeavesFolder(const QString& name) {
  return name.contains('/') || name == QStringLiteral("..") || name == QStringLiteral(".");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fields separated by NUL bytes: separator, index log source, batch log
  // source, replacement character, login, ID value.
  const QStringList parts = QString::fromUtf8(fuzzing::Bytes(data, size)).split(QChar(0));
  const auto part = [&](int i) { return parts.value(i); };
  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  qm.FieldDefs.assign(2, quillmark::DefaultFieldRow());
  qm.MaxFieldIndex = 1;
  qm.job.FilenameSeparator = part(0);
  qm.job.IndexLogSource = part(1);
  qm.job.BatchLogSource = part(2);
  qm.program.InvalidFileChar = part(3);
  qm.batch.LoginUserId = part(4);
  qm.job.IndexLogIdField = 0;
  qm.job.BatchLogIdField = size % 2 ? 0 : -1;
  qm.batch.IndexValues = quillmark::IndexValueList{};
  qm.batch.IndexValues->push_back(QStringList{part(5), part(5)});
  for (qint16 kind : {quillmark::kIndexLogName, quillmark::kBatchLogName, quillmark::kAuditLogName}) {
    if (LeavesFolder(quillmark::GetBatchName(qm, kind))) __builtin_trap();
  }
  const QString page = quillmark::GetFilenameNumber(qm, QStringLiteral("/in/Invoice.tif"), 2);
  if (!page.isEmpty() && !page.startsWith(QStringLiteral("/in/"))) __builtin_trap();
  if (!page.isEmpty() && LeavesFolder(page.mid(4))) __builtin_trap();
  return 0;
}

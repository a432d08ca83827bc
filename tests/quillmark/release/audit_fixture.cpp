/*
 * Sets up in memory the pre-indexed batch that the audit tests work on, and writes the two text
 * files read beside it. The constructor defines three fields, makes the third the audited one,
 * creates empty file and value lists and writes the document types and reasons. A test then adds
 * files before it builds its audit. Everything lives in the shared qm, so the audit under test
 * sees and changes the same lists.
 */
#include "tests/quillmark/release/audit_fixture.h"

#include <QDir>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "quillmark/engine/names/batch_names.h"
#include "tests/support/test_support.h"

namespace audit_testing {

using namespace quillmark;

AuditTest::AuditTest() {
  QDir().mkpath(Dir("log"));
  QDir().mkpath(Dir("temp"));
  SetField(0, "Text");
  SetAttribute(0, Field::FieldName, "Account");
  SetAttribute(0, Field::FieldInFilename, "1");
  SetField(1, "Text");
  SetAttribute(1, Field::FieldName, "Name");
  SetField(2, "List", "doctypes.txt");
  SetAttribute(2, Field::FieldName, "Type");
  qm.job.AuditField = 2;
  qm.job.PreIndexBatch = true;
  qm.job.IgnoreCommasInList = false;
  qm.batch.BatchFolder = Dir("temp");
  qm.batch.LoginUserId = "jdoe";
  qm.batch.JobIdle = false;
  qm.batch.LastFileIndex = -1;
  qm.batch.BatchFiles.emplace();
  qm.batch.IndexValues.emplace();
  WriteDocumentTypes({"Invoice,INV", "Receipt,RCP"});
  WriteReasons({"Not supplied", "Lost"});
}

void AuditTest::WriteDocumentTypes(const QStringList& entries) {
  common::WriteTextLines(Dir("prog/doctypes.txt"), entries);
}

void AuditTest::WriteReasons(const QStringList& reasons) {
  common::WriteTextLines(Dir("prog/auditreasons.txt"), reasons);
}

void AuditTest::AddFile(const QString& name, const QStringList& values) {
  BatchFileEntry file;
  file[BatchFile::Name] = name;
  file[BatchFile::Extension] = common::GetFileExtension(name);
  file[BatchFile::Mark] = "0";
  qm.batch.BatchFiles->push_back(file);
  QStringList row = values;
  while (row.size() < 5) row.append(QString());
  // Padding gives the row five columns, so three given values leave columns 3 and 4 empty but
  // addressable.
  qm.batch.IndexValues->push_back(row);
  // Starts at -1, so the first file makes it 0, the index of the last entry in both lists.
  ++qm.batch.LastFileIndex;
}

QString AuditTest::AuditLogPath() {
  return Dir("log/" + GetBatchName(qm, kAuditLogName));
}

QByteArray AuditTest::AuditLog() {
  // A missing log and an empty one both read as empty here; a test that must tell them apart
  // checks the path itself.
  return QFile::exists(AuditLogPath()) ? common::ReadFileBytes(AuditLogPath()) : QByteArray();
}

}  // namespace audit_testing

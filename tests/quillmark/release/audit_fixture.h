#pragma once
// A pre-indexed batch of one file whose job audits field 2 against the
// document types "Invoice,INV" and "Receipt,RCP": fields 0 and 1 hold 1001
// and Smith, the operator is jdoe.

#include <QString>
#include <QStringList>

#include "tests/quillmark/engine/driver/driver_fixture.h"

namespace audit_testing {

class AuditTest : public driver_testing::DriverTest {
 protected:
  AuditTest();
  // The audit field's value list, one entry per line.
  void WriteDocumentTypes(const QStringList& entries);
  void WriteReasons(const QStringList& reasons);
  // Adds a batch file with these values of fields 0 to 2.
  void AddFile(const QString& name, const QStringList& values);
  // The log as the job names it: the batch's ID field and the date first.
  QString AuditLogPath();
  QByteArray AuditLog();
};

}  // namespace audit_testing

#include "quillmark/engine/names/batch_names.h"

#include <exception>

#include "common/qm_error.h"
#include "platform/system/system_names.h"
#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using names_detail::BatchTime;
using names_detail::FieldAt;
using names_detail::FileValue;

// Date of a batch or log name by level: 1 year, 2 month, 3 day, 4 hour, 5 time.
QString DatePart(const QDateTime& when, int level) {
  QString out;
  if (level >= 1) out += when.toString(QStringLiteral("yyyy"));
  if (level >= 2) out += when.toString(QStringLiteral("-MM"));
  if (level >= 3) out += when.toString(QStringLiteral("-dd"));
  if (level >= 4) out += when.toString(QStringLiteral("@HH"));
  if (level >= 5) out += when.toString(QStringLiteral("mmss"));
  return out;
}

}  // namespace

QString GetBatchName(QuillmarkState& qm, qint16 kind) {
  try {
    const bool example = kind >= kExampleOffset;
    const int base = example ? kind - kExampleOffset : kind;
    if (base < kBatchId || base > kAuditLogName) {
      throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument));
    }
    const bool isLogName = base != kBatchId;
    const bool indexSide = base <= kIndexLogName;
    // What a job file says goes into a log's name as cleaned as what was
    // typed: neither may take the log out of its folder.
    auto settingPart = [&](const QString& setting, const QString& text) {
      return isLogName && !example ? SettingNamePart(qm, setting, text) : text;
    };
    const QString sep = settingPart(QStringLiteral("FilenameSeparator"), qm.job.FilenameSeparator);
    const QString source = base == kBatchId ? QString()
                           : indexSide      ? settingPart(QStringLiteral("IndexLogSource"), qm.job.IndexLogSource)
                                            : settingPart(QStringLiteral("BatchLogSource"), qm.job.BatchLogSource);
    const qint16 idField = indexSide ? qm.job.IndexLogIdField : qm.job.BatchLogIdField;
    const int level = base == kBatchId ? 5 : indexSide ? qm.job.IndexLogInterval : qm.job.BatchLogInterval;
    static const char* const kFixed[] = {"", "IndexLog.idx", "BatchLog.log", "BatchAudit.aud"};
    const QString fixed = QString::fromLatin1(kFixed[base]);

    // A log's name must stay one file name in the log folder, whatever the
    // user typed at login or keyed into the ID field. An empty part stays
    // empty: the sending program finds index logs by these names.
    auto logPart = [&](const QString& value) {
      return isLogName && !example ? SafeNamePartOrEmpty(qm, -1, value) : value;
    };
    auto user = [&] { return logPart(qm.batch.LoginUserId); };
    QString prefix;
    if (source == QStringLiteral("UserID")) {
      prefix = user();
    } else if (source == QStringLiteral("Computer")) {
      prefix = platform::system::ComputerName();
    } else if (source == QStringLiteral("Both")) {
      prefix = platform::system::ComputerName() + sep + user();
    } else {
      prefix = source;
    }

    QString name;
    if (!prefix.isEmpty()) name += prefix + sep;
    if (idField >= 0) {
      if (example) {
        name += FieldAt(qm, idField)[Field::FieldName] + sep;
      } else if (qm.batch.IndexValues && !qm.batch.IndexValues->empty() && qm.batch.IndexValues->front()) {
        FieldAt(qm, idField);  // a field the job does not have is an error
        const QString value = FileValue(qm, 0, idField).value_or(QString());
        name += logPart(value) + sep;
      }
    }
    name += DatePart(BatchTime(qm), level);
    if (!fixed.isEmpty()) {
      if (!name.isEmpty()) name += sep;
      name += fixed;
    }
    return name;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Batch Name"));
    return {};
  }
}

}  // namespace quillmark

#include "quillmark/engine/batch/batch_second.h"

#include <QFileInfo>
#include <QTime>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/names/batch_names.h"

namespace quillmark {
namespace {

const QString kSecondForm = QStringLiteral("yyyy-MM-dd@HHmmss");

QDateTime ToWholeSecond(const QDateTime& time) {
  return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute(), time.time().second()));
}

// The last second the register gave out; invalid when there is none. One
// that lies more than a day after `from` is no station's batch (a clock that
// was set wrong, a planted file): trusting it would carry every later batch
// there with it.
QDateTime LastGivenOut(const QString& path, const QDateTime& from) {
  if (!QFileInfo::exists(path)) return {};
  const QDateTime last = QDateTime::fromString(QString::fromLatin1(common::ReadFileBytes(path).trimmed()), kSecondForm);
  if (!last.isValid() || last > from.addDays(1)) return {};
  return last;
}

}  // namespace

const QString kBatchSecondRegister = QStringLiteral(".quillmark-batch-second");

QDateTime ClaimLogSecond(QuillmarkState& qm, const QDateTime& from) {
  QDateTime second = ToWholeSecond(from);
  const QString folder = qm.job.LogFolder;
  if (folder.isEmpty() || !common::CreateFolderPath(folder)) return second;
  const QString path = common::JoinPath(folder, kBatchSecondRegister);
  const platform::system::DocumentLock lock(path);
  if (const QDateTime last = LastGivenOut(path, second); last.isValid() && last >= second) second = last.addSecs(1);
  common::WriteFileBytesAtomic(path, second.toString(kSecondForm).toLatin1() + "\r\n");
  return second;
}

void StartBatchAt(QuillmarkState& qm, const QDateTime& from) {
  qm.batch.BatchStartTime = ClaimLogSecond(qm, from);
  qm.batch.CurrentBatchId = GetBatchName(qm, kBatchId);
}

}  // namespace quillmark

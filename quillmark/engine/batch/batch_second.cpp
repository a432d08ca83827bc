#include "quillmark/engine/batch/batch_second.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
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

// The register's few bytes. Other accounts may write the log folder: a link
// (to a device that never ends, say) or anything but a regular file reads
// as no register, and no more than a second's text is read.
QByteArray RegisterText(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  QByteArray text(64, '\0');
  struct stat info {};
  ssize_t got = -1;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::read(fd, text.data(), size_t(text.size()));
  ::close(fd);
  return got > 0 ? text.left(got) : QByteArray();
}

// The last second the register gave out; invalid when there is none. One
// that lies more than a day after `from` is no station's batch (a clock that
// was set wrong, a planted file): trusting it would carry every later batch
// there with it.
QDateTime LastGivenOut(const QString& path, const QDateTime& from) {
  const QDateTime last = QDateTime::fromString(QString::fromLatin1(RegisterText(path).trimmed()), kSecondForm);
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
  // A link under the register's name is nobody's register: it goes (as the
  // register written anew would replace it) before the lock, which is never
  // taken on a link.
  if (QFileInfo(path).isSymLink()) common::RemoveFileIn(folder, kBatchSecondRegister);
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

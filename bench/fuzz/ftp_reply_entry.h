#pragma once
// What the ftp_reply fuzz target runs on its input, shared with the test that
// replays the seeds and the saved crashes in the normal build: the bytes as
// they arrive on the control connection, cut into replies and judged (sizes
// included), and every line of them as a listing line.

#include <QByteArray>
#include <QString>

#include "ferrywing/protocols/ftp_reply.h"

namespace fuzzing {

inline void FtpReplyEntry(const QByteArray& bytes) {
  QByteArray buffer = bytes;
  while (std::optional<QByteArray> reply = ferrywing::ftp::TakeReply(buffer)) {
    const QString text = QString::fromUtf8(*reply);
    ferrywing::ftp::TakeReplyCode(text);
    ferrywing::ftp::PwdDirectory(text);
    ferrywing::ftp::SizeFromSizeReply(text);
    ferrywing::ftp::SizeFromMlstReply(text, {QStringLiteral("a"), QStringLiteral("/in/a")});
  }
  for (QByteArray line : bytes.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    ferrywing::ftp::ListingNames(QString::fromUtf8(line));
  }
}

}  // namespace fuzzing

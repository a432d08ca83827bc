#pragma once
// One e-mail message as it goes on the wire or into a draft file: a text
// body and attached files, composed as MIME with CR LF line ends.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform::mail {

struct MailMessage {
  QString from;
  QStringList to;
  QString subject;
  QString body;             // any line break goes out as CR LF
  QStringList attachments;  // paths of files, attached whole
  // The content of attachments[k] where the caller read it itself (from a
  // descriptor it checked); a file without one is read by its path.
  QList<QByteArray> attachmentData;
};

// The message as RFC 5322 text: a subject outside ASCII in RFC 2047 words, a
// file name outside ASCII as an RFC 2231 parameter, body and files in base64.
// A CR, LF or NUL in the sender, a recipient or the subject would add header
// lines, so it throws kMailHeaderInvalid; an unreadable file throws too.
QByteArray ComposeMessage(const MailMessage& message, const QDateTime& date = QDateTime::currentDateTime());

// Throws kMailHeaderInvalid when the text holds CR, LF or NUL.
void CheckHeaderText(const QString& text);

}  // namespace platform::mail

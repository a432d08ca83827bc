#pragma once
// The mail server Ferrywing sends through, from the per-user settings file
// (Ferrywing.ini, section "Mail"), and the split of a recipient line.

#include <QString>
#include <QStringList>

#include "platform/mail/smtp_send.h"

namespace ferrywing {

struct MailSettings {
  platform::mail::SmtpServer server;
  QString sender;        // login name "@" computer name unless set
  QString draftsFolder;  // where prepared messages are written
};

// Keys Server, Port, Security ("None", "STARTTLS" or "TLS"), User, Password,
// Sender and DraftsFolder; the CA file of section "TLS". The environment's
// FERRYWING_SMTP_PASSWORD wins over the file; a password kept in the file
// makes the file readable by its owner only. A port that is no number
// throws kMailSendFailed.
MailSettings ReadMailSettings();

// The addresses of a recipient line: split at ";", blanks trimmed, empty
// pieces dropped. A piece that is no address throws kMailHeaderInvalid with
// the piece as its description.
QStringList SplitRecipients(const QString& sTo);

}  // namespace ferrywing

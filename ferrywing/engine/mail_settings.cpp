/*
 * Gathers what a mail needs for sending from the user's ini file, and turns a recipient line into
 * addresses. ReadMailSettings fills its record key by key, puts defaults where the file gives
 * nothing, and converts the port last. SplitRecipients shares no state with it. Both throw on
 * input they cannot use, so a caller gets a whole result or none.
 */
#include "ferrywing/engine/mail_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include "common/owner_file.h"
#include "common/qm_error.h"
#include "ferrywing/protocols/webdav_client.h"
#include "platform/system/system_names.h"

namespace ferrywing {

MailSettings ReadMailSettings() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ferrywing"),
                     QStringLiteral("Ferrywing"));
  settings.beginGroup(QStringLiteral("Mail"));
  MailSettings mail;
  mail.server.host = settings.value(QStringLiteral("Server"), QStringLiteral("localhost")).toString();
  mail.server.security = settings.value(QStringLiteral("Security"), QStringLiteral("None")).toString();
  // Only "TLS", in any letter case, moves the default to 465; "STARTTLS", "None" and other texts
  // give 25.
  const int defaultPort = mail.server.security.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0 ? 465 : 25;
  const QString port = settings.value(QStringLiteral("Port"), defaultPort).toString();
  mail.server.user = settings.value(QStringLiteral("User")).toString();
  mail.server.password = settings.value(QStringLiteral("Password")).toString();
  if (!mail.server.password.isEmpty()) {
    common::RestrictFileToOwner(settings.fileName());
  }
  // Comes after the file was restricted, since that depends on the password the file itself holds.
  // A variable that is set but empty still replaces it.
  if (qEnvironmentVariableIsSet("FERRYWING_SMTP_PASSWORD")) {
    mail.server.password = qEnvironmentVariable("FERRYWING_SMTP_PASSWORD");
  }
  mail.sender = settings.value(QStringLiteral("Sender")).toString();
  // Tested here and not given as a default to value(): a line "Sender=" holds an empty text, which
  // value() returns as it is.
  if (mail.sender.isEmpty()) {
    mail.sender = platform::system::UserName() + QLatin1Char('@') + platform::system::ComputerName();
  }
  mail.draftsFolder = settings.value(QStringLiteral("DraftsFolder")).toString();
  if (mail.draftsFolder.isEmpty()) {
    mail.draftsFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/drafts");
  }
  settings.endGroup();
  mail.server.caFile = TrustedCaFile();
  bool isNumber = false;
  mail.server.port = port.trimmed().toInt(&isNumber);
  // Read as 0, a misspelt port would leave libcurl to pick one.
  if (!isNumber) {
    throw common::QmError(common::kMailSendFailed,
                          QStringLiteral("The port \"%1\" of section \"Mail\" is no number").arg(port));
  }
  return mail;
}

QStringList SplitRecipients(const QString& sTo) {
  // Without an address book a name cannot be resolved: only an address goes.
  static const QRegularExpression kAddress(QStringLiteral("^[^@\\s<>\",;]+@[^@\\s<>\",;]+$"));
  QStringList addresses;
  for (const QString& piece : sTo.split(QLatin1Char(';'))) {
    const QString address = piece.trimmed();
    if (address.isEmpty()) continue;
    if (!kAddress.match(address).hasMatch()) throw common::QmError(common::kMailHeaderInvalid, address);
    addresses << address;
  }
  return addresses;
}

}  // namespace ferrywing

#pragma once
// A Ferrywing state whose event pump really runs the sockets' events, with a
// transfer log of its own, for runs against the test servers.

#include <QSettings>
#include <QUuid>
#include <QVariantMap>
#include <memory>

#include "common/event_pump.h"
#include "ferrywing/engine/transfer_run.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/support/parsed_mail.h"

namespace ferrywing_test {

struct RunFixture : FerrywingFixture {
  RunFixture() {
    app.services.Use(realPump);
    logPath = folder.file("transfer.log");
    project().Options.logFileName = logPath;
  }
  // Builds the project from switches and runs it.
  void Run(const QStringList& switches) {
    project().CreateProject(Args(switches));
    run = std::make_unique<ferrywing::TransferRun>(app, status);
    run->clientTimeOut = clientTimeOut;
    run->performTransfer();
  }
  QString Log() const { return QString::fromUtf8(testing_support::ReadAll(logPath)); }

  common::EventPump realPump;
  qint32 clientTimeOut = 30;
  QString logPath;
  ferrywing::frmTransferStatus status;
  std::unique_ptr<ferrywing::TransferRun> run;
};

// The settings that send through the test SMTP sink: STARTTLS, its user and
// password, the test CA.
inline QVariantMap SinkSettings(const mail_test::TestSmtp& sink) {
  return {{"TLS/CAFile", sink.ca},
          {"Mail/Server", "localhost"},
          {"Mail/Port", sink.port},
          {"Mail/Security", "STARTTLS"},
          {"Mail/User", sink.user},
          {"Mail/Password", sink.password},
          {"Mail/Sender", "ferrywing@example.test"}};
}

// Ferrywing's per-user settings file below `configFolder` (what
// XDG_CONFIG_HOME names for the program) holding only `values`; this
// process reads it from then on.
inline QString UseSettings(const QString& configFolder, const QVariantMap& values) {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder);
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Ferrywing", "Ferrywing");
  settings.clear();
  for (auto it = values.begin(); it != values.end(); ++it) settings.setValue(it.key(), it.value());
  settings.sync();
  return settings.fileName();
}

// An address no other test uses, so the sink's Maildir can be searched for it.
inline QString Recipient() {
  return QStringLiteral("r-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.test");
}

}  // namespace ferrywing_test

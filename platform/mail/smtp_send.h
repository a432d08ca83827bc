#pragma once
// Sending one composed message through an SMTP server with libcurl.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform::mail {

struct SmtpServer {
  QString host;
  int port = 25;
  QString security = QStringLiteral("None");  // "None", "STARTTLS" or "TLS"
  QString user;                               // empty: no log-in
  QString password;
  QString caFile;  // trusted besides the system store; empty when none
  // The exchange fails when over the last timeOut seconds the server took
  // and sent fewer bytes than minimumRate a second would (a silent server
  // included); bytes still in this machine's send buffer do not count.
  int timeOut = 30;
  int minimumRate = 1024;
};

// Sends `data` (a composed message) from `from` to `recipients`. While the
// exchange goes on `pump` runs, at least every 50 ms, so windows keep
// painting, also while the server's answer to the message is awaited. A failure
// throws kMailSendFailed whose description is libcurl's text and the last
// reply of the server; so does a security other than the three, or a port
// outside 1 to 65535. Server certificates are always verified.
void SendMessage(const SmtpServer& server, const QString& from, const QStringList& recipients, const QByteArray& data,
                 const std::function<void()>& pump = {});

}  // namespace platform::mail

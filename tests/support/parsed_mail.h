/*
 * Reads e-mail files through a Python script and gives their headers, plain text body and
 * attachment hashes as C++ values. ParseMails passes a path and a token to the script, which
 * prints one JSON array that is then copied into ParsedMail records. TestSmtp takes the server's
 * settings from the environment, and its Delivered runs ParseMails over the Maildir's "new"
 * folder. Tests can check running() first, through ASSERT_SMTP_RUNNING.
 */
#pragma once
// Messages read back by Python's own e-mail parser, and the test SMTP sink
// (scripts/servers/smtp) with its Maildir.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

namespace mail_test {

struct ParsedAttachment {
  QString fileName;
  QByteArray sha256;  // hex
};

struct ParsedMail {
  QString from;
  QString to;
  QString subject;
  QString body;
  std::vector<ParsedAttachment> attachments;
};

// Gives lower-case hex, the form of Python's hexdigest(), so the result compares directly with
// ParsedAttachment::sha256.
inline QByteArray Sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The messages, as /usr/bin/python3's email package reads them, of the files
// given, or of the files in a folder whose bytes hold `token`, oldest first.
inline std::vector<ParsedMail> ParseMails(const QString& fileOrFolder, const QString& token = {}) {
  // With -c, sys.argv[1] is the path and sys.argv[2] the token. An empty token is found in every
  // file and so filters nothing. str() turns a missing header into the text "None".
  static const char* kScript = R"PY(
import email, email.policy, hashlib, json, os, sys
path, token = sys.argv[1], sys.argv[2].encode()
files = [path] if os.path.isfile(path) else sorted(
    (os.path.join(path, n) for n in os.listdir(path)), key=lambda p: os.stat(p).st_mtime_ns)
out = []
for name in files:
    with open(name, "rb") as f:
        raw = f.read()
    if token not in raw:
        continue
    m = email.message_from_bytes(raw, policy=email.policy.default)
    body = m.get_body(("plain",))
    out.append({
      "from": str(m["from"]), "to": str(m["to"]), "subject": str(m["subject"]),
      "body": body.get_content() if body is not None else "",
      "attachments": [{"name": p.get_filename(), "sha256": hashlib.sha256(p.get_content()).hexdigest()}
                      for p in m.iter_attachments()]})
print(json.dumps(out))
)PY";
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromUtf8(kScript), fileOrFolder, token});
  python.waitForFinished(-1);
  const QByteArray out = python.readAllStandardOutput();
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
  std::vector<ParsedMail> mails;
  // When the script fails before printing, the JSON array is empty, and the caller gets an empty
  // vector beside the failed expectation above.
  for (const QJsonValue& v : QJsonDocument::fromJson(out).array()) {
    const QJsonObject o = v.toObject();
    ParsedMail mail{o["from"].toString(), o["to"].toString(), o["subject"].toString(), o["body"].toString(), {}};
    for (const QJsonValue& a : o["attachments"].toArray()) {
      // An attachment without a file name arrives as JSON null and gets an empty fileName.
      mail.attachments.push_back({a["name"].toString(), a["sha256"].toString().toLatin1()});
    }
    mails.push_back(mail);
  }
  return mails;
}

// The settings are read anew for each object; a port that is unset or not a number becomes 0.
struct TestSmtp {
  QString host = qEnvironmentVariable("QM_SMTP_HOST");
  int port = qEnvironmentVariableIntValue("QM_SMTP_PORT");
  int openPort = qEnvironmentVariableIntValue("QM_SMTP_OPEN_PORT");  // no TLS, no log-in
  QString user = qEnvironmentVariable("QM_SMTP_USER");
  QString password = qEnvironmentVariable("QM_SMTP_PASSWORD");
  QString refused = qEnvironmentVariable("QM_SMTP_REFUSED");
  QString maildir = qEnvironmentVariable("QM_SMTP_MAILDIR");
  QString ca = qEnvironmentVariable("QM_TEST_CA");

  // Looks only at the settings and opens no connection.
  bool running() const { return !host.isEmpty() && port > 0 && openPort > 0 && !maildir.isEmpty(); }

  // The delivered messages whose text holds `token` (a recipient of the test).
  std::vector<ParsedMail> Delivered(const QString& token) const { return ParseMails(maildir + "/new", token); }
};

// ASSERT_TRUE returns from the calling function, so this belongs in a test body or a function
// returning void.
#define ASSERT_SMTP_RUNNING(server)                                                                         \
  ASSERT_TRUE((server).running()) << "the test SMTP sink is not running (scripts/servers/smtp, started by " \
                                     "scripts/test)"

}  // namespace mail_test

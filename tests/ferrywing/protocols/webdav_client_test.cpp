// The WebDAV client against the test Apache, plain and over TLS, with NTLM
// sign-on, and against a scripted server for answers Apache does not give.

#include "ferrywing/protocols/webdav_client.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

#include "common/event_pump.h"
#include "tests/ferrywing/webdav_servers.h"
#include "tests/support/test_support.h"

namespace {

using ferrywing::fwWebDAVClient;
using ferrywing::LogKind;
using ferrywing::RecordingLog;
using ferrywing_test::AnswerRequests;
using ferrywing_test::ScriptedHttpServer;
using ferrywing_test::TestApache;

// Bundles a client with the pump, log and progress records it uses. The progress callback holds
// this object's address, so a Client must stay where it was built: tests keep it on the stack or
// behind a unique_ptr and don't copy or move it.
struct Client {
  Client(const QString& host, bool tls, const QString& user = {}, const QString& password = {}) {
    dav.InitSockets(log);
    dav.HostName = host;
    dav.bUseSSL = tls;
    dav.userName = user;
    dav.password = password;
    // The byte argument is a step, not a running total, so it is summed here. After one upload the
    // sum must equal the file's size, which the sign-on test checks against a file of 3145745
    // bytes.
    dav.OnTransferProgress = [this](qint16 percent, qint64 bytes) {
      percents.push_back(percent);
      bytesSent += bytes;
    };
  }
  // Builds a client for the given server with its user and its CA. The password is a separate
  // argument so that a test can sign on with a wrong one, as the "x" suffix below does.
  static std::unique_ptr<Client> For(const TestApache& server, bool tls, const QString& password) {
    auto c = std::make_unique<Client>(server.HostName(tls), tls, server.user, password);
    c->dav.caFile = server.ca;
    return c;
  }
  // The pump and the log stand before the client because members are built in this order and
  // destroyed in reverse: the client takes the pump in its constructor and must be gone before
  // either of them is.
  common::EventPump pump;
  RecordingLog log;
  fwWebDAVClient dav{pump};
  std::vector<qint16> percents;
  qint64 bytesSent = 0;
};

// Gives bytes whose value is (i * 31 + seed) % 251. With seed 1 they run 1, 32, 63 and so on; at
// index 9 the sum 280 wraps to 29. The pattern repeats only after 251 bytes, so a block lost or
// sent twice at a power-of-two boundary changes the content. Another seed gives other bytes.
QByteArray Pattern(qint64 n, int seed) {
  QByteArray bytes(n, '\0');
  for (qint64 i = 0; i < n; ++i) bytes[i] = char((i * 31 + seed) % 251);
  return bytes;
}

// The parameter is true for TLS and false for plain HTTP. It picks the host name and bUseSSL
// together, so that the port and the protocol agree.
class AgainstApache : public testing::TestWithParam<bool> {};

TEST_P(AgainstApache, ChecksAnOpenFolderWithoutSigningOn) {
  TestApache server;
  REQUIRE_APACHE(server);
  auto c = Client::For(server, GetParam(), server.password);
  ASSERT_EQ(c->dav.Connect(), 1) << c->dav.strSocketError.toStdString();
  EXPECT_EQ(c->dav.AuthDir(QStringLiteral("/dav/")), 1) << c->dav.strSocketError.toStdString();
  // An open folder answers the first GET without a 401, so the user and password the client was
  // given must not appear as a header.
  EXPECT_FALSE(c->log.Text().contains(QLatin1String("Authorization")));
  // The match runs from the request line to the blank line, so an additional header, another order
  // of the two headers or a changed User-Agent fails it.
  EXPECT_TRUE(c->log.Text().contains(QStringLiteral("GET /dav/ HTTP/1.1\r\nHost: ") + server.HostName(GetParam()) +
                                   QStringLiteral("\r\nUser-Agent: Ferrywing/1.0\r\n\r\n")));
  EXPECT_EQ(c->dav.CloseConnection(), 1);
}

// NTLM signs on a connection, not a single request. The test therefore counts the Authorization
// headers once after the folder check and again after three PUTs; the number has to stay at two.
TEST_P(AgainstApache, SignsOnWithNtlmAndPutsNewAndReplacedFilesOnTheSameConnection) {
  TestApache server;
  REQUIRE_APACHE(server);
  testing_support::TempFolder local;
  // The returned folder ends with a slash: the test appends file names to it directly, for the
  // request as well as for the local look-up.
  const QString folder = server.MakeFolder(QStringLiteral("ntlm"));
  auto c = Client::For(server, GetParam(), server.password);
  ASSERT_EQ(c->dav.Connect(), 1) << c->dav.strSocketError.toStdString();
  ASSERT_EQ(c->dav.AuthDir(folder), 1) << c->dav.strSocketError.toStdString();
  // 401, the close, a fresh connection, the negotiate and the authenticate.
  const QString log = c->log.Text();
  EXPECT_TRUE(log.contains(QLatin1String("HTTP/1.1 401")));
  // Compares the first place of each text. The close has to come before the first NTLM header,
  // which shows that the sign-on did not start on the connection that got the 401.
  EXPECT_LT(log.indexOf(QLatin1String("Connection Closed.")), log.indexOf(QLatin1String("Authorization: NTLM ****")));
  EXPECT_EQ(log.count(QLatin1String("Authorization: NTLM ****")), 2);
  // The log shows the header's value only as asterisks, and the password must not turn up anywhere
  // else in it.
  EXPECT_FALSE(log.contains(server.password));

  // The space, #, ?, % and the accented letter each need percent-encoding in a request path. Sent
  // raw, the ? would start a query and the file would land under a shorter name, which the read of
  // the server's copy would show.
  const QString name = QStringLiteral("a #?%\u00e9.bin");
  // The 17 bytes over 3 MiB leave a last block that is not full, so a loop that sends only whole
  // blocks is caught.
  const QByteArray first = Pattern(3 * 1024 * 1024 + 17, 1);
  // The second file is shorter than the first, 70001 bytes against 3145745, so a tail left over
  // from the old content would show in the comparison.
  const QByteArray second = Pattern(70001, 2);
  ASSERT_EQ(c->dav.PutFile(local.Write("one", first), folder + name), 1) << c->dav.strSocketError.toStdString();
  EXPECT_EQ(testing_support::ReadAll(server.Local(folder + name)), first);
  EXPECT_EQ(c->bytesSent, first.size());
  EXPECT_EQ(c->percents.back(), 100);
  // Percentages arrive as qint16; a value that wrapped in the calculation or the conversion would
  // come out negative.
  EXPECT_GE(*std::min_element(c->percents.begin(), c->percents.end()), 0);
  ASSERT_EQ(c->dav.PutFile(local.Write("two", second), folder + name), 1) << c->dav.strSocketError.toStdString();
  // Apache answers 201 for a new file and 204 for one it replaced, so the 204 proves that the
  // second PUT met the first one's file.
  EXPECT_TRUE(c->log.Text().contains(QLatin1String("HTTP/1.1 204")));
  EXPECT_EQ(testing_support::ReadAll(server.Local(folder + name)), second);
  // An empty file is the edge case of the upload: there is no block to send and no size to divide
  // by for a percentage, yet the file must exist on the server afterwards.
  ASSERT_EQ(c->dav.PutFile(local.Write("empty", {}), folder + "empty"), 1) << c->dav.strSocketError.toStdString();
  EXPECT_TRUE(QFile::exists(server.Local(folder + "empty")));
  EXPECT_EQ(c->log.Text().count(QLatin1String("Authorization")), 2) << "the PUTs need no header";
}

// The texts have the form method, step, reason: "AuthDir.Unknown: Bad Password". The test pins
// them whole where the client or the server gives the reason, and only in part where the system
// does.
TEST_P(AgainstApache, AWrongPasswordAndAMissingFolderGiveTheClientsTexts) {
  TestApache server;
  REQUIRE_APACHE(server);
  testing_support::TempFolder local;
  auto wrong = Client::For(server, GetParam(), server.password + "x");
  // Connecting succeeds even with the wrong password, because nothing is sent of it before a
  // folder asks for a sign-on.
  ASSERT_EQ(wrong->dav.Connect(), 1) << wrong->dav.strSocketError.toStdString();
  EXPECT_EQ(wrong->dav.AuthDir(QStringLiteral("/ntlm/")), 0);
  EXPECT_EQ(wrong->dav.strSocketError, "AuthDir.Unknown: Bad Password");

  auto c = Client::For(server, GetParam(), server.password);
  ASSERT_EQ(c->dav.Connect(), 1);
  ASSERT_EQ(c->dav.AuthDir(QStringLiteral("/dav/")), 1);
  // A PUT does not create missing parent folders in WebDAV; the server answers 409 and the client
  // passes the status on in its text.
  EXPECT_EQ(c->dav.PutFile(local.Write("f", "x"), QStringLiteral("/dav/no-such-folder/f")), 0);
  EXPECT_EQ(c->dav.strSocketError, "PutFile.Unknown: 409 Conflict");
  // A file that cannot be read names its own reason, not the last failure's.
  EXPECT_EQ(c->dav.PutFile(local.file("missing"), QStringLiteral("/dav/f")), 0);
  EXPECT_TRUE(c->dav.strSocketError.startsWith(QLatin1String("PutFile.Unknown: ")))
      << c->dav.strSocketError.toStdString();
  // The same client failed with 409 just before, so this shows that the text is set anew for each
  // operation.
  EXPECT_FALSE(c->dav.strSocketError.contains(QLatin1String("409")));
  EXPECT_TRUE(c->dav.strSocketError.contains(QLatin1String("No such file")));
}

TEST_P(AgainstApache, AfterOneSignOnAnOpenFolderIsCheckedWithoutIt) {
  TestApache server;
  REQUIRE_APACHE(server);
  auto c = Client::For(server, GetParam(), server.password);
  ASSERT_EQ(c->dav.Connect(), 1);
  ASSERT_EQ(c->dav.AuthDir(QStringLiteral("/ntlm/")), 1) << c->dav.strSocketError.toStdString();
  ASSERT_EQ(c->dav.CloseConnection(), 1);
  ASSERT_EQ(c->dav.Connect(), 1);
  // The client signs on again after any 401 it has seen; the open folder
  // answers the negotiate without a challenge, and that answer decides.
  EXPECT_EQ(c->dav.AuthDir(QStringLiteral("/dav/")), 1) << c->dav.strSocketError.toStdString();
  // Three headers: negotiate and authenticate for the first folder, then only the negotiate on the
  // second connection. A fourth would mean that the client went on signing on after it already had
  // a good answer.
  EXPECT_EQ(c->log.Text().count(QLatin1String("Authorization: NTLM ****")), 3);
}

TEST_P(AgainstApache, PutsGoOnAfterTheServerEndsAKeptConnection) {
  TestApache server;
  REQUIRE_APACHE(server);
  testing_support::TempFolder local;
  const QString folder = server.MakeFolder(QStringLiteral("ntlm"));
  auto c = Client::For(server, GetParam(), server.password);
  ASSERT_EQ(c->dav.Connect(), 1);
  ASSERT_EQ(c->dav.AuthDir(folder), 1) << c->dav.strSocketError.toStdString();
  // Apache ends a connection after 100 requests; the client signs on again.
  const QString file = local.Write("f", "0123456789");
  // A connection spends two of its 100 requests on the sign-on, which leaves 98, or 49 PUTs with
  // their size questions. 105 PUTs then split as 49, 49 and 7, so the client crosses the limit
  // twice. With fewer than 99 it would cross it once.
  for (int i = 0; i < 105; ++i) {
    ASSERT_EQ(c->dav.PutFile(file, folder + QString::number(i)), 1) << i << ": " << c->dav.strSocketError.toStdString();
  }
  EXPECT_EQ(testing_support::ReadAll(server.Local(folder + "104")), "0123456789");
  // Each PUT is two requests with the question of the size the server
  // holds: three connections.
  EXPECT_EQ(c->log.Text().count(QLatin1String("Authorization: NTLM ****")), 6);
}

// testing::Bool() yields false and true, and the lambda turns them into the suffixes Plain and
// Tls, so a failed run names the protocol instead of an index.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, AgainstApache, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

// Each case breaks one half of the certificate check and keeps the other half in order. Both fail
// in Connect, before a request is sent, and share the same beginning of the text; only the detail
// tells them apart.
TEST(WebDavTls, RefusesAnUnknownCaAndANameTheCertificateDoesNotHold) {
  TestApache server;
  REQUIRE_APACHE(server);
  struct Case {
    const char* name;
    QString host;
    QString ca;
    const char* detail;
  };
  const Case cases[] = {
      {"unknown CA", server.HostName(true), QString(), "unable to get local issuer certificate"},
      {"unnamed host", QStringLiteral("%1:%2").arg(server.unnamedHost).arg(server.tlsPort), server.ca, "mismatch"},
  };
  for (const Case& k : cases) {
    // The client is built directly and not through Client::For, which would set the right CA for
    // both cases.
    Client c(k.host, true);
    c.dav.caFile = k.ca;
    EXPECT_EQ(c.dav.Connect(), 0) << k.name;
    EXPECT_TRUE(c.dav.strSocketError.startsWith(QLatin1String("Connect.Connect: SSL Error: certificate verify failed")))
        << k.name << ": " << c.dav.strSocketError.toStdString();
    EXPECT_TRUE(c.dav.strSocketError.contains(QLatin1String(k.detail))) << k.name;
  }
}

TEST(WebDavTls, TheCaFileSettingMakesTheTestCaTrusted) {
  TestApache server;
  REQUIRE_APACHE(server);
  testing_support::TempFolder config;
  // The path must be set before a QSettings object is created, because existing objects keep
  // theirs. It sends the settings of this process to the temporary folder instead of the user's
  // own.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  {
    // The inner block ends this object's life before the client is built: its destructor writes
    // pending changes to the file, and only then can another reader count on them.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ferrywing"),
                       QStringLiteral("Ferrywing"));
    settings.setValue(QStringLiteral("TLS/CAFile"), server.ca);
  }
  Client c(server.HostName(true), true);
  // The test does not assign caFile itself, so the value can only come from the setting, read by
  // the time the Client constructor is done.
  EXPECT_EQ(c.dav.caFile, server.ca);
  EXPECT_EQ(c.dav.Connect(), 1) << c.dav.strSocketError.toStdString();
  EXPECT_EQ(c.dav.AuthDir(QStringLiteral("/dav/")), 1);
}

TEST(WebDavApache, KeepsNothingOfAPutCutOffMidBody) {
  TestApache server;
  REQUIRE_APACHE(server);
  const QString folder = server.MakeFolder(QStringLiteral("dav"));
  testing_support::TempFolder local;
  // An earlier version of the file, then a PUT that stops half-way.
  Client c(server.HostName(false), false);
  ASSERT_EQ(c.dav.Connect(), 1);
  ASSERT_EQ(c.dav.PutFile(local.Write("old", "old contents"), folder + "kept"), 1);
  // Two cases in one loop: "kept" already has contents that must survive, and "new" must not come
  // into being at all.
  for (const QString& name : {QStringLiteral("kept"), QStringLiteral("new")}) {
    QTcpSocket raw;
    raw.connectToHost(server.host, quint16(server.port));
    ASSERT_TRUE(raw.waitForConnected(10000));
    // The header promises 100000 bytes and only 50000 follow. The request is written on a raw
    // socket because the client itself has no way to stop half-way.
    raw.write("PUT " + (folder + name).toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
              QByteArray(50000, 'a'));
    // write() only queues the bytes in this process. The loop waits until they have been handed to
    // the system, so the server does get half a body and not just an early close.
    while (raw.bytesToWrite() > 0 && raw.waitForBytesWritten(10000)) {
    }
    raw.disconnectFromHost();
    // The server answers nothing for a cut request; it is done once a later
    // request on another connection is answered.
    ASSERT_EQ(c.dav.AuthDir(folder), 1);
  }
  EXPECT_EQ(testing_support::ReadAll(server.Local(folder + "kept")), "old contents");
  EXPECT_FALSE(QFile::exists(server.Local(folder + "new")));
}

// ---- scripted server ----

const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(WebDavScripted, ReadsAStatusLineSplitOverArrivals) {
  ScriptedHttpServer server;
  server.onData = [](ScriptedHttpServer::Connection& c) {
    if (!c.received.endsWith("\r\n\r\n")) return;
    // The cuts fall inside "HTTP", inside the status code 200 and inside a header's name, so a
    // parser that acts on a partial line would read a wrong protocol, the status 2 or an unknown
    // header.
    for (const QByteArray& piece : {QByteArray("HT"), QByteArray("TP/1.1 2"), QByteArray("00 OK\r\nContent-Le"),
                                    QByteArray("ngth: 2\r\n\r\nok")}) {
      ScriptedHttpServer::Send(c, piece);
      // Waiting after each piece pushes it out by itself; without this the socket would gather the
      // four pieces and send them as one.
      c.socket->waitForBytesWritten(1000);
    }
  };
  Client c(server.HostName(), false);
  ASSERT_EQ(c.dav.Connect(), 1);
  EXPECT_EQ(c.dav.AuthDir(QStringLiteral("/x/")), 1) << c.dav.strSocketError.toStdString();
}

TEST(WebDavScripted, AChunked401WithoutAChallengeFailsTheNegotiateAtOnce) {
  ScriptedHttpServer server;
  server.onData = [](ScriptedHttpServer::Connection& c) {
    if (!c.received.endsWith("\r\n\r\n")) return;
    // The answer offers only Negotiate, and its body comes in chunks: five bytes, "no ok", then
    // the closing zero chunk. The client has to find the end of such a body without a
    // Content-Length and still report the missing NTLM challenge.
    ScriptedHttpServer::Send(c,
                             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nTransfer-Encoding: "
                             "chunked\r\n\r\n5\r\nno ok\r\n0\r\n\r\n");
  };
  Client c(server.HostName(), false, QStringLiteral("ann"), QStringLiteral("pw"));
  ASSERT_EQ(c.dav.Connect(), 1);
  EXPECT_EQ(c.dav.AuthDir(QStringLiteral("/x/")), 0);
  EXPECT_EQ(c.dav.strSocketError, "AuthDir.Unknown: No NTLM challenge in the server's answer 401");
  // The first connection carries the plain GET and the second the negotiate. A third would mean
  // that the client tried again after an answer without a challenge.
  ASSERT_EQ(server.connections.size(), 2u) << "the sign-on starts on a fresh connection";
  EXPECT_TRUE(server.connections[1]->received.contains("Authorization: NTLM TlRMTVNTUAAB"));
}

TEST(WebDavScripted, HostileAndSilentServersFailTheStep) {
  struct Case {
    const char* name;
    QByteArray answer;  // empty: no answer at all
    const char* error;
  };
  // The sizes lie just above the limits: 70000 header bytes against 65536, and 1100000 body bytes
  // against 1048576. The body is announced as 9999999 bytes and never completed, so the client
  // must give up at its limit and not wait for the rest.
  const Case cases[] = {
      {"headers over the limit", "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(70000, 'h') + "\r\n\r\n",
       "AuthDir.Unknown: The server's header block is over 64 KiB."},
      {"error body over the limit", "HTTP/1.1 500 Oops\r\nContent-Length: 9999999\r\n\r\n" + QByteArray(1100000, 'e'),
       "AuthDir.Unknown: The server's answer is longer than 1 MiB."},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n",
       "AuthDir.Unknown: The server's answer is not HTTP/1.x: SSH-2.0-OpenSSH_9.2"},
      {"silence", {}, "AuthDir.Unknown: Timed out"},
  };
  for (const Case& k : cases) {
    ScriptedHttpServer server;
    server.onData = [&k](ScriptedHttpServer::Connection& c) {
      if (c.received.endsWith("\r\n\r\n") && !k.answer.isEmpty()) ScriptedHttpServer::Send(c, k.answer);
    };
    Client c(server.HostName(), false);
    // The silent server is ended by this timeout alone, so it is kept short. The other rows fail
    // on what they receive.
    c.dav.TimeOut = 1;
    ASSERT_EQ(c.dav.Connect(), 1) << k.name;
    EXPECT_EQ(c.dav.AuthDir(QStringLiteral("/x/")), 0) << k.name;
    EXPECT_EQ(c.dav.strSocketError, k.error) << k.name;
  }
}

TEST(WebDavScripted, AServerClosingInMidUploadFailsThePut) {
  ScriptedHttpServer server;
  server.onData = [](ScriptedHttpServer::Connection& c) {
    // abort() drops the connection without finishing pending work. 200000 of 8388608 bytes is far
    // from the end, so the client is still sending when it happens.
    if (c.received.size() > 200000) c.socket->abort();
  };
  testing_support::TempFolder local;
  Client c(server.HostName(), false);
  ASSERT_EQ(c.dav.Connect(), 1);
  EXPECT_EQ(c.dav.PutFile(local.Write("big", Pattern(8 * 1024 * 1024, 3)), QStringLiteral("/x/big")), 0);
  // The step is still that of the last request: here the connect.
  EXPECT_EQ(c.dav.strSocketError, "PutFile.Connect: Connection closed by server");
}

TEST(WebDavScripted, AnAnswerBeforeTheWholeBodyFailsThePut) {
  // The server answers 201 as soon as the request's head is in, whatever
  // of the body it has: the file did not arrive.
  ScriptedHttpServer server;
  server.onData = [](ScriptedHttpServer::Connection& c) {
    // Data arrives in many pieces and this runs for each. The word appended to the received bytes
    // marks the connection as answered, so the 201 goes out once.
    if (c.received.contains("\r\n\r\n") && !c.received.contains("answered")) {
      c.received += "answered";
      ScriptedHttpServer::Send(c, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    }
  };
  testing_support::TempFolder local;
  Client c(server.HostName(), false);
  ASSERT_EQ(c.dav.Connect(), 1);
  // With 20 MiB the file is too large to vanish into the socket buffers before the 201 comes back.
  // The success status must not count, because the client still has bytes to send.
  EXPECT_EQ(c.dav.PutFile(local.Write("big", Pattern(20 * 1024 * 1024, 5)), QStringLiteral("/x/big")), 0);
  // The step is that of the last request before the PUT: the connect.
  EXPECT_EQ(c.dav.strSocketError, "PutFile.Connect: the server answered before the file was sent");

  // A server that reads the whole body first is answered as before; asked,
  // it gives the length it holds.
  ScriptedHttpServer patient;
  const QByteArray body = Pattern(3 * 1024 * 1024, 6);
  patient.onData = [&body](ScriptedHttpServer::Connection& c) {
    AnswerRequests(c, [&body](const QByteArray& method) -> QByteArray {
      // A HEAD answer names the file's length but carries no body; sending one would put the
      // client out of step with the next answer.
      if (method == "HEAD") return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
      return "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
    });
  };
  Client d(patient.HostName(), false);
  ASSERT_EQ(d.dav.Connect(), 1);
  EXPECT_EQ(d.dav.PutFile(local.Write("whole", body), QStringLiteral("/x/whole")), 1)
      << d.dav.strSocketError.toStdString();
}

// After the PUT the client asks the length the server holds: HEAD, else
// PROPFIND. Another length fails the PUT; no answer leaves it done with
// the length unknown and the reason.
TEST(WebDavScripted, APutEndsWithTheLengthTheServerHolds) {
  // Builds a 207 answer with one response about /x/a. The header's length is taken from the
  // finished XML, so the text can be changed without counting bytes.
  const auto multistatus = [](const QByteArray& length) {
    const QByteArray xml =
        "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/x/a</D:href><D:propstat>"
        "<D:prop><D:getcontentlength>" +
        length +
        "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        "</D:multistatus>";
    return "HTTP/1.1 207 Multi-Status\r\nContent-Length: " + QByteArray::number(xml.size()) + "\r\n\r\n" + xml;
  };
  const QByteArray refused = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
  // The sent file is "abc", three bytes, in each row. A result of 1 with stored at -1 means that
  // the PUT counts as done although the server's length is unknown; a result of 0 is kept for a
  // length that contradicts the file.
  const struct {
    const char* name;
    QByteArray propfind;  // the answers to PROPFIND and HEAD
    QByteArray head;
    int result;
    qint64 stored;
    QString error;        // strSocketError on failure, else the unknown length's reason
    QStringList methods;  // what the server was asked, in order: HEAD first
  } cases[] = {
      // A HEAD answer's length is the file's, not a body that follows.
      {"HEAD says it", refused, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", 1, 3, {}, {"PUT", "HEAD"}},
      {"PROPFIND says it", multistatus("3"), refused, 1, 3, {}, {"PUT", "HEAD", "PROPFIND"}},
      {"neither says it",
       refused,
       refused,
       1,
       -1,
       "the server gave no length for it (HEAD answered 405, PROPFIND 405)",
       {"PUT", "HEAD", "PROPFIND"}},
      // An answer that is not plainly about the file, with one length, says
      // nothing of it.
      {"HEAD gives two lengths",
       refused,
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 1\r\n\r\n",
       1,
       -1,
       "the server gave no length for it that can be trusted: its HEAD answer gave two different lengths, 3 and 1",
       {"PUT", "HEAD"}},
      {"PROPFIND is about the folder",
       ferrywing_test::multistatus::Answer(ferrywing_test::multistatus::Response(
           "/x/", ferrywing_test::multistatus::Propstat(ferrywing_test::multistatus::Length("3")))),
       refused,
       1,
       -1,
       "the server gave no length for it that can be trusted: HEAD answered 405, and its PROPFIND answer held no "
       "response about /x/a",
       {"PUT", "HEAD", "PROPFIND"}},
      {"HEAD says less",
       refused,
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n",
       0,
       -1,
       "PutFile.HEAD: The server holds 1 of the file's 3 bytes.",
       {"PUT", "HEAD"}},
      {"PROPFIND says less",
       multistatus("1"),
       refused,
       0,
       -1,
       "PutFile.PROPFIND: The server holds 1 of the file's 3 bytes.",
       {"PUT", "HEAD", "PROPFIND"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server;
    QStringList methods;
    server.onData = [&c, &methods](ScriptedHttpServer::Connection& connection) {
      AnswerRequests(connection, [&c, &methods](const QByteArray& method) -> QByteArray {
        methods.append(QString::fromLatin1(method));
        if (method == "PROPFIND") return c.propfind;
        if (method == "HEAD") return c.head;
        return "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
      });
    };
    testing_support::TempFolder local;
    Client client(server.HostName(), false);
    ASSERT_EQ(client.dav.Connect(), 1);
    EXPECT_EQ(client.dav.PutFile(local.Write("a", "abc"), QStringLiteral("/x/a")), c.result);
    // The list also shows when the client stops asking: PROPFIND follows only where HEAD was
    // refused. A HEAD answered with contradictory lengths is not followed by a second question.
    EXPECT_EQ(methods, c.methods);
    if (c.result == 0) {
      EXPECT_EQ(client.dav.strSocketError, c.error);
      continue;
    }
    EXPECT_EQ(client.dav.sentSize(), 3);
    EXPECT_EQ(client.dav.storedSize(), c.stored);
    // Where the length is known, the row's text is empty and so must the reason be.
    EXPECT_EQ(client.dav.storedSizeUnknown(), c.error);
    // The connection is still in step: the next PUT is answered too.
    EXPECT_EQ(client.dav.PutFile(local.Write("b", "abc"), QStringLiteral("/x/b")), 1);
  }
}

TEST(WebDavScripted, LineBreaksInTheHostOrPathSendNothing) {
  ScriptedHttpServer server;
  // Each request answered once its head is in (a body of one byte follows
  // a PUT's).
  int answered = 0;
  server.onData = [&answered](ScriptedHttpServer::Connection& c) {
    // Counts the blank lines received so far and answers only those not yet answered, so one call
    // can serve several requests and a late body byte triggers nothing.
    for (const int heads = int(c.received.count("\r\n\r\n")); answered < heads; ++answered)
      ScriptedHttpServer::Send(c, kOk);
  };
  testing_support::TempFolder local;
  Client c(server.HostName(), false);
  ASSERT_EQ(c.dav.Connect(), 1);
  EXPECT_EQ(c.dav.AuthDir(QStringLiteral("/x/\r\nX-Evil: 1")), 0);
  EXPECT_TRUE(c.dav.strSocketError.contains(QLatin1String("line break")));
  ASSERT_FALSE(server.connections.empty());
  // The connection is open but nothing has arrived: the path is refused before the first byte of
  // the request is written.
  EXPECT_TRUE(server.connections[0]->received.isEmpty());
  // A file's name goes as its bytes, each percent-encoded: its line break
  // cannot start a header of its own.
  c.dav.PutFile(local.Write("f", "x"), QStringLiteral("/x/f\nX-Evil: 1"));
  const QByteArray sent = server.connections.back()->received;
  // The line feed becomes %0A, the colon %3A and the space %20, so the whole name stays inside the
  // request line. The slashes between folders are left as they are.
  EXPECT_TRUE(sent.startsWith("PUT /x/f%0AX-Evil%3A%201 HTTP/1.1\r\n")) << sent.constData();
  EXPECT_FALSE(sent.contains("\nX-Evil")) << sent.constData();

  Client bad(server.HostName() + "\r\nX: y", false);
  EXPECT_EQ(bad.dav.Connect(), 0);
  EXPECT_EQ(bad.dav.strSocketError, "Connect.Connect: Invalid Host Name.");
}

TEST(WebDavScripted, ChangeDirectorySignsOnOnTheSameConnectionAndReportsForbidden) {
  ScriptedHttpServer server;
  server.onData = [](ScriptedHttpServer::Connection& c) {
    if (!c.received.endsWith("\r\n\r\n")) return;
    // The received bytes pile up over the requests on a connection, so the current request is the
    // part from the last "GET " on.
    const QByteArray last = c.received.mid(c.received.lastIndexOf("GET "));
    // This test has to come first. Once the connection is signed on, the request for /locked/
    // carries no header, and the next branch would answer it with a 401 instead of the 403.
    if (last.startsWith("GET /locked/")) {
      ScriptedHttpServer::Send(c, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    } else if (!last.contains("Authorization")) {
      ScriptedHttpServer::Send(c, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n");
    } else if (last.contains("Authorization: NTLM TlRMTVNTUAAB")) {
      // A challenge with an empty target info.
      ScriptedHttpServer::Send(
          c,
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM "
          "TlRMTVNTUAACAAAAAAAAADgAAAAFgoqiASNFZ4mrze8AAAAAAAAAAAAAAAA4AAAA\r\nContent-Length: 0\r\n\r\n");
    } else {
      ScriptedHttpServer::Send(c, kOk);
    }
  };
  Client c(server.HostName(), false, QStringLiteral("ann"), QStringLiteral("pw"));
  ASSERT_EQ(c.dav.Connect(), 1);
  EXPECT_EQ(c.dav.ChangeDirectory(QStringLiteral("/in/")), 1) << c.dav.strSocketError.toStdString();
  // ChangeDirectory runs its three requests on one connection: the plain GET, the negotiate and
  // the authenticate. AuthDir differs, as it closes after the first 401 and starts again.
  EXPECT_EQ(server.connections.size(), 1u) << "no reconnect";
  EXPECT_EQ(c.dav.ChangeDirectory(QStringLiteral("/locked/")), 0);
  EXPECT_EQ(c.dav.strSocketError, "ChangeDirectory.Unknown: Forbidden");
}

TEST(WebDavScripted, AnEmptyHostFailsWithoutNetworkAndSaysSo) {
  Client c(QString(), false);
  EXPECT_EQ(c.dav.Connect(), 0);
  EXPECT_EQ(c.dav.strSocketError, "Connect.Connect: No host name was given.");
  // The second call shows that the first failure leaves nothing behind that would change the
  // outcome or the text.
  EXPECT_EQ(c.dav.Connect(), 0);
  EXPECT_EQ(c.dav.strSocketError, "Connect.Connect: No host name was given.");
}

TEST(WebDavScripted, AnOperationBegunDuringAWaitIsRefused) {
  ScriptedHttpServer server;
  server.onData = [](ScriptedHttpServer::Connection& c) {
    AnswerRequests(c, [](const QByteArray& method) -> QByteArray {
      if (method == "HEAD")
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(4 * 1024 * 1024) + "\r\n\r\n";
      return "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
    });
  };
  testing_support::TempFolder local;
  Client c(server.HostName(), false);
  ASSERT_EQ(c.dav.Connect(), 1);
  int nested = -1;
  QString nestedText;
  // Replaces the recording callback of Client. The first progress report comes in the middle of
  // the upload and tries to close the connection under it; -1 marks that this has not happened
  // yet, so it is tried once.
  c.dav.OnTransferProgress = [&](qint16, qint64) {
    if (nested != -1) return;
    nested = c.dav.CloseConnection();
    // The text is copied at once, because the PUT still running may set it again before the test
    // can look.
    nestedText = c.dav.strSocketError;
  };
  // The refused call must not disturb the one in progress: the upload goes on to its end, and the
  // length from HEAD, 4194304, matches.
  EXPECT_EQ(c.dav.PutFile(local.Write("f", Pattern(4 * 1024 * 1024, 4)), QStringLiteral("/x/f")), 1)
      << c.dav.strSocketError.toStdString();
  EXPECT_EQ(nested, 0);
  EXPECT_TRUE(nestedText.startsWith(QLatin1String("Refused")));
}

}  // namespace

// HTTP answers read whole, piece by piece as they may arrive, and what the
// requests carry; the fuzz targets' seeds and saved crashes replayed.

#include "ferrywing/protocols/http_response.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include "bench/fuzz/webdav_entries.h"
#include "tests/support/test_support.h"

namespace {

namespace http = ferrywing::http;
using Status = http::ResponseReader::Status;

// The two zeros at the end of a failing row are placeholders: code and body are compared only for
// rows whose status is Complete.
struct ReadCase {
  const char* name;
  QByteArray bytes;
  bool closed;  // the connection closes after the bytes
  Status status;
  int code;
  QByteArray body;
  QByteArray rest;  // what stays for the next answer
};

// Fed whole, and byte by byte, with the same outcome.
TEST(HttpResponse, ReadsWholeAnswers) {
  // 70 * 1024 is 71,680 bytes, so this one header value is already past the 65,536 bytes of 64
  // KiB, whatever the rest of the head adds.
  const QByteArray big(70 * 1024, 'x');
  // Some rows hold more than one rule. In "chunked 401" the size line "4;x=y" counts as 4 and its
  // extension is dropped, so "abcd" and "ef" join to "abcdef". In "body over 1 MiB" the bytes sent
  // are one more than 1,048,576, though the length declared is 2,000,000.
  const ReadCase cases[] = {
      {"length", "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nabcHTTP/1.1", false, Status::Complete, 201, "abc",
       "HTTP/1.1"},
      {"no body on 204", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", false, Status::Complete, 204, "", ""},
      {"chunked 401",
       "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nabcd\r\n2\r\nef\r\n0\r\n\r\n", false,
       Status::Complete, 401, "abcdef", ""},
      {"chunked with trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nX-T: 1\r\n\r\n",
       false, Status::Complete, 200, "z", ""},
      {"interim skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nk", false,
       Status::Complete, 200, "k", ""},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, Status::Complete, 200, "all of it", ""},
      {"until close, still open", "HTTP/1.0 200 OK\r\n\r\nall of it", false, Status::NeedMore, 200, "", ""},
      {"length not yet there", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, Status::NeedMore, 200, "",
       ""},
      {"closed in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, Status::Failed, 0, "", ""},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, Status::Failed, 0, "", ""},
      {"not HTTP, no line end", "220 ftp.example.org ready", false, Status::Failed, 0, "", ""},
      {"two-digit code", "HTTP/1.1 20 OK\r\n\r\n", false, Status::Failed, 0, "", ""},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", false, Status::Failed, 0, "", ""},
      {"broken length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false, Status::Failed, 0, "", ""},
      {"broken chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, Status::Failed, 0, "", ""},
      {"headers over 64 KiB", "HTTP/1.1 200 OK\r\nX-Big: " + big + "\r\n\r\n", false, Status::Failed, 0, "", ""},
      {"body over 1 MiB", "HTTP/1.1 500 Oops\r\nContent-Length: 2000000\r\n\r\n" + QByteArray(1024 * 1024 + 1, 'b'),
       false, Status::Failed, 0, "", ""},
  };
  for (const ReadCase& c : cases) {
    // Each row gets a new reader for each way of feeding, so nothing buffered by the first run can
    // help the second.
    for (const bool piecewise : {false, true}) {
      http::ResponseReader reader;
      if (piecewise) {
        // Pieces are 997 bytes long and the last is cut to what remains, so a shorter row goes in
        // at once while the 70 KiB header takes over seventy pieces. Feeding stops as soon as the
        // reader has completed or failed, which for the oversized rows may be before the last
        // piece.
        for (qsizetype i = 0; i < c.bytes.size() && reader.status() == Status::NeedMore; i += 997)
          reader.Feed(c.bytes.mid(i, 997));
      } else {
        reader.Feed(c.bytes);
      }
      // The end of the connection decides two kinds of row: it completes a body that has no
      // declared length, and it fails one that is still short of its length.
      if (c.closed) reader.FeedEnd();
      // An assertion, because the response read below means something only if the status is the
      // expected one; a failure ends the whole test, not just the row.
      ASSERT_EQ(reader.status(), c.status)
          << c.name << (piecewise ? " (piecewise)" : "") << " " << reader.error().toStdString();
      if (c.status != Status::Complete) continue;
      EXPECT_EQ(reader.response().code, c.code) << c.name;
      EXPECT_EQ(reader.response().body, c.body) << c.name;
      // Moving on hands the reader whatever followed the answer. In the "length" row that is
      // "HTTP/1.1", so the end of the connection then falls inside a status line.
      reader.Next();
      reader.FeedEnd();
    }
  }
}

TEST(HttpResponse, AStatusLineSplitOverArrivalsWaitsForItsEnd) {
  http::ResponseReader reader;
  // "HT" could still grow into "HTTP/", so the reader has to wait, whereas the text "220 ftp..."
  // in the table above is refused without a line end.
  EXPECT_EQ(reader.Feed("HT"), Status::NeedMore);
  EXPECT_EQ(reader.Feed("TP/1.1 4"), Status::NeedMore);
  EXPECT_EQ(reader.Feed("01 Unauthorized\r\nContent-Len"), Status::NeedMore);
  EXPECT_EQ(reader.Feed("gth: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), Status::Complete);
  EXPECT_EQ(reader.response().code, 401);
  // Next has to look at the bytes already buffered: no further Feed comes, so a reader that only
  // parsed on arrival would stay at NeedMore here.
  reader.Next();
  EXPECT_EQ(reader.status(), Status::Complete) << "the second answer was already there";
  EXPECT_EQ(reader.response().code, 200);
}

TEST(HttpResponse, TheNtlmChallengeComesFromItsOwnHeader) {
  http::ResponseReader reader;
  // The word NTLM also stands in an unrelated header, and another scheme comes first under the
  // right name, so the lookup must check the header's name and go on past "Negotiate".
  reader.Feed(
      "HTTP/1.1 401 Unauthorized\r\nX-Note: NTLM decoy\r\nWWW-Authenticate: Negotiate\r\n"
      "WWW-Authenticate: NTLM TlRMTVNTUAACAAAA\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(reader.status(), Status::Complete);
  EXPECT_EQ(http::NtlmChallenge(reader.response()), QStringLiteral("TlRMTVNTUAACAAAA"));

  http::ResponseReader bare;
  bare.Feed("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(http::NtlmChallenge(bare.response()));
}

TEST(HttpResponse, TargetsArePercentEncodedAndLineBreaksRefused) {
  // The name's own "%" becomes "%25", so "d%e" is not mistaken for an escape, and "é" is written
  // as its two UTF-8 bytes, C3 A9. The slashes stay, as they separate the segments.
  EXPECT_EQ(http::EncodeTarget(QStringLiteral("/dav/a b#c?d%e/\u00e9.tif")), "/dav/a%20b%23c%3Fd%25e/%C3%A9.tif");
  EXPECT_EQ(http::EncodeTarget(QStringLiteral("/ntlm/")), "/ntlm/");
  EXPECT_TRUE(http::IsSafeForRequest(QStringLiteral("/dav/x")));
  // In the first of these the line break would end the request line early and turn "X: y" into a
  // header of its own.
  for (const QString& bad : {QStringLiteral("/a\r\nX: y"), QStringLiteral("/a\n"), QStringLiteral("/a") + QChar(0)})
    EXPECT_FALSE(http::IsSafeForRequest(bad));
}

TEST(HttpResponse, ReplaysTheFuzzSeedsAndSavedCrashes) {
  int files = 0;
  for (const QString& folder : {QStringLiteral("seeds"), QStringLiteral("crashes")}) {
    for (const char* target : {"http_response", "ntlm_challenge", "base64_decode"}) {
      QDirIterator it(QStringLiteral(FTP_FUZZ_DIR "/") + folder + "/" + target, QDir::Files);
      while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("README"))) continue;
        // The target's name is both the folder read and the entry run. No result is compared: an
        // input passes when the entry returns without crashing.
        fuzzing::WebDavEntry(target, testing_support::ReadAll(path));
        ++files;
      }
    }
  }
  // A missing folder just yields no files, so without this count a wrong path would let the test
  // pass with nothing replayed. At least seven inputs must have run.
  EXPECT_GT(files, 6);
}

}  // namespace

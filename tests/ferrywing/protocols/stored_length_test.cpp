// The length a WebDAV server's HEAD and PROPFIND answers give for the file
// just sent: only an answer plainly about that file, with one value, counts.

#include "ferrywing/protocols/stored_length.h"

#include <gtest/gtest.h>

#include "tests/ferrywing/webdav_servers.h"

namespace {

namespace http = ferrywing::http;
using namespace ferrywing_test::multistatus;

// Shared by the HEAD and the PROPFIND tables: the answer is a whole HTTP head in the first and
// only the XML body in the second. A row expects one of three outcomes: a length without doubt, a
// doubt without length, or neither. The last occurs only for HEAD, where the answer settles
// nothing and raises no objection either.
struct LengthCase {
  const char* name;
  QByteArray answer;
  std::optional<qint64> length;
  // Compared in full, wording and punctuation included, so a change to a message in the library
  // has to be made in these tables too.
  QString doubt;  // empty: no doubt
};

// The raw bytes go through the real reader instead of a response put together by hand, so repeated
// headers, their order and the case of their names reach LengthFromHead just as a server's answer
// would bring them.
http::Response HeadAnswer(const QByteArray& head) {
  http::ResponseReader reader;
  // Has to come before Feed. An answer to HEAD declares a length but carries no body, so a reader
  // not told of this would wait for the 1,000,000 bytes and stay at NeedMore. It also has to let
  // lengths such as "+1000000" or two differing ones through, since judging them is left to
  // LengthFromHead.
  reader.ExpectHeadOnly();
  reader.Feed(head);
  // An expectation and not an assertion, because an assertion cannot leave a function that returns
  // a value. After a failure the response is still returned and the caller's row goes on.
  EXPECT_EQ(reader.status(), http::ResponseReader::Status::Complete) << head.toStdString();
  return reader.response();
}

TEST(StoredLength, AHeadAnswerCountsWithOneLength) {
  // Equal lengths count as one, whether they come in two headers, in names of different case or in
  // one comma list. Different ones give no length at all, and the doubt names both in the order
  // received: "1000000 and 65536" in one row, "65536 and 1000000" in the other. Picking the first
  // would take a cut-off file for a whole one. Only plain digits are a number, so "1e6" and
  // "+1000000" are refused though both could be read as a million.
  const LengthCase cases[] = {
      {"one length", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", 1000000, {}},
      {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\ncontent-length: 1000000\r\n\r\n",
       1000000, {}},
      {"the same length as a list", "HTTP/1.1 200 OK\r\nContent-Length: 1000000, 1000000\r\n\r\n", 1000000, {}},
      {"two different lengths, the sent size first",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nContent-Length: 65536\r\n\r\n", std::nullopt,
       "its HEAD answer gave two different lengths, 1000000 and 65536"},
      {"two different lengths in a list", "HTTP/1.1 200 OK\r\nContent-Length: 65536,1000000\r\n\r\n", std::nullopt,
       "its HEAD answer gave two different lengths, 65536 and 1000000"},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 1e6\r\n\r\n", std::nullopt,
       "its HEAD answer gave a length that is no whole number of bytes: 1e6"},
      {"a signed length", "HTTP/1.1 200 OK\r\nContent-Length: +1000000\r\n\r\n", std::nullopt,
       "its HEAD answer gave a length that is no whole number of bytes: +1000000"},
      {"no length: PROPFIND may be asked", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", std::nullopt, {}},
      // HTTP/1.1 makes such a message an error: its length says nothing.
      {"a length beside Transfer-Encoding",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 65536\r\n\r\n", std::nullopt, {}},
      {"a length before Transfer-Encoding in another case",
       "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\ntransfer-encoding: gzip, chunked\r\n\r\n", std::nullopt, {}},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const http::StoredLength got = http::LengthFromHead(HeadAnswer(c.answer));
    // The optional is compared as a whole, so a missing length differs from a length of zero.
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.doubt, c.doubt);
  }
}

// The file sent is "/in/big file&ü.bin", to http://dav.example (port 80);
// the server holds 65536 of its 1,000,000 bytes.
TEST(StoredLength, APropfindAnswerCountsOnlyForTheFileSent) {
  const http::RequestOrigin origin{"http", "dav.example", 80};
  // The path is the plain, unencoded one, and the doubts quote it in this form. An href is quoted
  // as the server wrote it, once its XML entities are resolved.
  const QString path = QStringLiteral("/in/big file&\u00fc.bin");
  // Two encodings lie over each other, and the XML one comes off first: "&amp;" becomes "&", and
  // only then are "%20" and "%c3%bc" read as a space and the two UTF-8 bytes of "ü". The doubts
  // below therefore show "&" beside escapes that are still in place.
  const QByteArray href = "/in/big%20file&amp;%c3%bc.bin";
  // The folder's response carries the size that was sent, so code that took the first length in
  // the body would report a complete upload. Together with the file's own 65536 it shows which
  // response was read.
  const QByteArray folder = Response("/in/", Propstat(Length("1000000")));
  // The rows go from hrefs that name the file, through hrefs that name something else, to hrefs
  // that cannot be read with certainty. Where the length belongs to another server, to a query or
  // to the folder, it is the full 1000000, so a wrong match would look like success. A malformed
  // href spoils the whole answer, even beside a good response for the file. One refused port,
  // 4294975376, is 4294967296 + 8080, so a parser that wraps at 32 bits would see 8080.
  const LengthCase cases[] = {
      {"as Apache gives it",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"DAV:\">\n"
       "<D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"http://apache.org/dav/props/\">\n"
       "<D:href>/in/big%20file&amp;%c3%bc.bin</D:href>\n<D:propstat>\n<D:prop>\n"
       "<lp1:getcontentlength>65536</lp1:getcontentlength>\n</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n"
       "</D:propstat>\n</D:response>\n</D:multistatus>\n",
       65536,
       {}},
      {"an absolute URI, encoded in capitals",
       Body(Response("http://dav.example/in/big%20file%26%C3%BC.bin", Propstat(Length("65536")))), 65536, {}},
      {"an absolute URI with the default port and the host in capitals",
       Body(Response("HTTP://DAV.Example:80/in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), 65536, {}},
      {"an absolute URI on another host",
       Body(Response("http://other.example:81/in/big%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))),
       std::nullopt,
       "its PROPFIND answer named " + path + " only on another server (http://other.example:81), not on "
       "http://dav.example:80"},
      {"an absolute URI on another port",
       Body(Response("http://dav.example:8080/in/big%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))),
       std::nullopt,
       "its PROPFIND answer named " + path + " only on another server (http://dav.example:8080), not on "
       "http://dav.example:80"},
      {"an absolute URI in another scheme",
       Body(Response("https://dav.example/in/big%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))),
       std::nullopt,
       "its PROPFIND answer named " + path + " only on another server (https://dav.example:443), not on "
       "http://dav.example:80"},
      // One segment: the "/" inside it is no separator.
      {"an encoded slash inside a segment",
       Body(Response("/in%2Fbig%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))), std::nullopt,
       "its PROPFIND answer held no response about " + path},
      {"an encoded slash inside a segment of an absolute URI",
       Body(Response("http://dav.example/in%2fbig%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))),
       std::nullopt, "its PROPFIND answer held no response about " + path},
      // Another path on most servers, as a query is another resource.
      {"an href with a doubled slash", Body(Response("/in//big%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))),
       std::nullopt,
       "its PROPFIND answer held no response about " + path +
           ", only one about \"/in//big%20file&%c3%bc.bin\", which has an empty segment and so names another path"},
      {"a relative name after .//", Body(Response(".//big%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))),
       std::nullopt,
       "its PROPFIND answer held no response about " + path +
           ", only one about \".//big%20file&%c3%bc.bin\", which has an empty segment and so names another path"},
      {"a query after the path", Body(Response(href + "?v=2", Propstat(Length("1000000")))), std::nullopt,
       "its PROPFIND answer held no response about " + path +
           ", only one about \"/in/big%20file&%c3%bc.bin?v=2\", which has a query and so names another resource"},
      {"an empty query", Body(Response(href + "?", Propstat(Length("1000000")))), std::nullopt,
       "its PROPFIND answer held no response about " + path +
           ", only one about \"/in/big%20file&%c3%bc.bin?\", which has a query and so names another resource"},
      {"a query alone: the request's URI with it", Body(Response("?v=2", Propstat(Length("1000000")))), std::nullopt,
       "its PROPFIND answer held no response about " + path +
           ", only one about \"?v=2\", which has a query and so names another resource"},
      {"the file's own response beside one with a query",
       Body(Response(href + "?v=2", Propstat(Length("1000000"))) + Response(href, Propstat(Length("65536")))), 65536,
       {}},
      {"a fragment names a part of the file", Body(Response(href + "#p2", Propstat(Length("65536")))), 65536, {}},
      {"the folder's response first, then the file's", Body(folder + Response(href, Propstat(Length("65536")))),
       65536, {}},
      {"the length twice, the sent size first",
       Body(Response(href, Propstat(Length("1000000") + Length("65536")))), std::nullopt,
       "its PROPFIND answer gave more than one length for " + path},
      {"the length in two 200 propstats",
       Body(Response(href, Propstat(Length("1000000")) + Propstat(Length("65536")))), std::nullopt,
       "its PROPFIND answer gave more than one length for " + path},
      {"the length only inside a 404 propstat",
       Body(Response(href, Propstat(Length("1000000"), "HTTP/1.1 404 Not Found"))), std::nullopt,
       "its PROPFIND answer gave a length for " + path + " only under another status than 200 (\"HTTP/1.1 404 Not Found\")"},
      // The server's text is shown on one line: it cannot start a log line.
      {"the length only under a status of two lines",
       Body(Response(href, Propstat(Length("1000000"), "HTTP/1.1 404 Not Found&#13;&#10;  -Deleted x"))),
       std::nullopt,
       "its PROPFIND answer gave a length for " + path +
           " only under another status than 200 (\"HTTP/1.1 404 Not Found??  -Deleted x\")"},
      {"the length only in the folder's response", Body(folder), std::nullopt,
       "its PROPFIND answer held no response about " + path},
      {"the folder's length beside a file response without one",
       Body(folder + Response(href, Propstat("<D:getetag>x</D:getetag>"))), std::nullopt,
       "its PROPFIND answer gave no length for " + path},
      {"two responses about the file",
       Body(Response(href, Propstat(Length("1000000"))) + Response(href, Propstat(Length("65536")))),
       std::nullopt, "its PROPFIND answer held more than one response about " + path},
      {"another file of the folder", Body(Response("/in/big%20file.bin", Propstat(Length("1000000")))),
       std::nullopt, "its PROPFIND answer held no response about " + path},
      {"the href in another namespace",
       Body("<D:response><X:href xmlns:X=\"urn:x\">" + href + "</X:href>" + Propstat(Length("1000000")) +
                   "</D:response>"),
       std::nullopt, "its PROPFIND answer held no response about " + path},
      {"the length outside the prop",
       Body(Response(href, "<D:propstat>" + Length("1000000") +
                                      "<D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat>")),
       std::nullopt, "its PROPFIND answer gave no length for " + path},
      {"a length that is no whole number", Body(Response(href, Propstat(Length("1e6")))), std::nullopt,
       "its PROPFIND answer gave a length for " + path + " that is no whole number of bytes"},
      {"no XML", "65536", std::nullopt, "its PROPFIND answer is no well-formed XML (Start tag expected.)"},
      // A lenient decoder reads "%v9" as "i", and a port that does not
      // parse as the default: each would make another resource's answer
      // this file's.
      {"a \"%\" without two hex digits", Body(Response("/in/big%20file&amp;%c3%bc.b%v9n", Propstat(Length("65536")))),
       std::nullopt,
       "its PROPFIND answer gave an href that names no resource for certain, \"/in/big%20file&%c3%bc.b%v9n\": a "
       "\"%\" in it is not followed by two hex digits"},
      {"a port past 32 bits",
       Body(Response("http://dav.example:4294975376/in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))),
       std::nullopt,
       "its PROPFIND answer gave an href that names no resource for certain, "
       "\"http://dav.example:4294975376/in/big%20file&%c3%bc.bin\": its port is no number from 1 to 65535"},
      {"a port of eleven digits",
       Body(Response("http://dav.example:99999999999/in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))),
       std::nullopt,
       "its PROPFIND answer gave an href that names no resource for certain, "
       "\"http://dav.example:99999999999/in/big%20file&%c3%bc.bin\": its port is no number from 1 to 65535"},
      {"a malformed href beside the file's own",
       Body(Response(href, Propstat(Length("1000000"))) + Response("/in/%zz", Propstat(Length("65536")))),
       std::nullopt,
       "its PROPFIND answer gave an href that names no resource for certain, \"/in/%zz\": a \"%\" in it is not "
       "followed by two hex digits"},
      // References RFC 4918 lets a server give, resolved against the
      // request's URI.
      {"a relative name", Body(Response("big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), 65536, {}},
      {"a relative name after ./", Body(Response("./big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), 65536,
       {}},
      {"a relative path through ..", Body(Response("../in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))),
       65536, {}},
      {"a path with a . segment", Body(Response("/in/./big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))),
       65536, {}},
      {"a path with a .. segment", Body(Response("/in/sub/../big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))),
       65536, {}},
      {"an empty href: the request's own URI", Body(Response("", Propstat(Length("65536")))), 65536, {}},
      {"a network-path reference",
       Body(Response("//dav.example:80/in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), 65536, {}},
      {"an empty port", Body(Response("http://dav.example:/in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))),
       65536, {}},
      {"the host with its final dot",
       Body(Response("http://dav.example./in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), 65536, {}},
      {"a relative path that leaves the folder",
       Body(Response("../big%20file&amp;%c3%bc.bin", Propstat(Length("1000000")))), std::nullopt,
       "its PROPFIND answer held no response about " + path},
      {"encoded dots are dot segments",
       Body(Response("/in/sub/%2e%2E/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), 65536, {}},
      // Brackets hold only an IPv6 or IPvFuture literal; a host with a ":"
      // outside them says nothing certain of where its port starts.
      {"an IPv4 address in brackets",
       Body(Response("http://[127.0.0.1]/in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), std::nullopt,
       "its PROPFIND answer gave an href that names no resource for certain, "
       "\"http://[127.0.0.1]/in/big%20file&%c3%bc.bin\": its host in brackets is no IPv6 address"},
      {"an IPv6 address without brackets",
       Body(Response("http://::1:80/in/big%20file&amp;%c3%bc.bin", Propstat(Length("65536")))), std::nullopt,
       "its PROPFIND answer gave an href that names no resource for certain, "
       "\"http://::1:80/in/big%20file&%c3%bc.bin\": its host has a \":\" outside brackets"},
  };
  // Relative hrefs are resolved against the path asked for, whose folder is "/in/".
  // "../in/big%20file..." goes up to "/" and down again to the file, so it counts, while
  // "../big%20file..." ends at "/big file..." and does not. Dot segments are resolved but empty
  // ones are not dropped, so "/in//big%20file..." remains another path. In the status of two
  // lines, the carriage return and the line feed each become one "?".
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const http::StoredLength got = http::LengthFromPropfind(c.answer, path, origin);
    EXPECT_EQ(got.length, c.length);
    // Compared as standard strings so that a mismatch prints as readable text; with messages this
    // long and this alike, the differing word has to be visible.
    EXPECT_EQ(got.doubt.toStdString(), c.doubt.toStdString());
  }
}

// A path compares by the bytes its segments name, after dot segments are
// taken out of the href and of the request's own path alike: only escapes
// of unreserved characters equal their characters, and no byte is read as
// text on the way.
TEST(StoredLength, AnHrefPathNamesTheFileByItsBytes) {
  // A row's href stands alone in an answer whose length is otherwise flawless, so the comparison
  // of the paths, or of the host in the last row, is all that decides whether the 65536 counts.
  struct PathCase {
    const char* name;
    QString path;  // as sent
    QByteArray href;
    // Picks the expected result: 65536 without a doubt if true, no length and a doubt if false.
    bool counts;
    // The default lets a matching row leave it out; such a row is judged by the last check of the
    // loop, which wants no doubt at all.
    const char* doubt = "";  // a part of the doubt, for a row that does not count
  };
  // U+FFFD is what a text decoder puts in place of bytes that are not valid UTF-8. If hrefs were
  // decoded to text before comparing, "%FF" and "%E9" would both turn into this character and
  // match a file really named with it. Compared as bytes, only EF BF BD, escaped or written out,
  // equals it.
  const QString replacement = QStringLiteral("/in/\ufffd.bin");
  // Escapes are undone only where that cannot change the structure: "/%69n/%61%2D%62..." becomes
  // "/in/a-b...", but "%2F" stays inside its segment. So in "/in/x%2F..%2F/../a.bin" the part
  // "x%2F..%2F" is one segment, which the real ".." after it removes, leaving "/in/a.bin". Escaped
  // dots do count as dots: ".%2E" goes up one folder, while three of them are an ordinary name.
  // The path asked for is treated alike, so "/x/../in/a.bin" has the folder "/in/", and the answer
  // "a.bin" is resolved there.
  const PathCase cases[] = {
      {"a byte that is no UTF-8", replacement, "/in/%FF.bin", false, "held no response about"},
      {"a Latin-1 byte", replacement, "/in/%E9.bin", false, "held no response about"},
      {"the replacement character's own bytes", replacement, "/in/%ef%bf%BD.bin", true},
      {"the replacement character written out", replacement, "/in/\xef\xbf\xbd.bin", true},
      {"a Latin-1 byte for a UTF-8 name", QStringLiteral("/in/caf\u00e9.bin"), "/in/caf%E9.bin", false,
       "held no response about"},
      {"a UTF-8 name written out", QStringLiteral("/in/caf\u00e9.bin"), "/in/caf\xc3\xa9.bin", true},
      {"escapes of unreserved characters", QStringLiteral("/in/a-b_c~d.bin"), "/%69n/%61%2D%62%5f%63%7E%64%2Ebin",
       true},
      {"an encoded dot segment", QStringLiteral("/in/sub/a.bin"), "/in/sub/%2e/a.bin", true},
      {"a dot and an encoded dot", QStringLiteral("/in/a.bin"), "/in/sub/.%2E/a.bin", true},
      {"three encoded dots are a name", QStringLiteral("/in/.../a.bin"), "/in/%2e%2e%2e/a.bin", true},
      {"an encoded slash is no separator", QStringLiteral("/in/a.bin"), "/in/x%2F..%2F/../a.bin", true},
      {"a folder with dot segments, answered normalised", QStringLiteral("/x/../in/./a.bin"), "/in/a.bin", true},
      {"a folder with dot segments, answered as asked", QStringLiteral("/x/../in/./a.bin"), "/x/../in/./a.bin", true},
      {"a folder with dot segments, answered relative", QStringLiteral("/x/../in/a.bin"), "a.bin", true},
      {"a folder with dot segments, answered without them", QStringLiteral("/x/../in/a.bin"), "/x/in/a.bin", false,
       "held no response about"},
      {"an empty segment the request has too", QStringLiteral("/in//a.bin"), "/in//a.bin", true},
      {"an empty segment only the request has", QStringLiteral("/in//a.bin"), "/in/a.bin", false,
       "which has an empty segment"},
      {"an IPvFuture literal is another host", QStringLiteral("/in/a.bin"), "http://[v7.dav]/in/a.bin", false,
       "only on another server (http://[v7.dav]:80)"},
  };
  // Serves the hrefs that name no host, which is every row but the last. That one gives no port
  // either, so its doubt shows the default 80 of http.
  const http::RequestOrigin origin{"http", "dav.example", 80};
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const http::StoredLength got =
        http::LengthFromPropfind(Body(Response(c.href, Propstat(Length("65536")))), c.path, origin);
    // The value is spelled out as an optional because the two branches need a common type, which a
    // bare number and nullopt do not have.
    EXPECT_EQ(got.length, c.counts ? std::optional<qint64>(65536) : std::nullopt);
    // Only a part is looked for, since the full messages are already compared in the PROPFIND
    // table above. The part serves to tell the reasons apart, such as an empty segment from no
    // response at all.
    EXPECT_TRUE(got.doubt.contains(QString::fromUtf8(c.doubt))) << got.doubt.toStdString();
    // Keeps length and doubt in step: a row that counts must raise no doubt, and a row that does
    // not must say why.
    EXPECT_EQ(got.doubt.isEmpty(), c.counts) << got.doubt.toStdString();
  }
}

// One host written two ways is one server: an IPv6 address in full or
// short, a name with or without its final dot.
TEST(StoredLength, AHostComparesInEachOfItsSpellings) {
  // There is no field for the outcome, because every row must count. The scheme, host and port of
  // the origin stand as the caller would give them, so a spelling can differ on either side.
  struct HostCase {
    const char* name;
    http::RequestOrigin origin;
    QByteArray href;
  };
  const HostCase cases[] = {
      {"::1 written in full", {"http", "::1", 8080}, "http://[0:0:0:0:0:0:0:1]:8080/in/a.bin"},
      {"::1 asked for in full", {"http", "0:0:0:0:0:0:0:1", 8080}, "http://[::1]:8080/in/a.bin"},
      {"a name asked for with its final dot", {"https", "dav.example.", 443}, "https://DAV.example/in/a.bin"},
      {"a name answered with its final dot", {"https", "dav.example", 443}, "https://dav.example.:443/in/a.bin"},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is the same on both sides in each row and the ports agree, so a failure here can
    // only come from how the host was compared.
    const http::StoredLength got = http::LengthFromPropfind(Body(Response(c.href, Propstat(Length("65536")))),
                                                            QStringLiteral("/in/a.bin"), c.origin);
    EXPECT_EQ(got.length, 65536);
    // A host that did not match would leave a doubt about another server, so an empty one confirms
    // that the spellings were taken as the same host.
    EXPECT_EQ(got.doubt, QString());
  }
}

}  // namespace

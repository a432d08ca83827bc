// The Base64 codec: its edge cases as a table, the lenient decoder, and the
// file forms.

#include "ferrywing/protocols/base64.h"

#include <gtest/gtest.h>

#include <QFile>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "tests/support/test_support.h"

namespace {

using ferrywing::fwBase64;

// Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, 256 bytes in a row hold each
// value once, and the same n gives the same bytes, so a test can call this again for the expected
// result.
QByteArray Bytes(qsizetype n) {
  QByteArray bytes(n, '\0');
  for (qsizetype i = 0; i < n; ++i) bytes[i] = char((i * 7 + 3) & 0xff);
  return bytes;
}

TEST(Base64, EncodesWithPaddingAndBreaksLinesAfterEach5000Characters) {
  struct Case {
    qsizetype bytes;
    qsizetype length;         // of the text, line breaks included
    QList<qsizetype> breaks;  // positions of CR LF
  };
  // Three bytes make four characters: 3753 bytes give 5004 and one break of two, so 5006. 7500
  // bytes give 10000 and two breaks, the second at 5000 + 2 + 5000 = 10002, the very end. 3750
  // bytes fill one line exactly and get no break.
  const Case cases[] = {
      {0, 0, {}},
      {1, 4, {}},
      {2, 4, {}},
      {3, 4, {}},
      {3750, 5000, {}},
      {3753, 5006, {5000}},
      {7500, 10004, {5000, 10002}},
  };
  const fwBase64 codec;
  for (const Case& c : cases) {
    const QString text = codec.EncodeArr(Bytes(c.bytes));
    EXPECT_EQ(text.size(), c.length) << c.bytes;
    QList<qsizetype> breaks;
    for (qsizetype at = text.indexOf(QStringLiteral("\r\n")); at >= 0;
         at = text.indexOf(QStringLiteral("\r\n"), at + 2))
      breaks.append(at);
    EXPECT_EQ(breaks, c.breaks) << c.bytes;
    if (c.bytes > 0) {
      EXPECT_EQ(codec.DecodeArr(text), Bytes(c.bytes)) << c.bytes;
    }
  }
  // 0xff splits into 111111 and 11 filled up with zeros: 63 is "/" and 48 is "w".
  EXPECT_EQ(codec.EncodeArr("\xff"), "/w==");
  EXPECT_EQ(codec.EncodeArr("\xff\xfe"), "//4=");
  EXPECT_EQ(codec.EncodeArr("Man"), "TWFu");
}

TEST(Base64, DecodesLenientlyAsTheCodecAlwaysDid) {
  struct Case {
    const char* text;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"TWFu", "Man"},
      {"TW\r\nFu", "Man"},
      {"T=W=F=u==", "Man"},
      {"TWE", "Ma"},
      {"TQ", "M"},
      {"TWFuT", "Man"},                   // 4k + 1: the leftover value gives nothing
      {"A A=", QByteArray(2, '\0')},      // a blank counts as "A"
      {"\n\n\n\n", QByteArray(3, '\0')},  // a single LF too
  };
  const fwBase64 codec;
  for (const Case& c : cases) EXPECT_EQ(codec.DecodeArr(QString::fromLatin1(c.text)), c.bytes) << c.text;
  // Once "=" and the line breaks are dropped nothing is left to decode, which throws instead of
  // giving an empty array.
  EXPECT_THROW(codec.DecodeArr(QStringLiteral("==\r\n=")), common::QmError);
}

TEST(Base64, TextFormsPassEmptyTextAndLatin1Through) {
  const fwBase64 codec;
  EXPECT_EQ(codec.Encode(QString()), QString());
  EXPECT_EQ(codec.Decode(QString()), QString());
  // The accented letter goes in as the one Latin-1 byte E9; UTF-8 would make two bytes of it and
  // another text.
  EXPECT_EQ(codec.Encode(QStringLiteral("caf\u00e9")), "Y2Fm6Q==");
  EXPECT_EQ(codec.Decode(QStringLiteral("Y2Fm6Q==")), QStringLiteral("caf\u00e9"));
}

TEST(Base64, FileFormsRoundTripAndNeverOverwrite) {
  testing_support::TempFolder dir;
  const fwBase64 codec;
  const QString source = dir.path() + "/in.bin";
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Bytes(9000));
  // Closing writes out what QFile still buffers, before the codec opens the file by its path.
  file.close();
  const QString text = codec.EncodeFromFile(source);
  EXPECT_EQ(text, codec.EncodeArr(Bytes(9000)));
  EXPECT_EQ(codec.EncodeFromFile(dir.path() + "/missing"), QString());

  codec.DecodeToFile(text, dir.path() + "/out.bin");
  EXPECT_EQ(testing_support::ReadAll(dir.path() + "/out.bin"), Bytes(9000));
  // Caught by hand, since both the number and the description are checked.
  try {
    codec.DecodeToFile(QStringLiteral("TWFu"), source);
    FAIL() << "an existing file was overwritten";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kBase64FileExists);
    EXPECT_EQ(e.description(), "File already exists.");
  }
  // The refusal must come before the target is opened for writing, which would have emptied it.
  EXPECT_EQ(testing_support::ReadAll(source), Bytes(9000));
}

}  // namespace

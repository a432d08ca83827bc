#include "platform/doctext/rtf_text.h"

#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using platform::doctext::RtfText;

// Written by hand the way word processors write RTF.
const char* kLetter =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times New Roman;}}\r\n"
    "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}\r\n"
    "{\\*\\generator Hand 1.0;}{\\info{\\title Secret title}{\\author Nobody}}\r\n"
    "\\pard\\plain\\f0\\fs24 Caf\\'e9 \\b bold\\b0  text\\par\r\n"
    "Price:\\tab 5\\u8364?\\~net\\line\r\n"
    "{\\*\\unknowndestination hidden}escaped \\{braces\\} and \\\\ back\\par\r\n"
    "\\trowd\\cellx1000\\cellx2000 A1\\cell B1\\cell\\row\r\n"
    "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}\\emdash end"
    "{\\pict\\pngblip 89504e47}\\par}";

TEST(RtfText, LetterWrittenByHand) {
  const auto text = RtfText(kLetter);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, QString::fromUtf8("Caf\xC3\xA9 bold text\nPrice:\t5\xE2\x82\xAC\xC2\xA0net\n"
                                     "escaped {braces} and \\ back\nA1\tB1\t\nlink\xE2\x80\x94"
                                     "end\n"));
}

TEST(RtfText, UnicodeFallbacksAndCodePages) {
  struct Case {
    const char* rtf;
    const char* expected;  // UTF-8
  };
  const Case cases[] = {
      // \uc2 announces two fallback characters after each \u.
      {"{\\rtf1\\uc2 x\\u946\\'e1\\'e2y}", "x\xCE\xB2y"},
      // The fallback count is restored when the group that changed it ends.
      {"{\\rtf1{\\uc0 \\u945}\\u946?z}", "\xCE\xB1\xCE\xB2z"},
      // Negative \u values count from 65536.
      {"{\\rtf1\\u-3913?}", "\xEF\x82\xB7"},
      // A Cyrillic code page.
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "\xD0\x9F\xD1\x80\xD0\xB8"},
      // cp1252's own characters in 0x80..0x9F.
      {"{\\rtf1\\ansi \\'93q\\'94 \\'80}", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    const auto text = RtfText(c.rtf);
    ASSERT_TRUE(text) << c.rtf;
    EXPECT_EQ(*text, QString::fromUtf8(c.expected)) << c.rtf;
  }
}

TEST(RtfText, NotRtfOrUnbalancedIsRefused) {
  for (const char* bad : {"", "plain text", "{\\rtf1 open", "{\\rtf1 a}}more}", "}{\\rtf1 a}"}) {
    const auto text = RtfText(bad);
    if (QByteArray(bad) == "{\\rtf1 a}}more}") {
      // Text after the document group has ended is not part of the document.
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, "a");
    } else {
      EXPECT_FALSE(text) << bad;
    }
  }
}

}  // namespace

/*
 * Checks how text is broken into positioned lines and how characters are numbered for a PDF font.
 * The layout tests pass a box, a font size and raw text to a free function and compare the
 * returned lines by text and baseline. The encoding tests feed one object several strings, because
 * its codes build up across calls, and only then read the character map made from them.
 */
#include "platform/pdf/text_layout.h"

#include <gtest/gtest.h>

namespace {

using platform::pdf::CharacterCodes;
using platform::pdf::LayOutText;
using platform::pdf::TextLine;

TEST(LayOutText, LinesStartAtTheTopLeftAndWrapAtTheWidth) {
  // 12 points wide at 2-point Courier: 10 characters a line.
  const auto lines = LayOutText(QRectF(10, 10, 12, 100), 2, "\r\n\r\nabcdefghijKLM\r\nsecond\tln\n\n");
  // The blank lines before and after the text give no lines of their own, and the tab comes out as
  // one space.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "abcdefghij");
  EXPECT_EQ(lines[1].text, "KLM");
  EXPECT_EQ(lines[2].text, "second ln");
  EXPECT_DOUBLE_EQ(lines[0].x, 10);
  // The box spans y 10 to 110 and y grows upwards, so the first baseline lies 0.833 of the font
  // size below the top edge.
  EXPECT_NEAR(lines[0].y, 110 - 2 * 0.833, 1e-9);
  EXPECT_DOUBLE_EQ(lines[0].y - lines[1].y, 2);
  EXPECT_TRUE(LayOutText(QRectF(10, 10, 12, 100), 2, "\r\n \r\n").empty());
}

TEST(LayOutText, ManyLinesCrowdTogetherInsideTheBox) {
  QStringList many;
  for (int i = 0; i < 500; ++i) many << QString::number(i);
  const auto lines = LayOutText(QRectF(10, 10, 100, 50), 2, many.join('\n'));
  // At the normal 2-point step 500 lines would need 1000 points; the box has 50, so the step must
  // shrink to about 0.1.
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_GE(lines.back().y, 10 - 1e-9);
  EXPECT_LE(lines.front().y, 60);
}

TEST(CharacterCodes, EachCharacterOneCodeAndTheMapGivesItBack) {
  CharacterCodes codes;
  EXPECT_TRUE(codes.isEmpty());
  EXPECT_EQ(codes.Encode("abA"), "000100020003");
  // A and b keep the codes from the first call, and the control character gets none.
  EXPECT_EQ(codes.Encode("Ab\x01"), "00030002");
  EXPECT_EQ(codes.Encode(QString::fromUtf8("Я😀")), "00040005");
  const QByteArray cmap = codes.ToUnicodeCMap();
  EXPECT_TRUE(cmap.contains("5 beginbfchar"));
  EXPECT_TRUE(cmap.contains("<0001> <0061>"));
  EXPECT_TRUE(cmap.contains("<0004> <042F>"));
  // A character outside the basic plane takes one code but maps back to its UTF-16 surrogate pair.
  EXPECT_TRUE(cmap.contains("<0005> <D83DDE00>"));
}

TEST(CharacterCodes, MapBlocksHoldAtMostAHundredEntries) {
  CharacterCodes codes;
  QString text;
  for (char16_t c = 0x4E00; c < 0x4E00 + 250; ++c) text += QChar(c);
  codes.Encode(text);
  const QByteArray cmap = codes.ToUnicodeCMap();
  // 250 entries split into blocks of 100, 100 and 50.
  EXPECT_EQ(cmap.count("100 beginbfchar"), 2);
  EXPECT_EQ(cmap.count("50 beginbfchar"), 1);
  EXPECT_EQ(cmap.count("endbfchar"), 3);
}

}  // namespace

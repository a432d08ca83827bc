/*
 * The tests pin the text that a bar code font turns into bars. GetBarcodeCaption writes a start
 * glyph, three glyphs per encodable character, three for the check value and an end glyph.
 * SymbolGlyphs gives the three glyphs of one symbol value, including values that occur only as a
 * check.
 */
#include "frontleaf/engine/glyph_text.h"

#include <gtest/gtest.h>

namespace {

using frontleaf::flf128Barcode;

struct GlyphCase {
  const char* input;
  const char* glyphs;
};

TEST(GlyphText, ValuesGiveTheirGlyphText) {
  // The check value is 104 plus each symbol value times its position, modulo 103. For "abc" that
  // is 104 + 65 + 2*66 + 3*67 = 502, which leaves 90, the same symbol as "z": 131.
  const GlyphCase cases[] = {
      {"", "B515@"},              // check value 1
      {"abc", "B40=4<1<05131@"},  // check value 90
      {"A1", "B089461<41@"},      // check value 68
      {"a|b", "B40=4<1038@"},     // "|" has no glyph; check value 95
      {"A", "B089809@"},          // upper and lower case differ
      {"a", "B40=4<1@"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(flf128Barcode().GetBarcodeCaption(QString::fromUtf8(c.input)), QString::fromLatin1(c.glyphs)) << c.input;
}

TEST(GlyphText, TableRowsFollowTheSymbolTable) {
  const GlyphCase rows[] = {{" ", "155"}, {"!", "515"}, {"0", "425"}, {"A", "089"},
                            {"J", "01:"}, {"a", "40="}, {"z", "131"}, {"~", "803"}};
  for (const auto& row : rows) {
    const QString text = flf128Barcode().GetBarcodeCaption(QString::fromLatin1(row.input));
    EXPECT_EQ(text.mid(1, 3), QString::fromLatin1(row.glyphs)) << row.input;
  }
}

TEST(GlyphText, CheckOnlyValuesHaveTheirGlyphs) {
  const std::pair<int, const char*> values[] = {{92, "00;"}, {95, "038"},  {96, "0;0"},  {97, "308"}, {98, "380"},
                                                {99, "023"}, {100, "032"}, {101, "203"}, {102, "302"}};
  for (const auto& [value, glyphs] : values)
    EXPECT_EQ(flf128Barcode::SymbolGlyphs(value), QString::fromLatin1(glyphs)) << value;
}

TEST(GlyphText, EverySymbolIsElevenModulesOfOneToFour) {
  for (int value = 0; value <= 102; ++value) {
    const QString glyphs = flf128Barcode::SymbolGlyphs(value);
    ASSERT_EQ(glyphs.size(), 3) << value;
    int modules = 0;
    for (const QChar g : glyphs) {
      ASSERT_TRUE(g >= u'0' && g <= u'?') << value;
      // One glyph holds two widths of 1 to 4 modules, the remainder and the quotient by 4. For
      // "155" the sums are 3 + 4 + 4 = 11.
      modules += (g.unicode() - u'0') % 4 + 1 + (g.unicode() - u'0') / 4 + 1;
    }
    EXPECT_EQ(modules, 11) << value;
  }
}

TEST(GlyphText, CharactersWithoutGlyphAreLeftOutAndCountNothing) {
  // n encodable characters give 3n + 5 glyphs.
  const flf128Barcode encoder;
  EXPECT_EQ(encoder.GetBarcodeCaption(QStringLiteral("a\tb\u00e9c\u20ac|")), encoder.GetBarcodeCaption("abc"));
  QString printable;
  for (char16_t c = u' '; c <= u'~'; ++c) printable += QChar(c);
  EXPECT_EQ(encoder.GetBarcodeCaption(printable).size(), 3 * 94 + 5);
}

}  // namespace

// Names held as text keep their bytes: every byte string comes back as it
// was, no two byte strings become one text, and no two become one key
// without regard to case unless their text folds alike.

#include "common/name_bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(NameBytes, EveryNameComesBackAsItsBytesAndStaysItself) {
  const struct {
    const char* name;
    QByteArray bytes;
    bool text;          // valid UTF-8 as it stands
    const char* shown;  // as a person reads it
  } cases[] = {
      {"plain", "scan 1.tif", true, "scan 1.tif"},
      {"a byte that starts no sequence", "b\xff.bin", false, "b\\xFF.bin"},
      {"Latin-1 e acute", "\xe9.bin", false, "\\xE9.bin"},
      {"U+FFFD itself", "b\xEF\xBF\xBD.bin", true, "b\xEF\xBF\xBD.bin"},
      {"a surrogate spelt in UTF-8", "\xED\xB3\xBF", false, "\\xED\\xB3\\xBF"},
      {"an overlong slash", "a\xC0\xAF" "b", false, "a\\xC0\\xAF" "b"},
      {"a sequence cut short", "x\xE2\x82", false, "x\\xE2\\x82"},
      {"U+10080, whose low surrogate is DC80", "\xF0\x90\x82\x80", true, "\xF0\x90\x82\x80"},
      {"a line break", "c\nd", true, "c\\x0Ad"},
      {"a backslash, shown apart from an escaped byte", "b\\xFF.bin", true, "b\\\\xFF.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = common::NameFromBytes(c.bytes);
    EXPECT_EQ(common::NameBytes(name), c.bytes);
    EXPECT_EQ(common::IsTextName(name), c.text);
    EXPECT_EQ(common::ShownName(name), QString::fromUtf8(c.shown));
    for (const auto& other : cases) {
      if (other.bytes == c.bytes) continue;
      EXPECT_NE(common::NameFromBytes(other.bytes), name) << other.name;
      EXPECT_NE(common::CaseFoldedName(common::NameFromBytes(other.bytes)), common::CaseFoldedName(name))
          << other.name;
    }
  }
  EXPECT_EQ(common::CaseFoldedName(common::NameFromBytes(QByteArray("SCAN\xff.TIF"))),
            common::NameFromBytes(QByteArray("scan\xff.tif")));
}

}  // namespace

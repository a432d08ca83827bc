#include "common/hidden_names.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/file_move.h"

using namespace common;

namespace {

// Names of `bytes` bytes: ASCII, or mostly two-byte letters.
QString NameOf(qsizetype bytes, bool wide) {
  if (!wide) return QString(bytes - 4, u'n') + ".TIF";
  const qsizetype letters = (bytes - 4) / 2;
  return QString(bytes - 4 - letters * 2, u'n') + QString(letters, QChar(0x00e9)) + ".TIF";
}

}  // namespace

// Every hidden name of any name a file system takes fits in a name; names
// that had room keep the form they always had, so leftovers of that form
// are still known; two long names never share a hidden name.
TEST(HiddenNames, FitBesideAnyNameAndStayTheirsAlone) {
  struct Tags {
    QString lead;
    QString tail;
  };
  const Tags tags[] = {
      {".", ".~mvXXXXXX"},
      {".~", ".kept.0123456789abcdef.TIF"},
      {".~", ".1000.qmsaves"},
      {".", ".0123456789abcdef0123456789abcdef.qmtext"},
  };
  for (const Tags& t : tags) {
    for (const bool wide : {false, true}) {
      for (const qsizetype bytes : {5, 200, 245, 250, 254, 255}) {
        const QString name = NameOf(bytes, wide);
        const QString hidden = HiddenName(t.lead, name, t.tail);
        SCOPED_TRACE(hidden.toStdString());
        EXPECT_LE(hidden.toUtf8().size(), kFileNameMax);
        EXPECT_TRUE(hidden.startsWith(t.lead) && hidden.endsWith(t.tail));
        const QString part = hidden.mid(t.lead.size(), hidden.size() - t.lead.size() - t.tail.size());
        if (t.lead.toUtf8().size() + bytes + t.tail.toUtf8().size() <= kFileNameMax) {
          EXPECT_EQ(part, name);
        }
        EXPECT_TRUE(IsHiddenPartOf(part, name));
        EXPECT_EQ(NameOfHiddenPart(part, {"other.TIF", name}), name);
        EXPECT_EQ(AfterHiddenPart(part + ".MARK", name), QString(".MARK"));
        // Another name of the same start and length is not the same.
        QString other = name;
        other[other.size() - 5] = u'z';
        EXPECT_FALSE(IsHiddenPartOf(part, other));
        EXPECT_NE(HiddenName(t.lead, other, t.tail), hidden);
      }
    }
  }
  // The move's own temporaries are known by their shape, long or not.
  EXPECT_TRUE(IsMoveTemporary(HiddenName(".", NameOf(255, true), ".~mvAbC123")));
  EXPECT_TRUE(IsMoveTemporary(".Smith.TIF.~mvAbC123"));
}

/*
 * Checks how paths are compared and spelt when a folder is held open by a descriptor.
 * CleanSpelling and RestUnder are tried on text alone, so that different spellings of one folder
 * match. HeldPath builds the /proc/self/fd path to open, and SpeltAs turns it back into the job's
 * spelling for messages.
 */
#include "common/held_path.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace common;

TEST(HeldPath, OneSpellingMatchesEveryWayTheJobWritesIt) {
  struct Case {
    const char* path;
    const char* cleaned;
  };
  const Case cases[] = {
      {"/scans/out", "/scans/out"},     {"/scans//out/", "/scans/out"}, {"/scans/./out", "/scans/out"},
      {"/scans/out/.", "/scans/out"},   {"//", "/"},                    {"/./", "/"},
      {"/scans/../out", "/scans/../out"},  // only the walker resolves ".."
      {"/scans/.hidden", "/scans/.hidden"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanSpelling(QString::fromUtf8(c.path)), QString::fromUtf8(c.cleaned)) << c.path;

  EXPECT_EQ(RestUnder("/scans//out/", "/scans/./out/a.tif"), QStringLiteral("/a.tif"));
  // The folder itself gives an empty rest, which is not the same as no rest: /scans/outer only
  // shares its first letters with /scans/out and gives none.
  EXPECT_EQ(RestUnder("/scans/out", "/scans/out/"), QString());
  EXPECT_EQ(RestUnder("/", "/a/b"), QStringLiteral("/a/b"));
  EXPECT_FALSE(RestUnder("/scans/out", "/scans/outer/a.tif"));
  EXPECT_FALSE(RestUnder("", "/scans/out"));
}

// A held path is never taken for the job's spelling, nor the other way
// round, without saying so.
static_assert(!std::is_convertible_v<HeldFile, QString>);
static_assert(!std::is_convertible_v<QString, HeldFile>);
static_assert(!std::is_constructible_v<QString, HeldFile>);

TEST(HeldPath, MessagesGoBackToTheJobsSpelling) {
  EXPECT_EQ(HeldPath(7, "/a.tif").ToOpen(), QStringLiteral("/proc/self/fd/7/a.tif"));
  EXPECT_EQ(HeldPath(7, "").Entry("a.tif").ToOpen(), QStringLiteral("/proc/self/fd/7/a.tif"));
  // Descriptor 7 must not match the start of 71, so the second path stays as it is.
  EXPECT_EQ(SpeltAs("Cannot move /proc/self/fd/7/a.tif to /proc/self/fd/71/b.tif", 7, "/scans/out/"),
            QStringLiteral("Cannot move /scans/out/a.tif to /proc/self/fd/71/b.tif"));
  // With / as the folder the slash must not be doubled: /a.tif, not //a.tif.
  EXPECT_EQ(SpeltAs("/proc/self/fd/7/a.tif", 7, "/"), QStringLiteral("/a.tif"));
  EXPECT_EQ(SpeltAs("in /proc/self/fd/7", 7, "/"), QStringLiteral("in /"));
}

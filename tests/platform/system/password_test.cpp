/*
 * Checks PasswordMatches with both kinds of setting it accepts, plain text compared with regard to
 * letter case and a crypt-style hash, and IsPasswordHash, which tells them apart. The hash comes
 * from the openssl program, so the test needs it on PATH.
 */
#include "platform/system/password.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace platform::system;

namespace {
// A hash made by a tool of the system, as an administrator would make one.
QString OpensslHash(const QString& password) {
  // The fixed salt makes the start of the hash predictable: "$6$", the salt, then "$".
  QProcess p;
  p.start("openssl", {"passwd", "-6", "-salt", "q1u2i3l4", password});
  EXPECT_TRUE(p.waitForFinished(-1));
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
}  // namespace

TEST(Password, PlainAndHashedSettings) {
  EXPECT_TRUE(PasswordMatches("admin", "admin"));
  EXPECT_FALSE(PasswordMatches("admin", "Admin"));
  EXPECT_TRUE(PasswordMatches("", ""));
  EXPECT_FALSE(PasswordMatches("", "x"));

  const QString hash = OpensslHash("s3cret pass");
  ASSERT_TRUE(hash.startsWith("$6$q1u2i3l4$")) << hash.toStdString();
  EXPECT_TRUE(IsPasswordHash(hash));
  EXPECT_TRUE(PasswordMatches(hash, "s3cret pass"));
  EXPECT_FALSE(PasswordMatches(hash, "s3cret"));
  EXPECT_FALSE(PasswordMatches(hash, hash)) << "the hash itself is not the password";
  EXPECT_FALSE(IsPasswordHash("$notahash"));
}

// MD4 and HMAC-MD5 against their RFCs' published values, and random bytes.

#include "platform/crypto/digests.h"

#include <gtest/gtest.h>

namespace {

using platform::crypto::HmacMd5;
using platform::crypto::Md4;
using platform::crypto::RandomBytes;

// One known answer; hex must be in lower case, since the digest is compared with what toHex()
// yields.
struct DigestCase {
  const char* name;
  QByteArray key;  // empty for MD4
  QByteArray data;
  const char* hex;
};

TEST(Digests, MatchTheRfcTestVectors) {
  const DigestCase cases[] = {
      // RFC 1320, appendix A.5
      {"md4 empty", {}, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"md4 abc", {}, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"md4 digits",
       {},
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
      // RFC 2202, test cases 1 and 2
      {"hmac 1", QByteArray(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"hmac 2", "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
  };
  for (const DigestCase& c : cases) {
    // The key alone picks the function, so a case with an empty key goes to Md4 and HMAC with an
    // empty key cannot be expressed in this table.
    const QByteArray digest = c.key.isEmpty() ? Md4(c.data) : HmacMd5(c.key, c.data);
    EXPECT_EQ(digest.toHex(), QByteArray(c.hex)) << c.name;
  }
}

TEST(Digests, RandomBytesHaveTheAskedLengthAndDiffer) {
  EXPECT_TRUE(RandomBytes(0).isEmpty());
  const QByteArray a = RandomBytes(16);
  // Two independent 16-byte draws would match by chance about once in 2^128 tries, so the
  // comparison below does not fail at random.
  const QByteArray b = RandomBytes(16);
  EXPECT_EQ(a.size(), 16);
  EXPECT_NE(a, b);
}

}  // namespace

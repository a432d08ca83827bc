// NTLM messages: the NTLMv2 computation against MS-NLMP's published values
// (section 4.2.4), the negotiate message, and challenges decoded or refused.

#include "ferrywing/protocols/ntlm.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

namespace ntlm = ferrywing::ntlm;

QByteArray Hex(const char* text) {
  return QByteArray::fromHex(text);
}

// MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server", MsvAvEOL.
const QByteArray kTargetInfo =
    Hex("02000c0044006f006d00610069006e00"
        "01000c00530065007200760065007200"
        "00000000");

TEST(Ntlm, V2ComputationGivesThePublishedValues) {
  // The password comes first here, but AuthenticateMessage takes the user first. All of them are
  // strings, so a swap would compile and only give a wrong key.
  const QByteArray key = ntlm::NtowfV2(QStringLiteral("Password"), QStringLiteral("User"), QStringLiteral("Domain"));
  EXPECT_EQ(key.toHex(), "0c868a403bfd7a93a3001ef22ef02e3f");
  // The client challenge and the time are arguments rather than made inside, which is what lets
  // fixed inputs give fixed results.
  const ntlm::V2Responses r = ntlm::ComputeV2(key, Hex("0123456789abcdef"), QByteArray(8, '\xaa'), 0, kTargetInfo);
  // The first 16 bytes are the computed part, and the last 8 are the client challenge, repeated as
  // it was given.
  EXPECT_EQ(r.lmResponse.toHex(), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(r.ntProofStr.toHex(), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(r.sessionBaseKey.toHex(), "8de40ccadbc14a82f15cb0ad0de95ca3");
  // After the 16 bytes of proof come 8 bytes of fixed header, the time at 24, the client challenge
  // at 32, four zeros, the target info at 44 and four zeros more. The authenticate test below
  // reads at the same offsets.
  EXPECT_EQ(r.ntResponse.mid(16), Hex("0101000000000000") + QByteArray(8, '\0') + QByteArray(8, '\xaa') +
                                      QByteArray(4, '\0') + kTargetInfo + QByteArray(4, '\0'));
}

TEST(Ntlm, NegotiateMessageCarriesTheVersionField) {
  const QByteArray message = ntlm::NegotiateMessage();
  // Checked first, since the flags are read straight from offset 12 without a bounds check.
  ASSERT_EQ(message.size(), 40);
  // The length of 12 is needed: the literal holds NUL bytes, and without it the array would end
  // after "NTLMSSP".
  EXPECT_TRUE(message.startsWith(QByteArray("NTLMSSP\0\1\0\0\0", 12)));
  const quint32 flags = qFromLittleEndian<quint32>(message.constData() + 12);
  EXPECT_TRUE(flags & 0x02000000) << "NTLMSSP_NEGOTIATE_VERSION";
  EXPECT_TRUE(flags & 0x00000001) << "NTLMSSP_NEGOTIATE_UNICODE";
  EXPECT_TRUE(flags & 0x00080000) << "extended session security";
}

// 56 is where the target info really starts: 12 + 8 + 4 + 8 + 8 + 8 + 8 bytes stand before it. A
// field added or resized below must change this default as well.
QByteArray ChallengeMessage(const QByteArray& targetInfo, quint32 infoOffset = 56) {
  QByteArray m("NTLMSSP\0\2\0\0\0", 12);
  m += QByteArray(8, '\0');      // target name
  m += Hex("05028a62");          // flags: unicode, target info, ...
  m += Hex("0123456789abcdef");  // server challenge
  m += QByteArray(8, '\0');      // reserved
  char field[8];
  // The field is a length, the same length again as the space allotted, and a 32-bit offset from
  // the start of the message, all little-endian.
  qToLittleEndian<quint16>(quint16(targetInfo.size()), field);
  qToLittleEndian<quint16>(quint16(targetInfo.size()), field + 2);
  qToLittleEndian<quint32>(infoOffset, field + 4);
  m += QByteArray(field, 8);
  m += Hex("0a00000000000f00");  // version
  m += targetInfo;
  return m;
}

TEST(Ntlm, ChallengeIsDecodedWithItsTargetInfoAndTimestamp) {
  // The added pair has id 7 and length 8. Its bytes 00 11 ... 77 are read as a little-endian
  // number, hence 0x7766554433221100 below.
  const QByteArray withTime = Hex("07000800") + Hex("0011223344556677") + kTargetInfo;
  const std::optional<ntlm::Challenge> c = ntlm::DecodeChallenge(ChallengeMessage(withTime));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->serverChallenge.toHex(), "0123456789abcdef");
  EXPECT_EQ(c->targetInfo, withTime);
  ASSERT_TRUE(c->timestamp);
  EXPECT_EQ(*c->timestamp, 0x7766554433221100ULL);
  EXPECT_FALSE(ntlm::DecodeChallenge(ChallengeMessage(kTargetInfo))->timestamp);
}

TEST(Ntlm, MalformedChallengesAreRefused) {
  // The padded rows are 52 bytes long, so that the signature or the type is at fault and not just
  // the size. Offset 60 makes the target info run four bytes past the end, and the last row's pair
  // claims 255 bytes where three follow.
  const struct {
    const char* name;
    QByteArray message;
  } cases[] = {
      {"empty", {}},
      {"short", QByteArray("NTLMSSP\0\2\0\0\0", 12)},
      {"wrong signature", QByteArray("NTLMSSX\0\2\0\0\0", 12) + QByteArray(40, '\0')},
      {"negotiate type", QByteArray("NTLMSSP\0\1\0\0\0", 12) + QByteArray(40, '\0')},
      {"target info past the end", ChallengeMessage(kTargetInfo, 60)},
      {"AV pair past the end", ChallengeMessage(Hex("0200ff00414141"))},
  };
  for (const auto& c : cases) EXPECT_FALSE(ntlm::DecodeChallenge(c.message)) << c.name;
}

TEST(Ntlm, AuthenticateMessageUsesTheServersTimestampAndAnEmptyDomain) {
  const QByteArray info = Hex("07000800") + Hex("0011223344556677") + kTargetInfo;
  const std::optional<ntlm::Challenge> c = ntlm::DecodeChallenge(ChallengeMessage(info));
  ASSERT_TRUE(c);
  const QByteArray m = ntlm::AuthenticateMessage(*c, QStringLiteral("ann"), QStringLiteral("secret"), QString());
  // The lambda below reads the field descriptors at 12, 20, 28 and 36 unchecked, so the fixed part
  // must be there first.
  ASSERT_GE(m.size(), 72);
  EXPECT_TRUE(m.startsWith(QByteArray("NTLMSSP\0\3\0\0\0", 12)));
  const auto field = [&m](int at) {
    const quint16 length = qFromLittleEndian<quint16>(m.constData() + at);
    const quint32 offset = qFromLittleEndian<quint32>(m.constData() + at + 4);
    return m.mid(offset, length);
  };
  EXPECT_EQ(field(12), QByteArray(24, '\0')) << "no LMv2 when the server sent a timestamp";
  const QByteArray nt = field(20);
  EXPECT_EQ(nt.mid(16 + 8, 8), Hex("0011223344556677"));
  EXPECT_TRUE(field(28).isEmpty()) << "domain";
  EXPECT_EQ(field(36), QByteArray("a\0n\0n\0", 6));
  // The NT proof can be checked with the client challenge it carries.
  const QByteArray key = ntlm::NtowfV2(QStringLiteral("secret"), QStringLiteral("ann"), QString());
  // The client challenge is taken from offset 32 of the response, as the caller does not supply
  // one. The server's own time and its target info go in unchanged, so the comparison also shows
  // that the message altered neither.
  const ntlm::V2Responses expected =
      ntlm::ComputeV2(key, c->serverChallenge, nt.mid(32, 8), 0x7766554433221100ULL, info);
  EXPECT_EQ(nt, expected.ntResponse);
}

}  // namespace

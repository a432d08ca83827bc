/*
 * Builds the client's two NTLM messages and decodes the server's challenge between them. The
 * caller sends NegotiateMessage, passes the answer to DecodeChallenge and gives the result to
 * AuthenticateMessage, which derives a key with NtowfV2 and both responses with ComputeV2. Numbers
 * are little-endian on the wire, and variable data follows a fixed header that points at it by
 * length and offset.
 */
#include "ferrywing/protocols/ntlm.h"

#include <QDateTime>
#include <QtEndian>

#include "platform/crypto/digests.h"

namespace ferrywing::ntlm {

namespace {

// The explicit length keeps the closing NUL, which is part of the 8-byte signature.
const QByteArray kSignature("NTLMSSP\0", 8);

enum : quint32 {
  kUnicode = 0x00000001,
  kOem = 0x00000002,
  kRequestTarget = 0x00000004,
  kNtlm = 0x00000200,
  kAlwaysSign = 0x00008000,
  kExtendedSessionSecurity = 0x00080000,
  kTargetInfo = 0x00800000,
  kVersion = 0x02000000,
  k128 = 0x20000000,
  k56 = 0x80000000,
};
constexpr quint32 kNegotiateFlags =
    kUnicode | kOem | kRequestTarget | kNtlm | kAlwaysSign | kExtendedSessionSecurity | kVersion | k128 | k56;
constexpr quint16 kAvEol = 0;
constexpr quint16 kAvTimestamp = 7;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr quint64 kEpochDifference = 11644473600ULL;

// Windows 10.0, NTLM revision 15.
const QByteArray kVersionField("\x0a\x00\x00\x00\x00\x00\x00\x0f", 8);

void Append16(QByteArray& out, quint16 value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}
void Append32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}
void Append64(QByteArray& out, quint64 value) {
  char bytes[8];
  qToLittleEndian(value, bytes);
  out.append(bytes, 8);
}
// Checks no bounds: the caller makes sure that the bytes at `at` exist.
quint16 Read16(const QByteArray& in, qsizetype at) {
  return qFromLittleEndian<quint16>(in.constData() + at);
}
quint32 Read32(const QByteArray& in, qsizetype at) {
  return qFromLittleEndian<quint32>(in.constData() + at);
}

QByteArray Utf16(const QString& text) {
  QByteArray bytes;
  for (const QChar c : text) Append16(bytes, c.unicode());
  return bytes;
}

// A field of the payload: length, room and offset, and the bytes it points at.
std::optional<QByteArray> ReadField(const QByteArray& message, qsizetype at) {
  if (message.size() < at + 8) return std::nullopt;
  const quint16 length = Read16(message, at);
  const quint32 offset = Read32(message, at + 4);
  if (length == 0) return QByteArray();
  // The offset is checked first, so the subtraction cannot go negative: in a 60-byte message
  // offset 48 allows length 12 but not 13.
  if (offset > quint32(message.size()) || length > message.size() - qsizetype(offset)) return std::nullopt;
  return message.mid(offset, length);
}

}  // namespace

QByteArray NegotiateMessage() {
  QByteArray message = kSignature;
  Append32(message, 1);
  Append32(message, kNegotiateFlags);
  // Empty domain and workstation, pointing past the header.
  for (int field = 0; field < 2; ++field) {
    Append16(message, 0);
    Append16(message, 0);
    // Offset 40 is the header's own size: signature 8, type 4, flags 4, two fields of 8 and
    // version 8.
    Append32(message, 40);
  }
  message.append(kVersionField);
  return message;
}

std::optional<Challenge> DecodeChallenge(const QByteArray& message) {
  if (message.size() < 32 || !message.startsWith(kSignature) || Read32(message, 8) != 2) return std::nullopt;
  Challenge challenge;
  challenge.flags = Read32(message, 20);
  challenge.serverChallenge = message.mid(24, 8);
  // The target info field takes bytes 40 to 47; a shorter message leaves targetInfo empty.
  if (message.size() >= 48) {
    const std::optional<QByteArray> info = ReadField(message, 40);
    if (!info) return std::nullopt;
    challenge.targetInfo = *info;
  }
  const QByteArray& info = challenge.targetInfo;
  for (qsizetype at = 0; at + 4 <= info.size();) {
    const quint16 id = Read16(info, at);
    const quint16 length = Read16(info, at + 2);
    if (id == kAvEol) break;
    // The loop condition guarantees the 4-byte pair header, so this compares the value's length
    // with what is left after it.
    if (length > info.size() - at - 4) return std::nullopt;
    if (id == kAvTimestamp && length == 8) challenge.timestamp = qFromLittleEndian<quint64>(info.constData() + at + 4);
    at += 4 + length;
  }
  return challenge;
}

QByteArray NtowfV2(const QString& password, const QString& user, const QString& domain) {
  // Only the user is upper-cased; the domain's case goes into the key as given.
  return platform::crypto::HmacMd5(platform::crypto::Md4(Utf16(password)), Utf16(user.toUpper() + domain));
}

V2Responses ComputeV2(const QByteArray& responseKey, const QByteArray& serverChallenge,
                      const QByteArray& clientChallenge, quint64 timestamp, const QByteArray& targetInfo) {
  // Layout: 8 fixed bytes, timestamp 8, client challenge 8, zeros 4, target info, zeros 4. With
  // 100 bytes of target info the blob has 132 and ntResponse 148.
  QByteArray blob("\x01\x01\x00\x00\x00\x00\x00\x00", 8);
  Append64(blob, timestamp);
  blob.append(clientChallenge);
  Append32(blob, 0);
  blob.append(targetInfo);
  Append32(blob, 0);
  V2Responses r;
  r.ntProofStr = platform::crypto::HmacMd5(responseKey, serverChallenge + blob);
  r.ntResponse = r.ntProofStr + blob;
  r.lmResponse = platform::crypto::HmacMd5(responseKey, serverChallenge + clientChallenge) + clientChallenge;
  r.sessionBaseKey = platform::crypto::HmacMd5(responseKey, r.ntProofStr);
  return r;
}

QByteArray AuthenticateMessage(const Challenge& challenge, const QString& user, const QString& password,
                               const QString& domain) {
  const quint64 timestamp =
      challenge.timestamp.value_or((quint64(QDateTime::currentSecsSinceEpoch()) + kEpochDifference) * 10000000ULL);
  const QByteArray clientChallenge = platform::crypto::RandomBytes(8);
  V2Responses r = ComputeV2(NtowfV2(password, user, domain), challenge.serverChallenge, clientChallenge, timestamp,
                            challenge.targetInfo);
  // Zeros keep the length of a real LMv2 response, 16 + 8 bytes.
  if (challenge.timestamp) r.lmResponse = QByteArray(24, '\0');

  const bool unicode = challenge.flags & kUnicode;
  const auto text = [unicode](const QString& s) { return unicode ? Utf16(s) : s.toLatin1(); };
  // Keeps only flags that the server set and this client offers or handles, drops the text
  // encoding not used, and adds NTLM: with both Unicode and OEM set, only Unicode stays.
  const quint32 flags = (challenge.flags & (kNegotiateFlags | kTargetInfo) & ~(unicode ? kOem : kUnicode)) | kNtlm;
  const QByteArray fields[] = {r.lmResponse, r.ntResponse, text(domain), text(user), QByteArray(), QByteArray()};

  // Signature 8, type 4, six fields of 8, flags 4 and version 8 make 72, so the LM response starts
  // at 72 and its 24 bytes put the NT response at 96.
  constexpr quint32 kHeaderSize = 72;
  QByteArray header = kSignature;
  Append32(header, 3);
  QByteArray payload;
  for (const QByteArray& field : fields) {
    Append16(header, quint16(field.size()));
    Append16(header, quint16(field.size()));
    Append32(header, kHeaderSize + quint32(payload.size()));
    payload.append(field);
  }
  Append32(header, flags);
  header.append(kVersionField);
  return header + payload;
}

}  // namespace ferrywing::ntlm

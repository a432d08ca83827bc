#pragma once
// NTLM sign-on messages (MS-NLMP), built by us over OpenSSL's MD4 and
// HMAC-MD5: the negotiate message, the server's challenge decoded, and the
// authenticate message with NTLMv2 and LMv2 responses. Nothing here keeps
// state between the two legs; the caller keeps the challenge.

#include <QByteArray>
#include <QString>
#include <optional>

namespace ferrywing::ntlm {

// The 40-byte negotiate message, with the version field some servers
// require.
QByteArray NegotiateMessage();

struct Challenge {
  quint32 flags = 0;
  QByteArray serverChallenge;        // 8 bytes
  QByteArray targetInfo;             // the AV pairs as received
  std::optional<quint64> timestamp;  // MsvAvTimestamp, when the server sent one
};
// Nothing when the bytes are not a well-formed challenge message.
std::optional<Challenge> DecodeChallenge(const QByteArray& message);

// NTOWFv2: HMAC-MD5 keyed by MD4 of the UTF-16 password, over the upper-case
// user and the domain in UTF-16.
QByteArray NtowfV2(const QString& password, const QString& user, const QString& domain);

struct V2Responses {
  QByteArray ntProofStr;
  QByteArray ntResponse;  // ntProofStr followed by the client's blob
  QByteArray lmResponse;  // LMv2: 16-byte HMAC followed by the client challenge
  QByteArray sessionBaseKey;
};
// `timestamp` is in 100 ns units since 1601, as in the blob.
V2Responses ComputeV2(const QByteArray& responseKey, const QByteArray& serverChallenge,
                      const QByteArray& clientChallenge, quint64 timestamp, const QByteArray& targetInfo);

// The authenticate message for `challenge`, with a fresh client challenge.
// When the server sent a timestamp it is used and the LM response is
// zeros, as MS-NLMP asks; otherwise the local clock gives the timestamp.
QByteArray AuthenticateMessage(const Challenge& challenge, const QString& user, const QString& password,
                               const QString& domain);

}  // namespace ferrywing::ntlm

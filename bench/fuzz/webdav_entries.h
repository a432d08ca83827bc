#pragma once
// What the WebDAV fuzz targets run on their input, shared with the test that
// replays the seeds and the saved crashes in the normal build:
//   http_response   the bytes as a server's answers, fed whole and in pieces,
//                   with the NTLM challenge and the stored length taken from
//                   each answer, and as a PROPFIND answer's body;
//   ntlm_challenge  the bytes as a challenge message, decoded and answered;
//   base64_decode   the bytes as Base64 text, decoded and encoded again.

#include <QByteArray>
#include <QString>
#include <cstring>

#include "common/qm_error.h"
#include "ferrywing/protocols/base64.h"
#include "ferrywing/protocols/http_response.h"
#include "ferrywing/protocols/ntlm.h"
#include "ferrywing/protocols/stored_length.h"

namespace fuzzing {

inline void HttpResponseEntry(const QByteArray& bytes) {
  const ferrywing::http::RequestOrigin origin{QStringLiteral("http"), QStringLiteral("dav.example"), 80};
  // The bytes as a PROPFIND answer's body too.
  ferrywing::http::LengthFromPropfind(bytes, QStringLiteral("/x/a"), origin);
  for (const qsizetype piece : {bytes.size() + 1, qsizetype(7), qsizetype(1)}) {
    ferrywing::http::ResponseReader reader;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
      reader.Feed(bytes.mid(at, piece));
      while (reader.status() == ferrywing::http::ResponseReader::Status::Complete) {
        ferrywing::http::NtlmChallenge(reader.response());
        ferrywing::http::LengthFromHead(reader.response());
        ferrywing::http::LengthFromPropfind(reader.response().body, QStringLiteral("/x/a"), origin);
        reader.Next();
      }
      if (reader.status() == ferrywing::http::ResponseReader::Status::Failed) break;
    }
    reader.FeedEnd();
  }
}

inline void NtlmChallengeEntry(const QByteArray& bytes) {
  if (const auto challenge = ferrywing::ntlm::DecodeChallenge(bytes)) {
    ferrywing::ntlm::AuthenticateMessage(*challenge, QStringLiteral("user"), QStringLiteral("password"), QString());
  }
}

inline void Base64DecodeEntry(const QByteArray& bytes) {
  const ferrywing::fwBase64 codec;
  try {
    codec.EncodeArr(codec.DecodeArr(QString::fromLatin1(bytes)));
  } catch (const common::QmError&) {
    // Nothing left to decode: the codec's own answer.
  }
}

inline void WebDavEntry(const char* target, const QByteArray& bytes) {
  if (std::strcmp(target, "http_response") == 0) HttpResponseEntry(bytes);
  if (std::strcmp(target, "ntlm_challenge") == 0) NtlmChallengeEntry(bytes);
  if (std::strcmp(target, "base64_decode") == 0) Base64DecodeEntry(bytes);
}

}  // namespace fuzzing

#pragma once
// The digests and random bytes the NTLM sign-on needs. MD4 is a legacy
// algorithm in OpenSSL 3: it is taken from the legacy provider, loaded once.

#include <QByteArray>

namespace platform::crypto {

QByteArray Md4(const QByteArray& data);
QByteArray HmacMd5(const QByteArray& key, const QByteArray& data);
// Bytes from OpenSSL's generator; throws common::QmError when it fails.
QByteArray RandomBytes(int count);

}  // namespace platform::crypto

#include "platform/crypto/digests.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <memory>

#include "common/error_numbers.h"
#include "common/qm_error.h"

namespace platform::crypto {

namespace {

[[noreturn]] void ThrowOpenSslError(const char* what) {
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  throw common::QmError(common::kInternalError, common::DescriptionOf(common::kInternalError), QString(),
                        QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLatin1(text));
}

// The default provider stays available beside the legacy one.
void LoadLegacyProvider() {
  static const bool loaded = [] {
    OSSL_PROVIDER_load(nullptr, "default");
    return OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
  }();
  if (!loaded) ThrowOpenSslError("OpenSSL's legacy provider (MD4) cannot be loaded");
}

}  // namespace

QByteArray Md4(const QByteArray& data) {
  LoadLegacyProvider();
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "MD4", nullptr), &EVP_MD_free);
  if (!md) ThrowOpenSslError("MD4 is not available");
  QByteArray digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
                 md.get(), nullptr) != 1) {
    ThrowOpenSslError("MD4 failed");
  }
  digest.resize(int(length));
  return digest;
}

QByteArray HmacMd5(const QByteArray& key, const QByteArray& data) {
  QByteArray digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (!HMAC(EVP_md5(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
            size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), &length)) {
    ThrowOpenSslError("HMAC-MD5 failed");
  }
  digest.resize(int(length));
  return digest;
}

QByteArray RandomBytes(int count) {
  QByteArray bytes(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
    ThrowOpenSslError("no random bytes");
  }
  return bytes;
}

}  // namespace platform::crypto

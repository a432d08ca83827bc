#include "platform/crypto/digests.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstdlib>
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

OSSL_PROVIDER* defaultProvider = nullptr;
OSSL_PROVIDER* legacyProvider = nullptr;

// A provider loaded and never unloaded keeps what it holds (the legacy
// provider a library context of its own) past OpenSSL's clean-up at exit,
// where a leak checker finds it unreachable.
void UnloadProviders() {
  if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
  if (defaultProvider) OSSL_PROVIDER_unload(defaultProvider);
  legacyProvider = defaultProvider = nullptr;
}

// The default provider stays available beside the legacy one.
void LoadLegacyProvider() {
  static const bool loaded = [] {
    defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    // Registered after OpenSSL's own clean-up (the loads set that up), so
    // it runs before it.
    std::atexit(UnloadProviders);
    return legacyProvider != nullptr;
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

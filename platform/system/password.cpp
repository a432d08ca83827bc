/*
 * Compares a given password with a stored value, directly or, when the value looks like a crypt
 * hash, by hashing the given one.
 */
#include "platform/system/password.h"

#include <crypt.h>

#include <QRegularExpression>
#include <cstring>

namespace platform::system {

bool IsPasswordHash(const QString& stored) {
  // $id$[params$]salt$hash with an id crypt(3) knows.
  static const QRegularExpression hash(QStringLiteral(R"(^\$(1|2[abxy]|5|6|7|y|gy|sha1|md5)\$[^$]*\$.+)"));
  return hash.match(stored).hasMatch();
}

bool PasswordMatches(const QString& stored, const QString& given) {
  if (!IsPasswordHash(stored)) return stored == given;
  crypt_data data{};
  const QByteArray setting = stored.toUtf8();
  // The stored hash doubles as the setting: crypt_r takes method, parameters and salt from its
  // front, so the right password reproduces the whole string.
  const char* hashed = crypt_r(given.toUtf8().constData(), setting.constData(), &data);
  // A failing crypt_r returns null or a string that starts with '*'; both count as no match.
  return hashed && hashed[0] != '*' && std::strcmp(hashed, setting.constData()) == 0;
}

}  // namespace platform::system

#pragma once

#include <QString>

namespace platform::system {

// Whether `given` is the password a setting holds. The setting may hold the
// password itself or a crypt(3) hash of it ("$6$...", "$y$...", as made by
// `openssl passwd -6` or `mkpasswd`); an empty setting matches only an empty
// password.
bool PasswordMatches(const QString& stored, const QString& given);

// Whether a setting's value is a crypt(3) hash rather than a password.
bool IsPasswordHash(const QString& stored);

}  // namespace platform::system

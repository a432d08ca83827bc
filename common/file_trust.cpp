/*
 * Judges a file by a status the caller has already read, and words the refusal. The own-file test
 * builds on the shared-file test and adds the owner. Each refusal runs its test first and returns
 * an empty string on a pass.
 */
#include "common/file_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/file_identity.h"

namespace common {
namespace {

QString LeftAlone(const QString& path, const struct stat& info, const QString& what) {
  return QStringLiteral("%1 is %2 (owner %3); it is left alone").arg(path, what, AccountName(info.st_uid));
}

}  // namespace

QString KindOfEntry(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return QStringLiteral("a symbolic link");
  if (!S_ISREG(info.st_mode)) return QStringLiteral("not a regular file");
  return info.st_nlink > 1 ? QStringLiteral("a regular file with %1 links").arg(quint64(info.st_nlink))
                           : QStringLiteral("a regular file");
}

bool IsSharedFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool IsOwnFile(const struct stat& info) {
  return IsSharedFile(info) && info.st_uid == ::geteuid();
}

QString WhyNotSharedFile(const QString& path, const struct stat& info) {
  if (IsSharedFile(info)) return {};
  return LeftAlone(path, info, KindOfEntry(info));
}

QString WhyNotOwnFile(const QString& path, const struct stat& info) {
  if (IsOwnFile(info)) return {};
  // The shared-file test passed, so only the owner can have failed the own-file test; kind and
  // link count would explain nothing here.
  if (IsSharedFile(info))
    return QStringLiteral("%1 belongs to another account (%2), not to this program; it is left alone")
        .arg(path, AccountName(info.st_uid));
  return WhyNotSharedFile(path, info);
}

}  // namespace common

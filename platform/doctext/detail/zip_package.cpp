#include "platform/doctext/detail/zip_package.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <QFile>

#include "common/text_file.h"

namespace platform::doctext::detail {
namespace {

// A document part that inflates beyond this is taken for a damaged or
// hostile package rather than read into memory.
constexpr zip_uint64_t kMaxPartBytes = 64 * 1024 * 1024;

}  // namespace

ZipPackage::~ZipPackage() {
  if (archive_) zip_discard(archive_);
}

bool ZipPackage::Open(const QString& path) {
  // libzip is given the descriptor opened the one way in, never the name.
  const int fd = common::OpenInSharedFolder(path, O_RDONLY);
  if (fd < 0) return false;
  int error = 0;
  archive_ = zip_fdopen(fd, ZIP_RDONLY, &error);
  if (!archive_) ::close(fd);  // kept only by an archive that opened
  return archive_ != nullptr;
}

bool ZipPackage::Has(const QString& name) const {
  return archive_ && zip_name_locate(archive_, name.toUtf8().constData(), 0) >= 0;
}

std::optional<QByteArray> ZipPackage::Read(const QString& name) const {
  if (!archive_) return std::nullopt;
  const QByteArray utf8 = name.toUtf8();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive_, utf8.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxPartBytes)
    return std::nullopt;
  zip_file_t* file = zip_fopen(archive_, utf8.constData(), 0);
  if (!file) return std::nullopt;
  QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
  const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
  zip_fclose(file);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return std::nullopt;
  return bytes;
}

}  // namespace platform::doctext::detail

#pragma once
// Read access to the parts of a zip package (OOXML, OpenDocument).

#include <QByteArray>
#include <QString>
#include <optional>

struct zip;

namespace platform::doctext::detail {

class ZipPackage {
 public:
  ZipPackage() = default;
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  bool Open(const QString& path);
  bool Has(const QString& name) const;
  // The part's bytes; empty when it is missing, unreadable or unreasonably large.
  std::optional<QByteArray> Read(const QString& name) const;

 private:
  zip* archive_ = nullptr;
};

}  // namespace platform::doctext::detail

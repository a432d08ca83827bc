#pragma once
// The WebDAV transfer component (type 3): the twin of the FTP transfer, with
// no port (it follows Options.bUseSSL).

#include "ferrywing/engine/destination_dirs.h"

namespace ferrywing {

class fwWebDAVTransfer : public DirectoryTransfer<WebDavEditor> {
 public:
  using DirectoryTransfer::DirectoryTransfer;

  QString remoteHost;
  QString userName;
  QString password;  // kept and saved in clear: the project file is owner-only
  fwWebDAVOptions Options;

  void UpdateValues() override;
  void RetrieveValues() override;
  qint16 GetType() const override { return kWebDavComponent; }
  ComponentOptions& GetOptions() override { return Options; }
  bool writeSave(LineWriter& txtStream) override;
  bool readLoad(LineReader& txtStream) override;
  // "/WEBDAV:" user ":" password "@" host, then "/dir:" groups and whole
  // "/ssl" arguments in any order; without "/ssl" plain HTTP.
  bool readCmd(const QStringList& commandLine, qint16& i) override;
};

}  // namespace ferrywing

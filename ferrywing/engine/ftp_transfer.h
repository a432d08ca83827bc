#pragma once
// The FTP transfer component (type 2): a server with its log-in and the
// remote directories, each with the file sets sent into it. It holds data
// only; the run drives the FTP client with it.

#include "ferrywing/engine/destination_dirs.h"

namespace ferrywing {

class fwFTPTransfer : public DirectoryTransfer<FtpEditor> {
 public:
  using DirectoryTransfer::DirectoryTransfer;

  QString ftpHost;
  QString portNumber = QStringLiteral("21");
  QString userName;
  QString password;  // kept and saved in clear: the project file is owner-only
  fwFTPOptions Options;

  void UpdateValues() override;
  void RetrieveValues() override;
  qint16 GetType() const override { return kFtpComponent; }
  ComponentOptions& GetOptions() override { return Options; }
  bool writeSave(LineWriter& txtStream) override;
  bool readLoad(LineReader& txtStream) override;
  // "/FTP:" user ":" password "@" host ":" port, then "/dir:" groups.
  bool readCmd(const QStringList& commandLine, qint16& i) override;
};

// Cuts "user:password@host..." at the first ":" and the first "@" after it;
// throws 5 when either is missing.
struct LoginParts {
  QString user;
  QString password;
  QString host;
};
LoginParts SplitLogin(const QString& text);

}  // namespace ferrywing

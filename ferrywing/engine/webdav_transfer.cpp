/*
 * Moves a WebDAV target's login, options and directory data between this object, its form, a
 * line-based save and the command line. Loading and command-line parsing both fill the object
 * first, then refresh the form, if there is one.
 */
#include "ferrywing/engine/webdav_transfer.h"

#include "ferrywing/engine/ftp_transfer.h"

namespace ferrywing {

void fwWebDAVTransfer::UpdateValues() {
  if (!form()) return;
  remoteHost = form()->txtRemoteHost;
  password = form()->txtPassword;
  userName = form()->txtUserName;
  UpdateFrom(*form());
}

void fwWebDAVTransfer::RetrieveValues() {
  if (!form()) return;
  form()->txtRemoteHost = remoteHost;
  form()->txtPassword = password;
  form()->txtUserName = userName;
  RetrieveTo(*form());
}

bool fwWebDAVTransfer::writeSave(LineWriter& txtStream) {
  Options.WriteOptions(txtStream);
  txtStream << remoteHost << userName << password;
  WriteBlock(txtStream);
  return true;
}

bool fwWebDAVTransfer::readLoad(LineReader& txtStream) {
  Options.ReadOptions(txtStream);
  // The lines carry no labels, so this order must match writeSave: host, user, password.
  remoteHost = txtStream.ReadLine();
  userName = txtStream.ReadLine();
  password = txtStream.ReadLine();
  ReadBlock(txtStream);
  RetrieveValues();
  return true;
}

bool fwWebDAVTransfer::readCmd(const QStringList& commandLine, qint16& i) {
  // Skips the 8 characters of "/WEBDAV:".
  const LoginParts login = SplitLogin(commandLine[i].mid(8));
  userName = login.user;
  password = PasswordOrEnvironment(login.password);
  remoteHost = login.host;
  // Stays false unless the groups set it, so an earlier SSL choice is overwritten.
  bool ssl = false;
  ReadCmdGroups(commandLine, i, &ssl);
  Options.bUseSSL = ssl;
  RetrieveValues();
  return true;
}

}  // namespace ferrywing

/*
 * Carries the settings of an FTP destination between the object's fields, its editor form, the
 * saved project text and a command line switch. Loading and switch parsing fill the fields first
 * and then push them to the form; without a form that push does nothing.
 */
#include "ferrywing/engine/ftp_transfer.h"

namespace ferrywing {
namespace {

[[noreturn]] void ThrowBadSwitch() {
  throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument));
}

}  // namespace

LoginParts SplitLogin(const QString& text) {
  const qsizetype colon = text.indexOf(':');
  if (colon < 0) ThrowBadSwitch();
  // The search starts past the colon, so a password may hold ":" but not "@": "ann:p:w@host:21" is
  // cut at 3 and 7 into "ann", "p:w" and "host:21".
  const qsizetype at = text.indexOf('@', colon + 1);
  if (at < 0) ThrowBadSwitch();
  return LoginParts{text.left(colon), text.mid(colon + 1, at - colon - 1), text.mid(at + 1)};
}

void fwFTPTransfer::UpdateValues() {
  if (!form()) return;
  ftpHost = form()->txtFtpHost;
  userName = form()->txtUserName;
  password = form()->txtPassword;
  portNumber = form()->txtPortNumber;
  UpdateFrom(*form());
}

void fwFTPTransfer::RetrieveValues() {
  if (!form()) return;
  form()->txtFtpHost = ftpHost;
  form()->txtUserName = userName;
  form()->txtPassword = password;
  form()->txtPortNumber = portNumber;
  RetrieveTo(*form());
}

bool fwFTPTransfer::writeSave(LineWriter& txtStream) {
  Options.WriteOptions(txtStream);
  // readLoad takes these back by position, so a change of order must be made in both.
  txtStream << ftpHost << userName << password << portNumber;
  WriteBlock(txtStream);
  return true;
}

bool fwFTPTransfer::readLoad(LineReader& txtStream) {
  Options.ReadOptions(txtStream);
  ftpHost = txtStream.ReadLine();
  userName = txtStream.ReadLine();
  password = txtStream.ReadLine();
  portNumber = txtStream.ReadLine();
  ReadBlock(txtStream);
  RetrieveValues();
  return true;
}

bool fwFTPTransfer::readCmd(const QStringList& commandLine, qint16& i) {
  const LoginParts login = SplitLogin(commandLine[i].mid(5));
  const qsizetype colon = login.host.indexOf(':');
  // Checked before any field is set, so a switch without a port leaves the transfer unchanged.
  if (colon < 0) ThrowBadSwitch();
  userName = login.user;
  password = PasswordOrEnvironment(login.password);
  ftpHost = login.host.left(colon);
  portNumber = login.host.mid(colon + 1);
  ReadCmdGroups(commandLine, i, nullptr);
  RetrieveValues();
  return true;
}

}  // namespace ferrywing

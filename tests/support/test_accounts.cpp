/*
 * Makes throwaway system accounts, groups and folders, and runs code as those accounts, so tests
 * can check what one user may do to another's files. TestAccounts::Get builds the three accounts
 * once per process; the other classes add a special group, account or group entry in their
 * constructor and take it back in their destructor. Names end in the process number, which keeps
 * test processes running at once apart. Code under another account runs in a forked child, because
 * giving up root cannot be undone, and it reports back by exit status or through a pipe.
 */
#include "tests/support/test_accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>

namespace testing_support {

namespace {

// useradd and groupadd of several test processes at once meet on the lock of
// /etc/passwd; the loser gives up at once, so each call is tried again.
bool RunAdminTool(const QStringList& command) {
  // 120 tries with 250 ms between them allow about 30 seconds of waiting, besides the time the
  // tool itself takes.
  for (int attempt = 0; attempt < 120; ++attempt) {
    QProcess tool;
    // Error text comes on stderr; merging the channels puts it into `said`, which decides below
    // whether to try again.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(command.first(), command.mid(1));
    // A tool that cannot start, or runs for more than a minute, ends the tries without a failure
    // added here; the caller sees only false.
    if (!tool.waitForFinished(60000)) return false;
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) return true;
    const QByteArray said = tool.readAll();
    // Only a busy lock is worth another try. Any other complaint would come back the same, so it
    // is reported at once.
    if (!said.contains("lock") && !said.contains("try again")) {
      ADD_FAILURE() << command.join(' ').toStdString() << ": " << said.toStdString();
      return false;
    }
    QThread::msleep(250);
  }
  ADD_FAILURE() << command.join(' ').toStdString() << ": the account files stayed locked";
  return false;
}

bool AccountOf(const QString& name, Account& account) {
  const struct passwd* entry = ::getpwnam(QFile::encodeName(name).constData());
  if (entry == nullptr) return false;
  account.name = name;
  account.uid = entry->pw_uid;
  account.gid = entry->pw_gid;
  int count = 32;
  std::vector<gid_t> groups(count);
  // When the array is too small, getgrouplist returns -1 and sets count to the number needed: with
  // 40 groups the first call fails, count becomes 40, and the second call fills the larger array.
  if (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
    groups.resize(count);
    ::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count);
  }
  // Cuts the unused places off, so an account in 2 groups keeps 2 entries and not 32. Leftover
  // zeros would be group 0, which is root's, once BecomeAccount sets the list.
  groups.resize(count);
  account.groups = groups;
  return true;
}

// An empty result means the setting could not be read; the callers turn it into "unreadable" in
// their message.
QString Sysctl(const char* file) {
  QFile setting(QString::fromLatin1("/proc/sys/fs/") + QString::fromLatin1(file));
  if (!setting.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLatin1(setting.readAll()).trimmed();
}

}  // namespace

// Makes the accounts and removes them when the process that made them ends
// (a forked child that exits normally must not take them with it).
struct TestAccountsMaker {
  TestAccounts accounts;
  pid_t maker = ::getpid();
  // Hold only what was really added, so the destructor also clears up after a constructor that
  // returned half-way.
  QStringList users, groups;
  bool made = false;

  TestAccountsMaker() {
    const QString pid = QString::number(::getpid());
    const QString shared = QStringLiteral("qmsh") + pid;
    const QString names[] = {QStringLiteral("qmop") + pid, QStringLiteral("qmco") + pid,
                             QStringLiteral("qmst") + pid};
    // Accounts of an earlier process with this number that was killed.
    for (const QString& name : names)
      if (::getpwnam(QFile::encodeName(name).constData()) != nullptr) RunAdminTool({"userdel", name});
    if (::getgrnam(QFile::encodeName(shared).constData()) != nullptr) RunAdminTool({"groupdel", shared});

    if (!RunAdminTool({"groupadd", shared})) return;
    groups << shared;
    // The first two accounts join the shared group and the third stays outside it. With -U each
    // also gets a group of its own as its primary group.
    for (int i = 0; i < 3; ++i) {
      QStringList add{"useradd", "-M", "-d", "/nonexistent", "-U", "-s", "/usr/sbin/nologin"};
      if (i < 2) add << "-G" << shared;
      add << names[i];
      if (!RunAdminTool(add)) return;
      users << names[i];
    }
    const struct group* entry = ::getgrnam(QFile::encodeName(shared).constData());
    made = entry != nullptr && AccountOf(names[0], accounts.operator_) &&
           AccountOf(names[1], accounts.colleague_) && AccountOf(names[2], accounts.stranger_);
    if (!made) {
      ADD_FAILURE() << "the test accounts were added but cannot be looked up";
      return;
    }
    accounts.shared_ = entry->gr_gid;
    accounts.sharedName_ = shared;
  }

  ~TestAccountsMaker() {
    // A forked child has a copy of this object but another process number, so it leaves the
    // accounts to its parent.
    if (::getpid() != maker) return;
    for (const QString& name : users) RunAdminTool({"userdel", name});
    for (const QString& name : groups) RunAdminTool({"groupdel", name});
  }
};

// Gives the reason the accounts cannot be made, or an empty string when nothing stands in the way.
QString TestAccounts::Unavailable() {
  if (::geteuid() != 0) return QStringLiteral("needs root to make the test accounts");
  for (const char* program : {"useradd", "userdel", "groupadd", "groupdel"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty() &&
        QStandardPaths::findExecutable(QString::fromLatin1(program), {"/usr/sbin", "/sbin"}).isEmpty())
      return QString::fromLatin1(program) + QStringLiteral(" is not installed");
  return {};
}

const TestAccounts& TestAccounts::Get() {
  // Built on the first call and destroyed at normal process exit. After a failed build it is not
  // tried again; each later call adds a failure and returns the incomplete accounts.
  static TestAccountsMaker maker;
  if (!maker.made) ADD_FAILURE() << "the test accounts could not be made";
  return maker.accounts;
}

bool BecomeAccount(const Account& account) {
  // The order matters: setgroups and setgid need root's rights, which setuid gives up for good.
  // With setuid first, the process would keep root's groups. Call this only in a process that can
  // stay that account.
  return ::setgroups(account.groups.size(), account.groups.data()) == 0 && ::setgid(account.gid) == 0 &&
         ::setuid(account.uid) == 0 && ::geteuid() == account.uid;
}

// Returns the low 8 bits of the body's result, so 256 would arrive as 0. 125 stands for a failed
// fork or change of account, and a body returning 125 itself looks the same.
int RunAsAccount(const Account& account, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return 125;
  if (child == 0) {
    // _exit skips static destructors and exit handlers, which belong to the parent. The body must
    // therefore flush whatever it writes through buffers.
    if (!BecomeAccount(account)) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: a child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 125;
}

// Gives the body's lines as the child sent them. A last line "status N" is added when the child
// did not end with 0, so a test that compares lists sees the failure too.
QStringList LinesAsAccount(const Account& account, const std::function<QStringList()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return {QStringLiteral("status 125")};
  const int status = RunAsAccount(account, [&] {
    ::close(ends[0]);
    const QByteArray said = body().join(QLatin1Char('\n')).toUtf8();
    qsizetype at = 0;
    while (at < said.size()) {
      // write may take only part of the bytes, so `at` moves on by what was taken until none are
      // left.
      const ssize_t written = ::write(ends[1], said.constData() + at, size_t(said.size() - at));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return 124;
      at += written;
    }
    ::close(ends[1]);
    return 0;
  });
  ::close(ends[1]);
  QByteArray said;
  char buffer[4096];
  for (;;) {
    // The parent has closed its own write end, so read returns 0 once the child's bytes are used
    // up; with that end still open it would wait forever.
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    said.append(buffer, got);
  }
  ::close(ends[0]);
  // Splitting an empty string would give one empty line, so no output is handled apart and gives
  // an empty list.
  QStringList lines = said.isEmpty() ? QStringList() : QString::fromUtf8(said).split(QLatin1Char('\n'));
  if (status != 0) lines << QStringLiteral("status %1").arg(status);
  return lines;
}

// chmod sets the exact mode, which the umask may have narrowed in mkpath. A failed ASSERT leaves
// only this function, and the caller carries on.
void GiveFolder(const QString& folder, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray name = QFile::encodeName(folder);
  ASSERT_EQ(::chown(name.constData(), owner, group), 0);
  ASSERT_EQ(::chmod(name.constData(), mode), 0);
}

// `link` is built from `shared`, so the class must declare `shared` before it: members are
// initialised in the order of declaration.
LinkedFolder::LinkedFolder(const ReachableFolder& base, const QString& name, mode_t sharedMode, Owner linkOwner,
                           Owner sharedOwner)
    : shared(base.file(QStringLiteral("shared"))),
      link(shared + u'/' + name),
      mine(base.file(QStringLiteral("mine"))),
      theirs(base.file(QStringLiteral("theirs"))) {
  const TestAccounts& accounts = TestAccounts::Get();
  // Any owner other than Colleague and Operator means root, uid 0.
  const auto uidOf = [&](Owner owner) {
    return owner == Owner::Colleague  ? accounts.colleague().uid
           : owner == Owner::Operator ? accounts.operatorAccount().uid
                                      : uid_t(0);
  };
  GiveFolder(shared, uidOf(sharedOwner),
             sharedOwner == Owner::Colleague ? accounts.colleague().gid : accounts.sharedGroup(), sharedMode);
  // The leading 2 is the set-group-ID bit: what is created inside takes the folder's shared group,
  // not the creator's primary one.
  GiveFolder(mine, accounts.operatorAccount().uid, accounts.sharedGroup(), 02775);
  GiveFolder(theirs, accounts.colleague().uid, accounts.colleague().gid, 0777);
  EXPECT_TRUE(QFile::link(mine, link));
  // lchown changes the link itself; chown would follow it and change the owner of `mine`.
  EXPECT_EQ(::lchown(QFile::encodeName(link).constData(), uidOf(linkOwner), accounts.colleague().gid), 0);
}
bool LinkedFolder::PointElsewhere() const {
  return PointAt(theirs);
}

bool LinkedFolder::PointAt(const QString& target) const {
  // The new link is made beside the old one and renamed over it, so the name never goes missing in
  // between. A ".next" left in place makes QFile::link fail, and the result is false.
  const QString next = link + QStringLiteral(".next");
  if (!QFile::link(target, next)) return false;
  // Root stands in for the link's owner: the new link is the owner's too.
  struct stat old {};
  if (::geteuid() == 0 && (::lstat(QFile::encodeName(link).constData(), &old) != 0 ||
                           ::lchown(QFile::encodeName(next).constData(), old.st_uid, old.st_gid) != 0))
    return false;
  return ::rename(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()) == 0;
}

QString NeedsProtectedHardlinks() {
  const QString value = Sysctl("protected_hardlinks");
  if (value == QLatin1String("1")) return {};
  return QStringLiteral("fs.protected_hardlinks is %1 here; this row needs 1")
      .arg(value.isEmpty() ? QStringLiteral("unreadable") : value);
}

// An empty result means the row can run; otherwise the text says why not.
QString NeedsProtectedRegular(int atLeast) {
  const QString value = Sysctl("protected_regular");
  bool number = false;
  // toInt runs first and sets `number`. An unreadable setting converts to 0, and the check of
  // `number` keeps that from meeting an atLeast of 0.
  if (value.toInt(&number) >= atLeast && number) return {};
  return QStringLiteral("fs.protected_regular is %1 here; this row needs at least %2")
      .arg(value.isEmpty() ? QStringLiteral("unreadable") : value, QString::number(atLeast));
}

// Tries a real open as the account, which tests each folder on the way as well as the file's own
// mode. An empty result means it can be opened for reading.
QString UnreachableBy(const Account& account, const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return QStringLiteral("no pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
  const int status = RunAsAccount(account, [&] {
    ::close(pipeEnds[0]);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    // Kept at once, because a later call could change errno; 0 tells the parent that the open
    // worked.
    const int error = fd < 0 ? errno : 0;
    (void)!::write(pipeEnds[1], &error, sizeof error);
    return 0;
  });
  ::close(pipeEnds[1]);
  int error = 0;
  // If the child could not become the account, it wrote nothing; the read then falls short and the
  // answer is "could not be checked", not "reachable".
  const bool told = ::read(pipeEnds[0], &error, sizeof error) == sizeof error;
  ::close(pipeEnds[0]);
  if (status != 0 || !told) return QStringLiteral("%1 could not be checked as %2").arg(path, account.name);
  if (error == 0) return {};
  return QStringLiteral("%1 cannot reach %2 (%3): the checkout or the temporary folder lies in a private folder")
      .arg(account.name, path, QString::fromLocal8Bit(std::strerror(error)));
}

ReachableFolder::ReachableFolder() {
  QByteArray name("/tmp/qmshared-XXXXXX");
  // mkdtemp fills in the X's in place and makes the folder with mode 0700, so 0755 is needed to
  // let other accounts in.
  if (::mkdtemp(name.data()) == nullptr || ::chmod(name.constData(), 0755) != 0) {
    ADD_FAILURE() << "cannot make a folder under /tmp: " << std::strerror(errno);
    return;
  }
  path_ = QFile::decodeName(name);
}

ReachableFolder::~ReachableFolder() {
  // path_ is empty when the constructor failed, and QDir("") means the current folder, which would
  // otherwise be deleted.
  if (!path_.isEmpty()) QDir(path_).removeRecursively();
}

QString ProgramReachableBy(const Account& account, const QString& program, const ReachableFolder& copies) {
  if (UnreachableBy(account, program).isEmpty()) return program;
  const QFileInfo info(program);
  // The program's whole folder is copied, so files beside it come along: ".../build/bin/tool"
  // becomes "bin/tool" under `copies`. A second program from that folder finds the copy and reuses
  // it.
  const QString folder = copies.file(info.dir().dirName());
  if (!QFileInfo(folder).isDir()) {
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), info.absolutePath(), folder});
    if (!copy.waitForFinished(-1) || copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
      ADD_FAILURE() << "cannot copy " << info.absolutePath().toStdString() << " to " << folder.toStdString() << ": "
                    << copy.readAllStandardError().toStdString();
      return {};
    }
  }
  const QString copied = folder + u'/' + info.fileName();
  // cp -a keeps the modes, so a file closed to the account is still closed in the copy and has to
  // be checked again.
  if (const QString why = UnreachableBy(account, copied); !why.isEmpty()) {
    ADD_FAILURE() << why.toStdString();
    return {};
  }
  return copied;
}

DuplicateGroup::DuplicateGroup(const QString& member) {
  const QString pid = QString::number(::getpid());
  first_ = QStringLiteral("qmsolo") + pid;
  second_ = QStringLiteral("qmdup") + pid;
  // Entries of an earlier process with this number that was killed.
  if (::getgrnam(QFile::encodeName(second_).constData()) != nullptr) RunAdminTool({"groupdel", second_});
  if (::getgrnam(QFile::encodeName(first_).constData()) != nullptr) RunAdminTool({"groupdel", first_});
  if (!RunAdminTool({"groupadd", first_})) return;
  const struct group* made = ::getgrnam(QFile::encodeName(first_).constData());
  if (made == nullptr) return;
  // The destructor takes a gid_ other than -1 as the sign that the first group exists, even if
  // adding the second one fails.
  gid_ = made->gr_gid;
  // -o allows a group number already in use: if first_ got 1005, second_ is 1005 too. -U lists the
  // member in second_ only.
  made_ = RunAdminTool({"groupadd", "-o", "-g", QString::number(gid_), "-U", member, second_});
}

DuplicateGroup::~DuplicateGroup() {
  if (made_) RunAdminTool({"groupdel", second_});
  if (gid_ != gid_t(-1)) RunAdminTool({"groupdel", first_});
}

PrimaryGroupAccount::PrimaryGroupAccount(const QString& group) {
  const QString name = QStringLiteral("qmpg") + QString::number(::getpid());
  // An account of an earlier process with this number that was killed.
  if (::getpwnam(QFile::encodeName(name).constData()) != nullptr) RunAdminTool({"userdel", name});
  // -N makes no group of the account's own and -g makes `group` its primary one, so it belongs
  // through its passwd entry and not through the group's member list.
  if (!RunAdminTool({"useradd", "-M", "-d", "/nonexistent", "-N", "-g", group, "-s", "/usr/sbin/nologin", name}))
    return;
  made_ = AccountOf(name, account_);
  // The destructor removes the account only when made_ is true, so one that cannot be looked up is
  // removed here.
  if (!made_) RunAdminTool({"userdel", name});
}

PrimaryGroupAccount::~PrimaryGroupAccount() {
  if (made_) RunAdminTool({"userdel", account_.name});
}

namespace {

// /etc/group with `change` made to the line of `group`, written beside it
// and renamed over it under the lock the account tools take. False when
// the lock, the group or the write failed.
bool ChangeGroupLine(const QString& group, const std::function<void(QList<QByteArray>& members)>& change) {
  if (::lckpwdf() != 0) return false;
  bool done = false;
  QFile file(QStringLiteral("/etc/group"));
  if (file.open(QIODevice::ReadOnly)) {
    // A final newline leaves an empty last piece, and joining the lines again puts that newline
    // back.
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // The colon makes the whole name count, so "qmsh1" does not match the line of "qmsh12".
    const QByteArray prefix = QFile::encodeName(group) + ':';
    for (QByteArray& line : lines) {
      if (!line.startsWith(prefix)) continue;
      QList<QByteArray> fields = line.split(':');
      if (fields.size() != 4) break;
      // An empty field would split into one empty name, and adding a member would then write
      // ",name".
      QList<QByteArray> members = fields[3].isEmpty() ? QList<QByteArray>() : fields[3].split(',');
      change(members);
      fields[3] = members.join(',');
      line = fields.join(':');
      done = true;
    }
    // Being in the same folder, the new file can replace /etc/group by a rename, so readers see
    // the old or the new content, never a half-written one.
    const QByteArray next = "/etc/group.qmtest";
    QFile out(QString::fromLatin1(next));
    // Each step runs only if those before it worked, and the data is synced to disk before the
    // rename puts it in place.
    done = done && out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(lines.join('\n')) >= 0 &&
           out.flush() && ::fchmod(out.handle(), 0644) == 0 && ::fsync(out.handle()) == 0;
    out.close();
    done = done && ::rename(next.constData(), "/etc/group") == 0;
    if (!done) ::unlink(next.constData());
  }
  ::ulckpwdf();
  return done;
}

}  // namespace

UnknownListedName::UnknownListedName(const QString& group)
    : group_(group), name_(QStringLiteral("qmgone") + QString::number(::getpid())) {
  if (::getpwnam(QFile::encodeName(name_).constData()) != nullptr) {
    ADD_FAILURE() << name_.toStdString() << " is an account";
    return;
  }
  const QByteArray name = QFile::encodeName(name_);
  // Adds the name once: members "a,b" become "a,b,qmgone7" in process 7, and a list that already
  // has it stays as it is.
  made_ = ChangeGroupLine(group_, [&](QList<QByteArray>& members) {
    if (!members.contains(name)) members << name;
  });
  if (!made_) ADD_FAILURE() << "cannot list " << name_.toStdString() << " in group " << group_.toStdString();
}

UnknownListedName::~UnknownListedName() {
  if (!made_) return;
  const QByteArray name = QFile::encodeName(name_);
  // Reads the file again and takes out only this name, so changes made to the group meanwhile
  // stay.
  ChangeGroupLine(group_, [&](QList<QByteArray>& members) { members.removeAll(name); });
}

}  // namespace testing_support

// The installed suite as an ordinary user meets it: installed into a prefix
// the user may not write (owned by root when the test runs as root, as CI
// does, and used by a throw-away user made for the test; made read-only
// otherwise), or into the user's own ~/.local, the user makes a new job with
// the defaults, runs it on pages in their home, schedules it and opens Help
// on a machine without a PDF viewer (quillmark_user_steps, run as that
// user); the job's folders are the user's data folder's either way, never
// the program folder's. Then the owner uninstalls with the README's command:
// no file of the suite is left, and a folder of the program folder that
// still holds a file (one an older version put there) is kept and named.
//
// at and crontab are stand-ins on the user's PATH that record what they are
// given, so no real queue or crontab is touched; xdg-open is the machine's
// own, with no viewer to find.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/support/imaging_tools.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadAll;
using testing_support::RunTool;
using testing_support::ToolResult;

void OpenToAll(const QString& path) {
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Files and links under the folder (folders themselves are no files).
QStringList FilesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

// What quillmark_user_steps said, by key, in order.
QMap<QString, QStringList> Said(const QString& out) {
  QMap<QString, QStringList> said;
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
    const qsizetype equals = line.indexOf('=');
    if (equals > 0) said[line.left(equals)] << QString(line.mid(equals + 1)).replace("\\n", "\n");
  }
  return said;
}

struct Prefix {
  const char* name;
  // The user's own ~/.local rather than a prefix the user may not write.
  bool usersOwn;
};

class InstalledForAUser : public ::testing::TestWithParam<Prefix> {
 protected:
  void SetUp() override {
    // The user must reach everything of the test's below this folder.
    ASSERT_TRUE(root_.isValid());
    OpenToAll(root_.path());
    home_ = root_.filePath("home");
    prefix_ = GetParam().usersOwn ? home_ + "/.local" : root_.filePath("prefix");
    ASSERT_TRUE(QDir().mkpath(home_));
    asRoot_ = geteuid() == 0;
    if (asRoot_) {
      user_ = QStringLiteral("qmuser%1").arg(getpid());
      const ToolResult made = RunTool("useradd", {"--no-create-home", "--home-dir", home_, "--shell", "/bin/sh",
                                                  "--no-user-group", "--gid", "nogroup", user_});
      ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
      userMade_ = true;
    }
  }
  void TearDown() override {
    if (!asRoot_) RunTool("chmod", {"-R", "u+w", root_.path()});
    if (userMade_) RunTool("userdel", {user_});
  }

  // Installs as the owner and reads the list the install keeps in its own
  // program folder: the build folder's install_manifest.txt is written only
  // by an account that may write the build folder, and holds whichever
  // install into whichever prefix came last.
  void Install() {
    const testing_support::ScopedUmask suites(own_.before());
    const ToolResult install = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", prefix_});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    manifest_ = ReadAll(prefix_ + "/" + QM_INSTALL_PROGRAM_DIR + "/install_manifest.txt");
    ASSERT_FALSE(manifest_.isEmpty());
    QFile copy(root_.filePath("install_manifest.txt"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(manifest_);
    copy.close();
    OpenToAll(prefix_);
    if (!asRoot_ && !GetParam().usersOwn) RunTool("chmod", {"-R", "a-w", prefix_});
  }

  // Runs the program as the user, in a clean environment of their own.
  ToolResult AsUser(const QStringList& command, const QString& path) {
    QStringList args;
    if (asRoot_) args << "-u" << user_ << "--";
    args << "env"
         << "-i"
         << "HOME=" + home_ << "PATH=" + path << "USER=" + (asRoot_ ? user_ : QString::fromLocal8Bit(qgetenv("USER")))
         << "LANG=C.UTF-8"
         << "XDG_RUNTIME_DIR=" + home_ + "/runtime";
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "XAUTHORITY", "QM_SCREENSHOT_DIR"})
      if (qEnvironmentVariableIsSet(name)) args << QString::fromLatin1(name) + "=" + qEnvironmentVariable(name);
    args << command;
    const testing_support::ScopedUmask suites(own_.before());
    return RunTool(asRoot_ ? "runuser" : args.takeFirst(), args);
  }

  // A program of the suite's (the uninstall) run by the owner as the suite
  // runs it.
  ToolResult RunUnderSuitesUmask(const QString& program, const QStringList& args) {
    const testing_support::ScopedUmask suites(own_.before());
    return RunTool(program, args);
  }

  // Hands the home folder (and what the test put in it) to the user.
  void GiveHome() {
    if (asRoot_) RunTool("chown", {"-R", user_ + ":nogroup", home_});
  }

  // What the test makes for the user (the home and what is in it) is made
  // as a user keeps a home, writable by the user alone; the install, the
  // user's runs and the uninstall take the umask the suite was started
  // with.
  testing_support::ScopedUmask own_{022};
  // In /tmp, whatever TMPDIR says: every folder above it must let the
  // user through.
  QTemporaryDir root_{"/tmp/qm-user-XXXXXX"};
  QString prefix_, home_, user_;
  QByteArray manifest_;
  bool asRoot_ = false;
  bool userMade_ = false;
};

TEST_P(InstalledForAUser, MakesRunsSchedulesAndOpensHelpThenUninstallsClean) {
  Install();
  const QString folder = prefix_ + "/" + QM_INSTALL_PROGRAM_DIR;
  ASSERT_TRUE(QFileInfo(folder + "/quillmark").isExecutable());

  // The home the user starts with: pages in the folder a new job takes them
  // from, a private runtime folder, and the scheduler stand-ins.
  const QString data = home_ + "/.local/share/Quillmark";
  ASSERT_TRUE(QDir().mkpath(data + "/Input"));
  ASSERT_TRUE(QDir().mkpath(home_ + "/runtime"));
  QFile::setPermissions(home_ + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const char* page : {"one.tif", "two.tif"})
    testing_support::Tool("convert", {"-size", "850x1100", "xc:white", "-fill", "black", "-draw",
                                      "rectangle 100,100 700,160", "-monochrome", data + "/Input/" + page});
  const QString bin = home_ + "/bin";
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString atRecord = home_ + "/at.in", cronRecord = home_ + "/crontab.in";
  const auto standIn = [&](const QString& name, const QByteArray& body) {
    const QString path = bin + "/" + name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    OpenToAll(path);
  };
  standIn("at", "cat > '" + atRecord.toUtf8() + "'\n");
  standIn("crontab", "case \"$*\" in *-l*) echo \"no crontab for $USER\" >&2; exit 1;; esac\ncat > '" +
                         cronRecord.toUtf8() + "'\n");
  GiveHome();

  // The helper is copied where the user may run it (the build folder may be
  // private to its owner).
  const QString steps = root_.filePath("quillmark_user_steps");
  ASSERT_TRUE(QFile::copy(QM_USER_STEPS, steps));
  OpenToAll(steps);
  const ToolResult run = AsUser({steps, folder}, bin + ":/usr/local/bin:/usr/bin:/bin");
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  const QMap<QString, QStringList> said = Said(run.out);
  SCOPED_TRACE(run.out.toStdString());

  // New job: every folder under the user's own data folder, and the dialogs
  // start in the user's jobs folder.
  EXPECT_EQ(said.value("input"), QStringList{data + "/Input"});
  EXPECT_EQ(said.value("output"), QStringList{data + "/Output"});
  EXPECT_EQ(said.value("temp"), QStringList{data + "/Temp"});
  EXPECT_EQ(said.value("log"), QStringList{data + "/Log"});
  EXPECT_EQ(said.value("save-dialog-folder"), QStringList{data + "/Configs"});
  EXPECT_EQ(said.value("job"), QStringList{data + "/Configs/Mine.qmc"});
  EXPECT_TRUE(QFileInfo(data + "/Configs/Mine.qmc").isFile());

  // Run: both pages taken in, the first waiting for its values; nothing said.
  EXPECT_EQ(said.value("idle"), QStringList{"no"});
  EXPECT_EQ(said.value("files"), QStringList{"2"});
  EXPECT_TRUE(QFileInfo(data + "/Output").isDir());
  EXPECT_TRUE(QFileInfo(data + "/Log").isDir());

  // Schedule: the crontab line names the script, which is in the user's
  // state folder and the user's own.
  const QString state = home_ + "/.local/state/Quillmark";
  EXPECT_EQ(said.value("schedule-dialog-folder"), QStringList{data + "/Configs"});
  EXPECT_EQ(said.value("script-folder"), QStringList{state});
  const QStringList scripts = QDir(state).entryList({"Job-*.sh"}, QDir::Files);
  ASSERT_EQ(scripts.size(), 1);
  const QString script = state + "/" + scripts[0];
  // The line runs it and keeps its errors and status in the state folder.
  EXPECT_TRUE(ReadAll(cronRecord).contains(" '" + script.toUtf8() + "' 2>")) << ReadAll(cronRecord).data();
  EXPECT_TRUE(ReadAll(cronRecord).contains(" >>'" + state.toUtf8() + "/scheduled.log';")) << ReadAll(cronRecord).data();
  EXPECT_TRUE(ReadAll(script).contains(("/c:" + data + "/Configs/Mine.qmc").toUtf8()));
  if (asRoot_) {
    EXPECT_EQ(QFileInfo(script).ownerId(), getpwnam(user_.toLocal8Bit().constData())->pw_uid);
  }

  // Help with no viewer: the message names the manual, whatever the opener
  // took. The scheduler's two questions come before it.
  const QStringList messages = said.value("message");
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.back(), "No default PDF viewer is configured on this machine.\n" + folder + "/manual.pdf");
  for (const QString& text : messages) EXPECT_FALSE(text.startsWith("Unable to create")) << text.toStdString();

  // Nothing of the user's went into the program folder (nor, when the
  // user may not write it, anywhere in the prefix).
  for (const QString& file : FilesUnder(GetParam().usersOwn ? folder : prefix_))
    EXPECT_TRUE(manifest_.contains(file.toUtf8() + '\n') || manifest_.endsWith(file.toUtf8())) << file.toStdString();

  // Uninstall as the README says, by the install's owner (the user for the
  // user's own ~/.local): no file of the suite left,
  // and the folders it emptied gone. In the user's own prefix a job folder
  // an older version made in the program folder still holds a document: it
  // is kept and named.
  if (!asRoot_) RunTool("chmod", {"-R", "u+w", prefix_});
  const QString older = folder + "/Output";
  if (GetParam().usersOwn) {
    ASSERT_TRUE(QDir().mkpath(older));
    QFile document(older + "/ACC-1.TIF");
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("a user's document");
  }
  // The user's own ~/.local (the home is the user's) is uninstalled by the
  // user: another account than the home's owner may not trust the folders
  // the user may change. The script is copied where the user may run it.
  const QString uninstall = root_.filePath("uninstall");
  ASSERT_TRUE(QFile::copy(QString(QM_SOURCE_DIR) + "/scripts/uninstall", uninstall));
  OpenToAll(uninstall);
  const ToolResult removed = GetParam().usersOwn
                                 ? AsUser({"sh", uninstall, root_.filePath("install_manifest.txt")}, "/usr/bin:/bin")
                                 : RunUnderSuitesUmask(uninstall, {root_.filePath("install_manifest.txt")});
  EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
  for (const QByteArray& line : manifest_.split('\n'))
    if (!line.isEmpty()) {
      EXPECT_FALSE(QFileInfo(QString::fromUtf8(line)).exists() || QFileInfo(QString::fromUtf8(line)).isSymLink())
          << line.data();
    }
  EXPECT_TRUE(QFileInfo(prefix_ + "/lib").isDir());
  if (GetParam().usersOwn) {
    EXPECT_EQ(FilesUnder(folder), QStringList{older + "/ACC-1.TIF"});
    EXPECT_TRUE(removed.err.contains("kept " + older + ": it holds 1 file(s)")) << removed.err.toStdString();
    EXPECT_TRUE(removed.err.contains("kept " + folder + ": ")) << removed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/CDFiles"));
    // The user's own files beside the prefix's are the user's still.
    EXPECT_TRUE(QFileInfo(data + "/Configs/Mine.qmc").isFile());
  } else {
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(removed.err.contains("kept")) << removed.err.toStdString();
  }
}

// Two installs from one build folder, each to its own prefix: each keeps
// the list of what it installed under its prefix, whatever the other wrote
// into the build folder since, and the uninstall given each prefix leaves
// no file in it.
TEST(InstallLists, TwoPrefixesFromOneBuildEachUninstallClean) {
  QTemporaryDir root("/tmp/qm-prefixes-XXXXXX");
  ASSERT_TRUE(root.isValid());
  const QString prefixes[] = {root.filePath("first"), root.filePath("second")};
  for (const QString& prefix : prefixes) {
    const ToolResult install = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
  }
  for (const QString& prefix : prefixes) {
    SCOPED_TRACE(prefix.toStdString());
    const QString list = prefix + "/" + QM_INSTALL_PROGRAM_DIR + "/install_manifest.txt";
    const QStringList listed = QString::fromUtf8(ReadAll(list)).split('\n', Qt::SkipEmptyParts);
    // The whole install, the list itself and the links in bin/ included.
    QStringList files = FilesUnder(prefix);
    files.sort();
    QStringList sorted = listed;
    sorted.sort();
    EXPECT_EQ(sorted, files);
    EXPECT_TRUE(listed.contains(prefix + "/bin/quillmark"));
    EXPECT_TRUE(listed.contains(list));
  }
  for (const QString& prefix : prefixes) {
    SCOPED_TRACE(prefix.toStdString());
    const ToolResult removed = RunTool(QString(QM_SOURCE_DIR) + "/scripts/uninstall", {prefix});
    EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    EXPECT_EQ(FilesUnder(prefix), QStringList());
    EXPECT_FALSE(QFileInfo::exists(prefix + "/" + QM_INSTALL_PROGRAM_DIR));
  }
}

// Whatever umask the installer runs under, no file or folder the install
// lays out (the program folder, bin/ and its links' folder, the desktop
// entries, the list the uninstall trusts) may be written by anyone but its
// owner: the installer's group may hold other accounts.
TEST(InstallLists, WhatAnInstallLaysOutOnlyItsOwnerMayWriteUnderAnyUmask) {
  for (const mode_t mask : {mode_t(002), mode_t(022)}) {
    SCOPED_TRACE(mask);
    QTemporaryDir root("/tmp/qm-modes-XXXXXX");
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.filePath("prefix");
    {
      const testing_support::ScopedUmask installers(mask);
      const ToolResult install = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", prefix});
      ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    }
    QStringList entries{prefix};
    for (QDirIterator it(prefix, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      entries << it.next();
    EXPECT_TRUE(entries.contains(prefix + "/" + QM_INSTALL_PROGRAM_DIR + "/install_manifest.txt"));
    EXPECT_TRUE(entries.contains(prefix + "/share/applications"));
    for (const QString& entry : entries) {
      struct stat info {};
      ASSERT_EQ(::lstat(QFile::encodeName(entry).constData(), &info), 0) << entry.toStdString();
      if (S_ISLNK(info.st_mode)) continue;  // a link's own mode is never used
      EXPECT_EQ(info.st_mode & 022, 0u) << entry.toStdString() << " mode " << std::oct << (info.st_mode & 07777);
    }
  }
}

// A staged install (DESTDIR), copied to its prefix as a package would be:
// its list names the files where they are used, so the uninstall given the
// prefix leaves no file in it.
TEST(InstallLists, AStagedInstallIsUninstalledCleanFromItsPrefix) {
  QTemporaryDir root("/tmp/qm-staged-XXXXXX");
  ASSERT_TRUE(root.isValid());
  const QString stage = root.filePath("stage"), prefix = root.filePath("usr");
  const ToolResult install = RunTool("env", {"DESTDIR=" + stage, QM_CMAKE, "--install", QM_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
  ASSERT_TRUE(QDir().mkpath(prefix));
  ASSERT_EQ(RunTool("cp", {"-a", stage + prefix + "/.", prefix}).exitCode, 0);
  ASSERT_TRUE(QDir(stage).removeRecursively());
  const QString list = prefix + "/" + QM_INSTALL_PROGRAM_DIR + "/install_manifest.txt";
  EXPECT_TRUE(QString::fromUtf8(ReadAll(list)).split('\n', Qt::SkipEmptyParts).contains(prefix + "/bin/quillmark"));
  const ToolResult removed = RunTool(QString(QM_SOURCE_DIR) + "/scripts/uninstall", {prefix});
  EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
  EXPECT_EQ(FilesUnder(prefix), QStringList());
}

// The uninstall trusts a list only when no other account may have written
// it, and removes only what lies under the prefix without following a
// link: a planted list naming the operator's private file, a planted
// program folder, and bin/ swapped for a link to the operator's home each
// leave everything outside the prefix as it was, and end with status 1.
TEST(InstallLists, AnUninstallRemovesNothingOutsideItsPrefix) {
  if (geteuid() != 0) GTEST_SKIP() << "another account's files are made with chown, which needs root";
  enum class Planted { List, Folder, LinkedBin };
  const struct {
    const char* name;
    Planted planted;
    const char* said;  // in the uninstall's standard error
  } cases[] = {
      {"a list of another account", Planted::List, "is not taken: "},
      {"a program folder of another account", Planted::Folder, "is not taken: "},
      {"bin/ swapped for a link to a home", Planted::LinkedBin, "is no folder of the prefix (a link is not followed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root("/tmp/qm-planted-XXXXXX");
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.filePath("prefix"), home = root.filePath("home");
    const ToolResult install = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    const QString folder = prefix + "/" + QM_INSTALL_PROGRAM_DIR;
    const QString list = folder + "/install_manifest.txt";
    // The operator's own files, under the names the install uses.
    ASSERT_TRUE(QDir().mkpath(home));
    QStringList own;
    for (const char* name : {"quillmark", "ferrywing", "secret.txt"}) {
      own << home + "/" + name;
      QFile file(own.back());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("the operator's own");
    }
    switch (c.planted) {
      case Planted::List: {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write((home + "/secret.txt\n" + prefix + "/../home/quillmark\n").toUtf8());
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(list).constData(), 65534, 65534), 0);
        break;
      }
      case Planted::Folder: {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write((home + "/secret.txt\n").toUtf8());
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        break;
      }
      case Planted::LinkedBin:
        ASSERT_TRUE(QDir(prefix + "/bin").removeRecursively());
        ASSERT_TRUE(QFile::link(home, prefix + "/bin"));
        break;
    }
    const ToolResult removed = RunTool(QString(QM_SOURCE_DIR) + "/scripts/uninstall", {prefix});
    EXPECT_EQ(removed.exitCode, 1);
    EXPECT_TRUE(removed.err.contains(c.said)) << removed.err.toStdString();
    for (const QString& file : own) EXPECT_EQ(ReadAll(file), "the operator's own") << file.toStdString();
    // Past a link nothing goes; the rest of the install does.
    if (c.planted == Planted::LinkedBin) {
      EXPECT_FALSE(QFileInfo::exists(folder));
    }
  }
}

// The build's install where another account reaches it (the checkout may
// lie in a private folder): a copy under `copy` of what the install reads
// (every cmake_install.cmake, with the build's and the source's paths
// turned to the copy's, and each file and folder they name), made by root
// and left root's. The copy's build folder.
QString CopyOfTheInstall(const QString& copy) {
  const QString build = QDir::cleanPath(QM_BUILD_DIR), source = QDir::cleanPath(QM_SOURCE_DIR);
  const QString copiedBuild = copy + "/build", copiedSource = copy + "/source";
  // The build folder may lie inside the source folder: it is turned first.
  const auto turned = [&](const QString& path) {
    if (path == build || path.startsWith(build + '/')) return copiedBuild + path.mid(build.size());
    return copiedSource + path.mid(source.size());
  };
  const QRegularExpression named("\"((?:" + QRegularExpression::escape(build) + "|" +
                                 QRegularExpression::escape(source) + ")(?:/[^\"$]*)?)\"");
  QStringList files;
  for (QDirIterator it(build, {"cmake_install.cmake"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString script = it.next();
    QString text = QString::fromUtf8(ReadAll(script));
    for (auto match = named.globalMatch(text); match.hasNext();) {
      const QString path = match.next().captured(1);
      if (QFileInfo(path).exists() && !path.endsWith("/cmake_install.cmake") && path != build) files << path;
    }
    text.replace(build, copiedBuild).replace(source, copiedSource);
    const QString to = turned(script);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(to).path()));
    QFile out(to);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
  }
  files.removeDuplicates();
  for (const QString& path : files) {
    EXPECT_TRUE(QDir().mkpath(QFileInfo(turned(path)).path()));
    const ToolResult copied = RunTool("cp", {"-a", path, turned(path)});
    EXPECT_EQ(copied.exitCode, 0) << copied.err.toStdString();
  }
  EXPECT_EQ(RunTool("chmod", {"-R", "a+rX", copy}).exitCode, 0);
  return copiedBuild;
}

// The uninstall where every account may run it, whatever folder the
// checkout lies in: a copy in `folder`. Empty when it could not be copied.
QString UninstallIn(const testing_support::ReachableFolder& folder) {
  const QString script = folder.file("uninstall");
  if (!QFile::copy(QString(QM_SOURCE_DIR) + "/scripts/uninstall", script)) return {};
  OpenToAll(script);
  return script;
}

// "uid:gid" of the account, as chown takes it.
QString ChownOwner(const testing_support::Account& account) {
  return QString::number(account.uid) + ':' + QString::number(account.gid);
}

// The operator, an ordinary account, uninstalls its own install from a
// prefix inside a folder: once the checks are done, at the first removal,
// the prefix is renamed away and a link to the operator's own ~/.local put
// in its place (the stand-in rm on the PATH does it, as any account that
// may write that folder could). Nothing outside the prefix is removed:
// where the folder is the operator's own and no other account may change
// it, the install goes from the folder judged, renamed or not; where the
// stations' group may write it (no sticky bit), the list is not taken,
// nothing is removed and the folder is named.
TEST(InstallLists, APrefixSwappedForALinkAfterTheChecksLeadsNowhere) {
  if (geteuid() != 0) GTEST_SKIP() << "the install is given to an ordinary operator with chown, which needs root";
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  const testing_support::ReachableFolder scripts;
  const QString script = UninstallIn(scripts);
  ASSERT_FALSE(script.isEmpty());
  const QString owner = ChownOwner(operatorAccount);
  const struct {
    const char* name;
    mode_t mode;
    bool refused;
  } rows[] = {
      {"in the operator's own folder", 0755, false},
      {"in a folder the stations' group may write", 0770, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ReachableFolder root;
    const QString parent = root.file("parent"), prefix = parent + "/prefix", away = parent + "/away";
    ASSERT_TRUE(QDir().mkpath(parent));
    ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), operatorAccount.uid, accounts.sharedGroup()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), row.mode), 0);
    const ToolResult install = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    ASSERT_EQ(RunTool("chown", {"-R", owner, prefix}).exitCode, 0);
    // The operator's own files, under the names the install uses.
    const QString local = root.file("home/.local");
    QStringList own;
    for (const char* name : {"bin/quillmark", "lib/quillmark-suite/quillmark", "lib/quillmark-suite/install_manifest.txt"}) {
      own << local + "/" + name;
      ASSERT_TRUE(QDir().mkpath(QFileInfo(own.back()).path()));
      QFile file(own.back());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("the operator's own");
    }
    const QString shim = root.file("shim");
    ASSERT_TRUE(QDir().mkpath(shim));
    QFile rm(shim + "/rm");
    ASSERT_TRUE(rm.open(QIODevice::WriteOnly));
    // Only a removal in the prefix (by its full name, or by a name in the
    // folder the uninstall is in) swaps it, never one of its own scratch
    // files.
    rm.write(("#!/bin/sh\nfor name; do\n  case $name in '" + prefix + "'/* | ./*)\n    if [ ! -e '" + shim +
              "/swapped' ]; then\n      mv '" + prefix + "' '" + away + "' && ln -s '" + local + "' '" + prefix +
              "' && : >'" + shim + "/swapped'\n    fi ;;\n  esac\ndone\nexec /bin/rm \"$@\"\n")
                 .toUtf8());
    rm.close();
    OpenToAll(rm.fileName());
    ASSERT_EQ(RunTool("chown", {"-R", owner, root.file("home"), shim}).exitCode, 0);
    const ToolResult removed =
        RunTool("runuser", {"-u", operatorAccount.name, "--", "env", "-i", "PATH=" + shim + ":/usr/bin:/bin",
                            "HOME=" + root.file("home"), "LANG=C.UTF-8", "sh", script, prefix});
    for (const QString& file : own) EXPECT_EQ(ReadAll(file), "the operator's own") << file.toStdString();
    if (row.refused) {
      EXPECT_EQ(removed.exitCode, 1) << removed.err.toStdString();
      EXPECT_TRUE(removed.err.contains(" is not taken: " + parent + ": the other members of group " +
                                       accounts.sharedGroupName() + " may write it and it has no sticky bit"))
          << removed.err.toStdString();
      EXPECT_TRUE(QFileInfo(prefix + "/bin/quillmark").isSymLink());
      EXPECT_FALSE(QFileInfo::exists(away));
    } else {
      EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
      EXPECT_TRUE(QFileInfo::exists(shim + "/swapped"));
      EXPECT_EQ(FilesUnder(away).join('\n').toStdString(), "");
      EXPECT_FALSE(QFileInfo::exists(away + "/" + QM_INSTALL_PROGRAM_DIR));
    }
  }
}

// The uninstall's copy of the folder test counts a group's members as the
// suite's does, for an ordinary operator: a member listed under a second
// entry of the program folder's group number (groupadd -o) may write the
// list there, so it is not taken; root is never another member, so a
// folder of root's group that the group may write is the operator's still.
TEST(InstallLists, TheUninstallCountsEveryNameOfAGroupAndNeverRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "the install is given to an ordinary operator with chown, which needs root";
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  testing_support::DuplicateGroup duplicate(accounts.colleague().name);
  ASSERT_TRUE(duplicate.made());
  const QString owner = QString::number(operatorAccount.uid) + ':' + QString::number(operatorAccount.gid);
  const struct {
    const char* name;
    gid_t group;
    const char* said;  // in the uninstall's standard error; nullptr when the install goes
  } rows[] = {
      {"a group whose second entry lists the colleague", duplicate.gid(), "the other members of group GROUP may write it"},
      {"root's group", 0, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ReachableFolder root;
    const QString prefix = root.file("prefix"), folder = prefix + "/" + QM_INSTALL_PROGRAM_DIR;
    const ToolResult install = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    ASSERT_EQ(RunTool("chown", {"-R", owner, prefix}).exitCode, 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), operatorAccount.uid, row.group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
    // Where the operator may run it, whatever folder the checkout lies in.
    const QString uninstall = root.file("uninstall");
    ASSERT_TRUE(QFile::copy(QString(QM_SOURCE_DIR) + "/scripts/uninstall", uninstall));
    OpenToAll(uninstall);
    const ToolResult removed = RunTool("runuser", {"-u", operatorAccount.name, "--", "env", "-i", "PATH=/usr/bin:/bin",
                                                   "LANG=C.UTF-8", "sh", uninstall, prefix});
    if (row.said) {
      EXPECT_EQ(removed.exitCode, 1) << removed.err.toStdString();
      EXPECT_TRUE(removed.err.contains(" is not taken: " + folder + ": " +
                                       QString(row.said).replace("GROUP", duplicate.name())))
          << removed.err.toStdString();
      EXPECT_TRUE(QFileInfo(folder + "/quillmark").isFile());
    } else {
      EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
      EXPECT_EQ(FilesUnder(prefix).join('\n').toStdString(), "");
    }
  }
}

// The operator uninstalls an install of its own named through a link,
// while a second install of its own lies elsewhere. Once the list is read
// the link is pointed at the second install (the stand-in cat on the PATH
// does it, as the link's owner may at any time): the prefix was walked
// once, each level judged, and the install goes from the folder judged;
// the second install keeps every file. A prefix spelt through the
// operator's own link, where the install's list names the link's target,
// is that same suite and goes. In a folder the stations' group may change
// without a sticky bit the link is not followed and nothing is removed;
// nor is a colleague's link in a sticky folder, which it may have pointed
// at a folder without a list before the uninstall started.
TEST(InstallLists, APrefixResolvedOnceIsTheOneUninstalled) {
  if (geteuid() != 0) GTEST_SKIP() << "the installs are given to an ordinary operator with chown, which needs root";
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  const testing_support::ReachableFolder scripts;
  const QString script = UninstallIn(scripts);
  ASSERT_FALSE(script.isEmpty());
  const QString owner = ChownOwner(operatorAccount);
  const struct {
    const char* name;
    uid_t holderOwner;  // of the folder that holds the link: 0 root, else the operator
    bool sharedGroup;
    mode_t mode;
    bool installedThroughLink;  // the list names the link; else the link's target
    bool refused;
    bool colleagues = false;  // the link is the colleague's, pointed at its empty folder before the start
  } rows[] = {
      {"a link in the operator's own folder, flipped", 1, false, 0755, true, false},
      {"the operator's link in a sticky group folder, flipped", 0, true, 01770, true, false},
      {"a prefix spelt through the operator's own link", 1, false, 0755, false, false},
      {"a link in a folder the stations' group may change", 1, true, 0770, true, true},
      {"the colleague's link in a sticky group folder, flipped before the start", 0, true, 01770, true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ReachableFolder root;
    const QString holder = root.file("holder"), link = holder + "/suite";
    const QString first = root.file("first"), second = root.file("second");
    ASSERT_TRUE(QDir().mkpath(holder));
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QFile::link(first, link));
    const ToolResult install = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", row.installedThroughLink ? link : first});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    const ToolResult other = RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", second});
    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    const QStringList secondFiles = FilesUnder(second);
    ASSERT_FALSE(secondFiles.isEmpty());
    ASSERT_EQ(RunTool("chown", {"-R", owner, first, second}).exitCode, 0);
    ASSERT_EQ(RunTool("chown", {"-h", owner, link}).exitCode, 0);
    ASSERT_EQ(::chown(QFile::encodeName(holder).constData(), row.holderOwner ? operatorAccount.uid : 0,
                      row.sharedGroup ? accounts.sharedGroup() : operatorAccount.gid),
              0);
    ASSERT_EQ(::chmod(QFile::encodeName(holder).constData(), row.mode), 0);
    if (row.colleagues) {
      const testing_support::Account& colleague = accounts.colleague();
      const QString theirs = root.file("theirs");
      testing_support::GiveFolder(theirs, colleague.uid, colleague.gid, 0755);
      ASSERT_TRUE(QFile::remove(link));
      ASSERT_TRUE(QFile::link(theirs, link));
      ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), colleague.uid, colleague.gid), 0);
    }
    const QString shim = root.file("shim");
    ASSERT_TRUE(QDir().mkpath(shim));
    QFile cat(shim + "/cat");
    ASSERT_TRUE(cat.open(QIODevice::WriteOnly));
    // Once the list has been read, the link leads to the second install.
    cat.write(("#!/bin/sh\n/bin/cat \"$@\"\nstatus=$?\nfor name; do\n  case $name in */install_manifest.txt)\n"
               "    if [ ! -e '" + shim + "/flipped' ]; then ln -sfn '" + second + "' '" + link + "' && : >'" + shim +
               "/flipped'; fi ;;\n  esac\ndone\nexit $status\n")
                  .toUtf8());
    cat.close();
    OpenToAll(cat.fileName());
    ASSERT_EQ(RunTool("chown", {"-R", owner, shim}).exitCode, 0);
    const ToolResult removed =
        RunTool("runuser", {"-u", operatorAccount.name, "--", "env", "-i", "PATH=" + shim + ":/usr/bin:/bin",
                            "LANG=C.UTF-8", "sh", script, link});
    EXPECT_EQ(FilesUnder(second), secondFiles) << removed.err.toStdString();
    if (row.refused) {
      EXPECT_EQ(removed.exitCode, 1) << removed.err.toStdString();
      const QString why = row.colleagues ? " is not taken: " + link + " is a symbolic link of " +
                                               accounts.colleague().name + "'s in " + holder
                                         : " is not taken: " + holder + ": the other members of group " +
                                               accounts.sharedGroupName() + " may write it and it has no sticky bit";
      EXPECT_TRUE(removed.err.contains(why)) << removed.err.toStdString();
      EXPECT_TRUE(QFileInfo(first + "/bin/quillmark").isSymLink());
    } else {
      EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
      EXPECT_TRUE(QFileInfo::exists(shim + "/flipped")) << removed.err.toStdString();
      EXPECT_EQ(FilesUnder(first).join('\n').toStdString(), "") << removed.err.toStdString();
    }
  }
}

// An install by an account that may not write the build folder's list
// (root installed from this build before, or the folder is root's) copies
// everything and keeps its own list under its prefix: that it cannot write
// the build folder's list is a note, not a failure.
TEST(InstallLists, AnInstallThatMayNotWriteTheBuildFoldersListEndsWell) {
  if (geteuid() != 0) GTEST_SKIP() << "installing as another account needs root";
  QTemporaryDir root("/tmp/qm-second-XXXXXX");
  ASSERT_TRUE(root.isValid());
  OpenToAll(root.path());
  const QString home = root.filePath("home"), prefix = home + "/.local";
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
  // The build folder's install in a copy of root's, which nobody reaches
  // wherever the checkout lies (a private folder included), and where the
  // test says whether a list is there.
  const testing_support::Account nobody{"nobody", 65534, 65534, {}};
  const QString build = CopyOfTheInstall(root.filePath("copy"));
  ASSERT_EQ(testing_support::UnreachableBy(nobody, build + "/cmake_install.cmake"), QString());
  // A list there already, as another account's install left it: it is that
  // account's; with none, the folder is what may not be written.
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a list of another account's there" : "no list there");
    const QString buildList = build + "/install_manifest.txt";
    if (there) {
      QFile list(buildList);
      ASSERT_TRUE(list.open(QIODevice::WriteOnly));
      list.write("/usr/local/lib/quillmark-suite/quillmark\n");
    }
    QDir(prefix).removeRecursively();
    const ToolResult install =
        RunTool("runuser", {"-u", "nobody", "--", QM_CMAKE, "--install", build, "--prefix", prefix});
    EXPECT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    EXPECT_TRUE(install.out.contains("Note: " + buildList + " cannot be written by this account (" +
                                     (there ? "an install by another account made it"
                                            : "there is none, and this account may not write the build folder") +
                                     ")"))
        << install.out.toStdString();
    const QString list = prefix + "/" + QM_INSTALL_PROGRAM_DIR + "/install_manifest.txt";
    QStringList files = FilesUnder(prefix);
    files.sort();
    QStringList listed = QString::fromUtf8(ReadAll(list)).split('\n', Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, files);
    EXPECT_FALSE(files.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Prefixes, InstalledForAUser,
                         ::testing::Values(Prefix{"NotTheUsers", false}, Prefix{"UsersOwnLocal", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

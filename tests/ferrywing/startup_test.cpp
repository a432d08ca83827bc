/*
 * Checks how the program starts from its command line: how arguments are told apart, how a project
 * is opened or built from them, and which exit status, messages and log follow. The Startup tests
 * mainly call into the program's code in this process, with a fixture that supplies the
 * application state and a headless window that records what it was told to show. The Program tests
 * start the real executable as a child process and judge it by exit status, standard error and the
 * files it leaves. Both routes expect 0 for success and a nonzero status for a refused or failed
 * start. The window is built from the fixture's application object, so the fixture has to come
 * first.
 */
#include "ferrywing/engine/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "ferrywing/engine/file_group.h"
#include "tests/ferrywing/ferrywing_fixture.h"

using namespace ferrywing;
using ferrywing_test::Args;
using ferrywing_test::Com;
using ferrywing_test::FerrywingFixture;

namespace {

// A saved project, one entry per line: one file set, FileSet1, holding one file and no transfer.
// Tests that need a broken project change a copy, so the entries' positions matter: index 1 has to
// stay a True/False value for the test that spoils it.
const QStringList kProject = {
    "/tmp/fw.log",  "True", "False", "<1:FileSet1>", "False", "False", "", "False", "", "<file>/data/a.tif</file>",
    "</1:FileSet1>"};

// A status of -1 means the process did not exit normally, which keeps a crash apart from the exit
// codes the tests compare.
struct ProgramRun {
  int status = -1;
  QString stdErr;
};

ProgramRun Finish(QProcess& process) {
  // -1 waits without a time limit, so a child that never ends hangs the test. The expectation
  // fails if the child could not be started.
  EXPECT_TRUE(process.waitForFinished(-1));
  // The exit code means something only after a normal exit. Standard error is read after the end,
  // so it is complete.
  return ProgramRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                    QString::fromUtf8(process.readAllStandardError())};
}

// The environment of a terminal without a display.
QProcessEnvironment NoDisplay() {
  // This is a copy: the changes below reach the child process but not the tests' own environment.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  // Qt needs a platform plugin to start its GUI application; the offscreen one works without a
  // display server.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// Runs the program as from a terminal without a display.
ProgramRun RunProgram(const QStringList& args) {
  QProcess process;
  process.setProcessEnvironment(NoDisplay());
  process.start(FERRYWING_EXE, args);
  return Finish(process);
}

// A display number nothing serves.
QString DeadDisplay() {
  // An X server for display :N keeps a socket named XN in this folder. If X77 exists and X78 does
  // not, the result is ":78".
  for (int k = 77;; ++k) {
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(k))) return QStringLiteral(":%1").arg(k);
  }
}

// Runs a copy of the program from a folder its user cannot write: as nobody
// when the tests run as root (root writes anywhere), else from a folder made
// read-only. `root` is made open to everybody; `home` becomes the user's.
ProgramRun RunFromUnwritableFolder(const QString& root, const QString& home, QProcessEnvironment env,
                                   const QStringList& args) {
  const QString folder = root + "/program";
  QDir().mkpath(folder);
  const QString program = folder + "/ferrywing";
  // QFile::copy does not overwrite and returns false when the target exists, so a second call with
  // the same root reuses the copy.
  if (!QFile::exists(program)) {
    EXPECT_TRUE(QFile::copy(FERRYWING_EXE, program));
  }
  ::chmod(QFile::encodeName(root).constData(), 0755);
  ::chmod(QFile::encodeName(program).constData(), 0755);
  QDir().mkpath(home);
  env.insert("HOME", home);
  QProcess process;
  process.setProcessEnvironment(env);
  // The folder gets its final mode only in these branches, after the copy, because mode 0555 would
  // keep an ordinary user from copying into it.
  if (geteuid() == 0) {
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The home was made by root, so without this the unprivileged user could not create its state
    // folder there.
    EXPECT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    // Clearing the groups drops access that root's supplementary groups would still give. The "--"
    // ends setpriv's own options, so the program's switches pass through untouched.
    process.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} + args);
  } else {
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    process.start(program, args);
  }
  return Finish(process);
}

}  // namespace

TEST(Startup, ReadStartupArguments) {
  struct Case {
    QStringList args;
    QString path;
    bool run, hide, remove;
    QString log;
  };
  // Each row gives the arguments, then the expected path, run, hide, remove and log. The last
  // argument that is no switch wins as path: "p.fwf", "My", "Projects/q.fwf" leaves
  // "Projects/q.fwf". A later bare "/log" empties the log name set before it. Switch words inside
  // a longer argument, as in the "/fs:" body, do not count. An empty argument leaves the path
  // found so far.
  const Case cases[] = {
      {{}, "", false, false, false, ""},
      {{"/home/ann/p.fwf"}, "/home/ann/p.fwf", false, false, false, ""},
      {{"p.fwf", "/run", "My", "Projects/q.fwf"}, "Projects/q.fwf", true, false, false, ""},
      {{"/run", "/hide", "/remove", "/log:/var/my logs/a.log"}, "", true, true, true, "/var/my logs/a.log"},
      {{"/log:/a.log", "/log"}, "", false, false, false, ""},
      {{"/FS:S", "/fs:S,a@b,Re,please /run and /remove /hide", "/file:/x/run"}, "", false, false, false, ""},
      {{"/R", "/dir:/data/in", "/ssl", "/nosend", "/idx:/a.idx", "/WEBDAV:u:p@h"}, "", false, false, false, ""},
      // What is no switch of the program names a project file.
      {{"/runx", "/HIDE", "/Remove"}, "/Remove", false, false, false, ""},
      {{"/nonexist.fwf", "/run"}, "/nonexist.fwf", true, false, false, ""},
      {{"/data/p.fwf", ""}, "/data/p.fwf", false, false, false, ""},
  };
  for (const Case& c : cases) {
    const StartupArguments got = ReadStartupArguments(Args(c.args));
    // The joined arguments label a failure, since all rows share the same expectations.
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(got.projFileName, c.path) << what;
    EXPECT_EQ(got.transferNow, c.run) << what;
    EXPECT_EQ(got.hide, c.hide) << what;
    EXPECT_EQ(got.remove, c.remove) << what;
    EXPECT_EQ(got.logFile, c.log) << what;
  }
  // A slash and a colon are not enough: "/12:abc" has both and still counts as no switch.
  EXPECT_TRUE(IsSwitchLike("/dir:/data/in"));
  EXPECT_FALSE(IsSwitchLike("/12:abc"));
  EXPECT_FALSE(IsSwitchLike("/nonexist.fwf"));
  EXPECT_FALSE(IsSwitchLike("/home/ann/p.fwf"));
  EXPECT_FALSE(IsSwitchLike("p.fwf"));
  // Quotes hold a value with spaces together and are dropped from the result. Index 0 is an empty
  // string, so the first real argument stands at index 1.
  EXPECT_EQ(SplitCommandLine("/FS:\"Quillmark E-Document\" /run"),
            (QStringList{"", "/FS:Quillmark E-Document", "/run"}));
}

// An empty start is a success, not an error, but the menus stay off while there is no project to
// work on.
TEST(Startup, NoArgumentsShowsTheEmptyWindow) {
  FerrywingFixture f;
  HeadlessMainWindow window(f.app);
  EXPECT_EQ(RunFerrywing(f.app, window, Args({})), 0);
  EXPECT_TRUE(window.shown);
  EXPECT_TRUE(f.project().comList.IsEmpty());
  EXPECT_FALSE(window.menusOn);
  EXPECT_TRUE(f.prompter.calls().empty());
}

// A bare file name is looked up in the fixture's folder. "/log:" replaces the log name stored in
// the project and "/remove" turns on removal in its file set, yet the project still counts as
// saved. Without "/run" nothing is run.
TEST(Startup, OpensAProjectInTheProgramFolder) {
  FerrywingFixture f;
  f.WriteLines("Weekly.fwf", kProject);
  HeadlessMainWindow window(f.app);
  EXPECT_EQ(RunFerrywing(f.app, window, Args({"Weekly.fwf", "/log:/var/log/run.log", "/remove"})), 0);
  EXPECT_EQ(window.caption, "Ferrywing - Weekly");
  EXPECT_EQ(f.app.curFileName, f.folder.file("Weekly.fwf"));
  EXPECT_EQ(f.app.curFilePath, f.folder.path());
  EXPECT_TRUE(f.app.projectSaved);
  EXPECT_EQ(f.project().Options.logFileName, "/var/log/run.log");
  EXPECT_EQ(window.tabs, QStringList{"FileSet1"});
  EXPECT_TRUE(window.menusOn && window.toolBarOn);
  // The cast to a reference throws if the item is no file group, so a wrong type fails the test
  // instead of being read as one.
  EXPECT_TRUE(dynamic_cast<fwFileGroup&>(*f.project().comList.Item("FileSet1")).Options.bRemoveFiles);
  EXPECT_EQ(window.runs, 0);
}

TEST(Startup, AFileThatDidNotLoadKeepsNoNameAndDoesNotRun) {
  FerrywingFixture f;
  QStringList broken = kProject;
  // This replaces "True", which is what brings about the type mismatch.
  broken[1] = "Sometimes";
  const QString path = f.WriteLines("Broken.fwf", broken);
  HeadlessMainWindow window(f.app);
  EXPECT_EQ(RunFerrywing(f.app, window, Args({path, "/run"})), 1);
  EXPECT_EQ(f.Messages(), QStringList{"File Load Error: Type mismatch.\n" + path});
  EXPECT_EQ(f.app.curFileName, "");
  EXPECT_FALSE(f.app.projectSaved);
  EXPECT_EQ(window.caption, "Ferrywing - Untitled");
  EXPECT_EQ(window.runs, 0);
}

// The box keeps its text, and the file it could not load follows on a line
// of its own: a misspelt switch is a project file name, and the box shows it.
TEST(Startup, ALoadErrorNamesTheFileOnALineOfItsOwn) {
  // "/rnu" is no switch, so it takes the place of Weekly.fwf as project name; being absolute, it
  // is reported as given. "Weekyl.fwf" is relative and is reported with the folder in front.
  // Notes.fwf exists, but its second line is no True/False value.
  const struct {
    const char* name;
    QStringList args;
    QString message;  // "%1" the test's program folder
  } cases[] = {
      {"a misspelt /run", {"Weekly.fwf", "/rnu"}, "File Load Error: File not found.\n/rnu"},
      {"a name in the program folder", {"Weekyl.fwf", "/run"}, "File Load Error: File not found.\n%1/Weekyl.fwf"},
      {"a file that is no project", {"Notes.fwf"}, "File Load Error: Type mismatch.\n%1/Notes.fwf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps one case's message out of the next one's list.
    FerrywingFixture f;
    f.WriteLines("Weekly.fwf", kProject);
    f.WriteLines("Notes.fwf", {"/tmp/fw.log", "call Ann", "True"});
    HeadlessMainWindow window(f.app);
    EXPECT_EQ(RunFerrywing(f.app, window, Args(c.args)), 1);
    // The folder is known only once the fixture exists, so "%1" is filled in here.
    EXPECT_EQ(f.Messages(), QStringList{QString(c.message).replace("%1", f.folder.path())});
    EXPECT_EQ(window.runs, 0);
  }
}

// The refusal comes before anything is built: "/FS:S" leaves no file set behind and the window is
// never shown.
TEST(Startup, HideNeedsRun) {
  FerrywingFixture f;
  HeadlessMainWindow window(f.app);
  EXPECT_EQ(RunFerrywing(f.app, window, Args({"/hide", "/FS:S"})), 1);
  EXPECT_EQ(f.Messages(), QStringList{"/hide cannot be specified without also running the project"});
  EXPECT_EQ(f.prompter.calls()[0].message.title, "Ferrywing");
  EXPECT_FALSE(window.shown);
  EXPECT_TRUE(f.project().comList.IsEmpty());
}

// The case of a switch matters: "/FS:" makes a file set with its own tab, while "/fs:" refers to S
// and adds no tab. "/EMAIL:" without a name gets the name EmailTransfer1. The last tab added is
// the selected one, and with no file behind it the project is unsaved.
TEST(Startup, BuildsAProjectFromSwitches) {
  FerrywingFixture f;
  HeadlessMainWindow window(f.app);
  EXPECT_EQ(RunFerrywing(f.app, window, Args({"/FS:S", "/file:/a.tif", "/EMAIL:", "/fs:S,a@b,Sub,Body"})), 0);
  EXPECT_EQ(window.caption, "Ferrywing - Untitled");
  EXPECT_EQ(window.tabs, (QStringList{"S", "EmailTransfer1"}));
  EXPECT_EQ(window.selectedTab, "EmailTransfer1");
  EXPECT_FALSE(f.app.projectSaved);
  EXPECT_EQ(f.app.curFileName, "");
  EXPECT_TRUE(window.menusOn);
}

// The run does take place and ends the program, with status 0 because nothing was asked for that
// could not be done. With "/remove" added, a file that stays behind makes the status 1, as the
// Program tests below expect.
TEST(Startup, AHiddenRunWithoutTransfersEndsQuietly) {
  FerrywingFixture f;
  HeadlessMainWindow window(f.app);
  EXPECT_EQ(RunFerrywing(f.app, window, Args({"/FS:S", "/file:/a.tif", "/run", "/hide"})), 0);
  EXPECT_EQ(window.runs, 1);
  EXPECT_TRUE(f.app.programEnded);
  EXPECT_FALSE(window.menusOn);
  EXPECT_EQ(f.Messages(), QStringList());
}

TEST(Program, RunsFromATerminal) {
  FerrywingFixture f;
  const QString good = f.WriteLines("good.fwf", kProject);
  QStringList broken = kProject;
  // The extra tag comes after the closing tag of the only file set, so the load fails on the
  // file's structure and not on a value.
  broken.append("<9:x>");
  const QString bad = f.WriteLines("bad.fwf", broken);

  const QString log = "/log:" + f.folder.file("run.log");
  const QString file = f.MakeFile("in/a.tif");
  // Without a display only a run makes sense: anything else says so and ends.
  const ProgramRun shown = RunProgram({good});
  // Status 2 is expected for a missing display, apart from the 1 that other failed starts return.
  EXPECT_EQ(shown.status, 2);
  EXPECT_TRUE(shown.stdErr.contains("no display")) << shown.stdErr.toStdString();
  const ProgramRun opened = RunProgram({good, "/run", log});
  EXPECT_EQ(opened.status, 0);
  EXPECT_EQ(opened.stdErr, "");
  const ProgramRun built = RunProgram({"/FS:S", "/file:" + file, "/run", log});
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.stdErr, "");
  const ProgramRun failed = RunProgram({bad, "/run"});
  EXPECT_NE(failed.status, 0);
  EXPECT_TRUE(failed.stdErr.contains("File Load Error: Invalid file format.")) << failed.stdErr.toStdString();
  // The two names differ only in case and still clash, so the second file set is refused.
  const ProgramRun badLine = RunProgram({"/FS:S", "/FS:s", "/run"});
  EXPECT_NE(badLine.status, 0);
  EXPECT_TRUE(badLine.stdErr.contains("Error Reading Command Line:457:")) << badLine.stdErr.toStdString();
  // A body that mentions "/hide" is no switch, or the line would be refused.
  const ProgramRun mail = RunProgram({"/FS:S", "/file:/a.tif", "/EMAIL:", "/fs:S,a@b,Note,add /hide and /remove"});
  EXPECT_FALSE(mail.stdErr.contains("/hide cannot be specified")) << mail.stdErr.toStdString();
  // With no "/run" as a switch of its own, the line is accepted and gets as far as needing a
  // display.
  EXPECT_TRUE(mail.stdErr.contains("no display")) << mail.stdErr.toStdString();
  // A 31st argument is refused, named, rather than dropped unread.
  QStringList many;
  // "/FS:S", 28 files and "/log:" make 30 arguments, so "/run" is the 31st and the one the message
  // must name.
  for (int k = 0; k < 28; ++k) many << "/file:" + file;
  const QString ownLog = f.folder.file("many.log");
  const ProgramRun dropped = RunProgram(QStringList{"/FS:S"} + many + QStringList{"/log:" + ownLog, "/run", "/hide"});
  EXPECT_NE(dropped.status, 0) << dropped.stdErr.toStdString();
  EXPECT_TRUE(dropped.stdErr.contains("Too many arguments: Ferrywing reads at most 30, and \"/run\""))
      << dropped.stdErr.toStdString();
  // "/log:" was within the limit, so a log here would mean that the run had started anyway.
  EXPECT_FALSE(QFile::exists(ownLog));
  // A project file directly under "/" is a project file, not a switch.
  const ProgramRun rootFile = RunProgram({"/nonexist-ferrywing-test.fwf", "/run"});
  EXPECT_NE(rootFile.status, 0);
  // The whole output is compared: the program's name, then the same two-line text that the message
  // box shows.
  EXPECT_EQ(rootFile.stdErr, "Ferrywing: File Load Error: File not found.\n/nonexist-ferrywing-test.fwf\n");
  // A hidden run of a project without transfers ends without a message.
  const ProgramRun run = RunProgram({good, "/run", "/hide", log});
  EXPECT_EQ(run.status, 0) << run.stdErr.toStdString();
  EXPECT_EQ(run.stdErr, "");
}

// Run once with XDG_STATE_HOME set and once without, which covers both places the state folder can
// be.
TEST(Program, RunsWhenItsFolderCannotBeWritten) {
  // Without "/log:" the log goes to the user's state folder.
  const struct {
    const char* name;
    bool stateHome;
  } cases[] = {{"XDG_STATE_HOME", true}, {"~/.local/state", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder root;
    const QString home = root.file("home");
    // The input folder and file are opened to everybody, so that the file's staying is the
    // program's decision and not a delete refused by permissions.
    QDir().mkpath(root.file("in"));
    ::chmod(QFile::encodeName(root.file("in")).constData(), 0777);
    const QString file = root.Write("in/a.tif", "a");
    ::chmod(QFile::encodeName(file).constData(), 0666);
    QProcessEnvironment env = NoDisplay();
    // A value inherited from the tests' own environment would otherwise decide the second case
    // too.
    env.remove("XDG_STATE_HOME");
    if (c.stateHome) env.insert("XDG_STATE_HOME", home + "/state");
    const ProgramRun run =
        RunFromUnwritableFolder(root.path(), home, env, {"/FS:S", "/file:" + file, "/remove", "/run", "/hide"});
    // No transfer sent the file, so it stays, and the status says so.
    EXPECT_EQ(run.status, 1) << run.stdErr.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    const QString log = (c.stateHome ? home + "/state" : home + "/.local/state") + "/Ferrywing/temp.log";
    // The log is compared byte for byte, with its CRLF line ends.
    EXPECT_EQ(testing_support::ReadAll(log),
              "---Removing S\r\n  -Kept " + file.toUtf8() + ": no transfer of this run sent it\r\n");
    // The copied program lives in this folder, so no log may turn up beside it.
    EXPECT_FALSE(QFile::exists(root.file("program/temp.log")));
  }
}

TEST(Program, AScheduledRunWhoseDisplayIsGoneRunsOffscreen) {
  FerrywingFixture f;
  const QString file = f.MakeFile("in/a.tif");
  const QString log = f.folder.file("run.log");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A platform named here would be used whatever DISPLAY says, and the dead display would never
  // come into play. WAYLAND_DISPLAY goes for a like reason.
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  env.insert("DISPLAY", DeadDisplay());
  QProcess process;
  process.setProcessEnvironment(env);
  // As the scheduler starts it: "/run" without "/hide".
  process.start(FERRYWING_EXE, {"/FS:S", "/file:" + file, "/remove", "/log:" + log, "/run"});
  const ProgramRun run = Finish(process);
  // It ran: the removal wrote its line (no transfer sent the file, so it stays).
  EXPECT_EQ(run.status, 1) << run.stdErr.toStdString();
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(testing_support::ReadAll(log),
            "---Removing S\r\n  -Kept " + file.toUtf8() + ": no transfer of this run sent it\r\n");
}

// The body "10%2%" contains "%2%", which reads as a placeholder that nothing fills in. The run is
// hidden, so the failure shows only in the log and in the returned 1, without a message.
TEST(Startup, AMessageWithALeftoverPlaceholderFailsTheRun) {
  // Nothing goes out: the file is logged as failed before any mail server is asked.
  FerrywingFixture f;
  const QString file = f.MakeFile("in/a.tif");
  const QString log = f.folder.file("run.log");
  const QStringList args{"/FS:S",       "/file:" + file, "/EMAIL:", "/fs:S,ann@example.test,Rates,10%2%",
                         "/log:" + log, "/run",          "/hide"};
  HeadlessMainWindow window(f.app);
  EXPECT_EQ(RunFerrywing(f.app, window, Args(args)), 1);
  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(log)),
            "EmailTransfer1\r\nS  \r\n    Transfer of " + file + " failed.\r\n");
  // The second run starts without the first one's log. It repeats the same arguments in the real
  // program to check that the 1 also arrives as its exit status.
  QFile::remove(log);
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(run.status, 1) << run.stdErr.toStdString();
}

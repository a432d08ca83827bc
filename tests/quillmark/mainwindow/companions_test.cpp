// The companion programs started from the main window: stand-ins in a
// program folder whose path holds blanks record the arguments they get, and
// wait for the test before they end, so each start is seen to return while
// its program still runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "tests/quillmark/mainwindow/main_window_fixture.h"

using namespace quillmark;

namespace {

// Writes the number of its arguments and the arguments, each ended by NUL, then waits for "release" (or for
// its folder to go) before it marks itself done.
const char kStandIn[] =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\"); n=$(basename \"$0\")\n"
    "printf '%s\\0' \"$#\" \"$@\" > \"$d/$n.args.tmp\" && mv \"$d/$n.args.tmp\" \"$d/$n.args\"\n"
    "while [ ! -e \"$d/release\" ] && [ -d \"$d\" ]; do sleep 0.05; done\n"
    "[ -d \"$d\" ] && touch \"$d/$n.done\"\n";

// Waits until the file is there; a cap far above any start keeps a broken
// start from hanging the run.
bool WaitFor(const QString& path) {
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(path)) {
    if (clock.elapsed() > 120000) return false;
    QThread::msleep(10);
  }
  return true;
}

class Companions : public mainwindow_testing::MainWindowTest {
 protected:
  // The folder's name holds blanks and a part that looks like a switch, so a path split at blanks
  // would fail to start anything. Clearing the prompter leaves each test with only the calls it
  // causes itself.
  Companions() {
    qm.ProgramFolder = Dir("program folder -x");
    QDir().mkpath(qm.ProgramFolder);
    prompter.Clear();
  }
  ~Companions() override {
    // Every stand-in ends before the folder goes.
    QFile release(qm.ProgramFolder + "/release");
    release.open(QIODevice::WriteOnly);
    release.close();
    for (const QString& program : started) WaitFor(qm.ProgramFolder + "/" + program + ".done");
  }
  // With executable false the script is written but gets no execute permission, which gives the
  // case of a file that is present yet cannot be started.
  void AddStandIn(const QString& program, bool executable = true) {
    const QString path = qm.ProgramFolder + "/" + program;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kStandIn);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
  }
  // The arguments the stand-in got, once it has written them.
  QStringList ArgumentsOf(const QString& program) {
    started << program;
    const QString path = qm.ProgramFolder + "/" + program + ".args";
    // The script writes to a ".tmp" name and then renames it, so once the ".args" file exists it
    // is complete and can be read at once.
    if (!WaitFor(path)) return {"(never started)"};
    // Every argument ends in NUL, so the split leaves one empty piece at the end, which is
    // dropped. "2", "a", "b" thus becomes a count of 2 and the list a, b; the count check would
    // show an argument lost or split in reading.
    QStringList args = QString::fromUtf8(testing_support::ReadAll(path)).split(QChar(0));
    args.removeLast();
    const int count = args.isEmpty() ? -1 : args.takeFirst().toInt();
    EXPECT_EQ(count, args.size());
    return args;
  }
  // The ".done" file comes only after the destructor's release, so its absence means the program
  // has not ended. It is also absent for a program that never started, so ask this only after
  // ArgumentsOf has seen the start.
  bool StillRunning(const QString& program) const { return !QFile::exists(qm.ProgramFolder + "/" + program + ".done"); }
  // Triggering a disabled action does nothing, so the enabled check turns a silent no-op into a
  // clear failure. A failed assertion leaves only this helper; the calling test goes on.
  void Trigger(const QString& name) {
    auto* action = qobject_cast<QAction*>(Control(name));
    ASSERT_NE(action, nullptr) << name.toStdString();
    ASSERT_TRUE(action->isEnabled()) << name.toStdString();
    action->trigger();
  }
  QStringList started;
};

// One start from one entry. batchOpen sets the batch's idle flag to its opposite, which decides
// whether proofloom is given the temporary or the output folder.
struct StartCase {
  const char* name;
  const char* entry;  // menu entry or toolbar button
  const char* program;
  bool batchOpen;
};

class CompanionStarts : public Companions, public ::testing::WithParamInterface<StartCase> {};

// The entry matters as well as the program: ferrywing gets no arguments from its own menu entry,
// but the whole mail line from the two e-mail entries. Those are told apart by their names,
// spelled "EMail" in the menu and "E-Mail" on the toolbar.
QStringList ExpectedArguments(const StartCase& c, const QuillmarkState& qm) {
  const QString program = QString::fromLatin1(c.program);
  if (program == "proofloom") return {c.batchOpen ? qm.job.TempFolder : qm.job.OutputFolder};
  if (program == "helmwise") return {"/Quillmark"};
  if (QString::fromLatin1(c.entry).contains("EMail") || QString::fromLatin1(c.entry).contains("E-Mail"))
    return {"/FS:Quillmark E-Document", "/file:" + qm.AsNamed(qm.batch.CurrentFile), "/EMAIL:",
            "/fs:Quillmark E-Document,ann@x.org;bob@y.org,Quillmark E-Document,Keywords: \n\rCustomer - Ann Lee\n\r"
            "Reference - $(touch y) /remove"};
  return {};
}

TEST_P(CompanionStarts, PassTheirArgumentsAndReturnWhileTheProgramRuns) {
  const StartCase& c = GetParam();
  const QString program = QString::fromLatin1(c.program);
  AddStandIn(program);
  qm.job.OutputFolder = Dir("released files -R");
  qm.job.TempFolder = Dir("batch pages");
  qm.batch.JobIdle = !c.batchOpen;
  qm.batch.CurrentFile = qm.Held(Dir("released files -R/0001.tif"));
  // Field 1 is left without text, so the expected body goes straight from Customer to Reference.
  SetAttribute(0, Field::FieldName, "Customer");
  SetAttribute(2, Field::FieldName, "Reference");
  qm.panel.box(0).text = "Ann Lee";
  // A shell would run the "$(...)" and a careless split would make "/remove" a switch of its own.
  // The value has to arrive letter for letter inside the one "/fs:" argument.
  qm.panel.box(2).text = "$(touch y) /remove";
  // Queued for every case, though only the e-mail entries ask for it. The last check of the test
  // lets input questions pass and fails on any message box, since a start that works reports
  // nothing.
  prompter.QueueInput("ann@x.org;bob@y.org");

  Trigger(QString::fromLatin1(c.entry));

  EXPECT_EQ(ArgumentsOf(program), ExpectedArguments(c, qm));
  EXPECT_TRUE(StillRunning(program));
  for (const auto& call : prompter.calls()) EXPECT_TRUE(call.isInput) << call.message.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(MainWindow, CompanionStarts,
                         ::testing::Values(StartCase{"frontleaf", "mFrontleaf", "frontleaf", false},
                                           StartCase{"ferrywing", "mFerrywing", "ferrywing", false},
                                           StartCase{"proofloomIdle", "mProofloom", "proofloom", false},
                                           StartCase{"proofloomDuringABatch", "mProofloom", "proofloom", true},
                                           StartCase{"guide", "mTips", "helmwise", false},
                                           StartCase{"emailFromTheMenu", "mEMail", "ferrywing", true},
                                           StartCase{"emailFromTheToolbar", "Toolbar1_E-Mail", "ferrywing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Companions, GettingStartedTurnsTheGuideBackOnForTheNextStart) {
  AddStandIn("helmwise");
  settings.setValue("Options/Show Tips at Startup", "0");
  Trigger("mTips");
  EXPECT_EQ(settings.value("Options/Show Tips at Startup").toString(), "1");
  EXPECT_EQ(ArgumentsOf("helmwise"), QStringList{"/Quillmark"});
}

// The one trigger of mShowEMailSettings turns the setting off. The list then has the four usual
// mail arguments followed by the two that hide the run, which is why it is cut at 4.
TEST_F(Companions, HiddenEMailRunsFerrywingAtOnceWithoutItsWindow) {
  AddStandIn("ferrywing");
  qm.batch.CurrentFile = qm.Held(Dir("0001.tif"));
  Trigger("mShowEMailSettings");
  prompter.QueueInput("a@x");
  Trigger("mEMail");
  const QStringList args = ArgumentsOf("ferrywing");
  ASSERT_EQ(args.size(), 6);
  EXPECT_EQ(args.mid(4), (QStringList{"/run", "/hide"}));
}

struct MissingCase {
  const char* name;
  const char* entry;
  const char* program;
  bool fileThere;  // present but not executable
};

class MissingPrograms : public Companions, public ::testing::WithParamInterface<MissingCase> {};

// The e-mail entries ask for recipients before they try the start, so the message is looked for in
// the last call and not the first. Nothing runs here and ArgumentsOf is not called, so the
// destructor has no program to wait for.
TEST_P(MissingPrograms, AreNamedInAMessageFromMenuAndToolbarAlike) {
  const MissingCase& c = GetParam();
  if (c.fileThere) AddStandIn(QString::fromLatin1(c.program), /*executable=*/false);
  qm.batch.CurrentFile = qm.Held(Dir("0001.tif"));
  prompter.QueueInput("a@x");
  Trigger(QString::fromLatin1(c.entry));
  ASSERT_FALSE(prompter.calls().empty());
  const common::MessageRequest& box = prompter.calls().back().message;
  EXPECT_EQ(box.text, "Unable to start " + qm.ProgramFolder + "/" + c.program + ".");
  EXPECT_EQ(box.title, "Quillmark");
  EXPECT_EQ(box.icon, common::MsgIcon::Exclamation);
  EXPECT_EQ(box.buttons, common::MsgButtons::OK);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MissingPrograms,
                         ::testing::Values(MissingCase{"frontleaf", "mFrontleaf", "frontleaf", false},
                                           MissingCase{"ferrywing", "mFerrywing", "ferrywing", false},
                                           MissingCase{"proofloom", "mProofloom", "proofloom", false},
                                           MissingCase{"guide", "mTips", "helmwise", false},
                                           MissingCase{"emailMenu", "mEMail", "ferrywing", false},
                                           MissingCase{"emailToolbar", "Toolbar1_E-Mail", "ferrywing", false},
                                           MissingCase{"notExecutable", "mFerrywing", "ferrywing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

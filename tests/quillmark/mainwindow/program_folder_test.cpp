// The suite as a user gets it: the program folder the build makes and the
// one an install into a fresh prefix lays out hold the four programs and
// their manuals, and Quillmark's Run Ferrywing, Run Frontleaf, Run Proofloom
// and Help > Manual reach the real programs and the real manual there.
//
// The programs are started detached, so they are nobody's children; the test
// makes itself their subreaper, which hands each one to it as its child and
// lets it see the process by its id: running, or ended with its status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "platform/system/shell_open.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/stand_in_path.h"

using namespace quillmark;

namespace {

const char* const kPrograms[] = {"quillmark", "ferrywing", "frontleaf", "proofloom"};

struct Manual {
  const char* program;
  const char* file;
};
const Manual kManuals[] = {{"Quillmark", "manual.pdf"},
                           {"Ferrywing", "FWManual.pdf"},
                           {"Frontleaf", "FLManual.pdf"},
                           {"Proofloom", "PLManual.pdf"}};

// A process this test adopted: its id, its name as the kernel keeps it, its
// state letter ('Z' once it has ended) and, while it runs, its executable.
struct Adopted {
  pid_t pid = 0;
  QString name;
  char state = 0;
  QString executable;
};

std::optional<Adopted> AdoptedNamed(const QString& name) {
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    // "pid (name) state ppid ..."; the name may hold blanks, so it is cut at
    // the last ")".
    const QString stat = QString::fromUtf8(testing_support::ReadAll("/proc/" + entry + "/stat"));
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QStringList rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[1].toInt() != getpid()) continue;
    Adopted process{pid, stat.mid(open + 1, close - open - 1), rest[0].at(0).toLatin1(), {}};
    if (process.name != name) continue;
    process.executable = QFileInfo("/proc/" + entry + "/exe").symLinkTarget();
    return process;
  }
  return std::nullopt;
}

// Waits for the started program to show up as this test's child under its
// own name; a cap far above any start keeps a broken start from hanging.
std::optional<Adopted> WaitForAdopted(const QString& name) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 120000) {
    if (auto process = AdoptedNamed(name)) return process;
    QThread::msleep(10);
  }
  return std::nullopt;
}

// Ends the adopted process (by its id) and collects its exit status: the
// status it ended with by itself, or -1 when it was still running.
int EndAdopted(const Adopted& process) {
  if (process.state != 'Z') kill(process.pid, SIGTERM);
  int status = 0;
  if (waitpid(process.pid, &status, 0) != process.pid) return -2;
  return process.state == 'Z' && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QString Canonical(const QString& path) {
  return QFileInfo(path).canonicalFilePath();
}

struct Where {
  const char* name;
  bool installed;
};

class ProgramFolder : public mainwindow_testing::MainWindowTest, public ::testing::WithParamInterface<Where> {
 protected:
  ProgramFolder() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The programs keep their window places per user: in the test's folder.
    savedConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Dir("config").toUtf8());
  }
  ~ProgramFolder() override {
    qputenv("XDG_CONFIG_HOME", savedConfig_);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  // The program folder of the build, or of an install of it into a fresh
  // prefix (with the prefix).
  QString Folder() {
    if (!GetParam().installed) return QM_PROGRAM_DIR;
    prefix = Dir("prefix with blank");
    const testing_support::ToolResult install =
        testing_support::RunTool(QM_CMAKE, {"--install", QM_BUILD_DIR, "--prefix", prefix});
    EXPECT_EQ(install.exitCode, 0) << install.err.toStdString();
    return prefix + "/" + QM_INSTALL_PROGRAM_DIR;
  }
  void Trigger(const QString& name) {
    auto* action = qobject_cast<QAction*>(Control(name));
    ASSERT_NE(action, nullptr) << name.toStdString();
    ASSERT_TRUE(action->isEnabled()) << name.toStdString();
    action->trigger();
  }
  QString prefix;

 private:
  QByteArray savedConfig_;
};

TEST_P(ProgramFolder, RunFerrywingFrontleafAndProofloomStartThePrograms) {
  qm.ProgramFolder = Folder();
  qm.job.OutputFolder = Dir("out");
  QDir().mkpath(qm.job.OutputFolder);
  qm.batch.JobIdle = true;
  prompter.Clear();
  const struct {
    const char* entry;
    const char* program;
  } starts[] = {{"mFerrywing", "ferrywing"}, {"mFrontleaf", "frontleaf"}, {"mProofloom", "proofloom"}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.program);
    Trigger(start.entry);
    const std::optional<Adopted> process = WaitForAdopted(start.program);
    ASSERT_TRUE(process) << "no " << start.program << " was started";
    const int status = EndAdopted(*process);
    if (process->state != 'Z') {
      EXPECT_EQ(process->executable, Canonical(qm.ProgramFolder + "/" + start.program));
    } else {
      // The test draws nowhere, and a program opened from it inherits that:
      // each refuses such a platform at once (2), so on a busy machine any
      // of them may have ended before it is looked at.
      EXPECT_EQ(status, 2) << start.program << " ended with " << status;
    }
  }
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

TEST_P(ProgramFolder, HelpManualOpensTheManualOfTheProgramFolder) {
  qm.ProgramFolder = Folder();
  testing_support::TempFolder opener;
  testing_support::WriteStandIn(opener, "xdg-open", "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  const testing_support::StandInPath path(opener.path());
  prompter.Clear();

  Trigger("mDirections");
  while (platform::system::PendingShellOpens() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(opener.file("opened"))).trimmed(),
            qm.ProgramFolder + "/manual.pdf");
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

// Every manual is a real PDF that names its program, for the programs' Help
// menus to open.
TEST_P(ProgramFolder, HoldsEveryProgramAndItsManual) {
  const QString folder = Folder();
  for (const char* program : kPrograms) EXPECT_TRUE(QFileInfo(folder + "/" + program).isExecutable()) << program;
  for (const char* file : {"BlankDB.db", "Quillmark.ini", "auditreasons.txt", "CDFiles/index.html"})
    EXPECT_TRUE(QFileInfo(folder + "/" + file).isFile()) << file;
  for (const Manual& manual : kManuals) {
    SCOPED_TRACE(manual.file);
    const QString pdf = folder + "/" + manual.file;
    const testing_support::ToolResult info = testing_support::RunTool("pdfinfo", {pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QRegularExpression title(QString("^Title:\\s+") + manual.program + " Manual$",
                                   QRegularExpression::MultilineOption);
    EXPECT_TRUE(title.match(info.out).hasMatch()) << info.out.toStdString();
    const testing_support::ToolResult text = testing_support::RunTool("pdftotext", {pdf, "-"});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_GE(text.out.count(manual.program), 3) << text.out.toStdString();
  }
}

// Quotes left open by a piece of a command line.
bool QuotesClosed(const QString& text) {
  QChar quote;
  for (const QChar c : text)
    if (c == '"' || c == '\'') quote = quote.isNull() ? c : (quote == c ? QChar() : quote);
  return quote.isNull();
}

// Every code line of the manuals' Markdown is in the PDF's text as
// pdftotext -layout reads it, in order and whole: on one line, or broken
// between its arguments (never inside quotes) into lines that end in " \"
// but the last, so it pastes into a shell as the one command it is. A page's
// number may fall between the pieces.
TEST_P(ProgramFolder, ManualsCutNoCodeLine) {
  const QString folder = Folder();
  const struct {
    const char* markdown;
    const char* pdf;
  } manuals[] = {{"quillmark.md", "manual.pdf"},
                 {"ferrywing.md", "FWManual.pdf"},
                 {"frontleaf.md", "FLManual.pdf"},
                 {"proofloom.md", "PLManual.pdf"}};
  int codeLines = 0;
  int brokenLines = 0;
  for (const auto& manual : manuals) {
    SCOPED_TRACE(manual.pdf);
    const testing_support::ToolResult text =
        testing_support::RunTool("pdftotext", {"-layout", folder + "/" + manual.pdf, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    QStringList pdfLines;
    for (const QString& line : text.out.split('\n')) {
      const QString simple = line.simplified();
      if (!simple.isEmpty() && !QRegularExpression("^\\d+$").match(simple).hasMatch()) pdfLines << simple;
    }
    qsizetype next = 0;
    bool inCode = false;
    const QString source = QString::fromUtf8(testing_support::ReadAll(QString(QM_MANUAL_DIR) + "/" + manual.markdown));
    for (const QString& markdownLine : source.split('\n')) {
      if (markdownLine.startsWith("```")) {
        inCode = !inCode;
        continue;
      }
      const QString line = markdownLine.simplified();
      if (!inCode || line.isEmpty()) continue;
      ++codeLines;
      bool found = false;
      for (qsizetype at = next; at < pdfLines.size() && !found; ++at) {
        if (pdfLines[at] == line) {
          found = true;
          next = at + 1;
          continue;
        }
        if (!pdfLines[at].endsWith(" \\") || !line.startsWith(pdfLines[at].chopped(2) + " ")) continue;
        QStringList pieces;
        qsizetype end = at;
        for (; end < pdfLines.size(); ++end) {
          const bool more = pdfLines[end].endsWith(" \\");
          pieces << (more ? pdfLines[end].chopped(2) : pdfLines[end]);
          if (!more) break;
        }
        if (pieces.join(' ') != line) continue;
        found = true;
        next = end + 1;
        ++brokenLines;
        for (const QString& piece : pieces) EXPECT_TRUE(QuotesClosed(piece)) << piece.toStdString();
      }
      EXPECT_TRUE(found) << "not whole, or broken inside an argument: " << line.toStdString();
    }
  }
  EXPECT_GE(codeLines, 6);
  EXPECT_GE(brokenLines, 3) << "the long command lines of the manuals";
}

// An install puts a link per program in bin/, and a desktop entry and an
// icon per program where the desktop's menu finds them; the entries start
// the programs through those links.
class InstalledSuite : public ProgramFolder {};

TEST_P(InstalledSuite, LinksEveryProgramWithADesktopEntryAndIcon) {
  const QString folder = Folder();
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const QString link = prefix + "/bin/" + program;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Canonical(link), Canonical(folder + "/" + program));
    const QString entry = prefix + "/share/applications/" + program + ".desktop";
    const testing_support::ToolResult check = testing_support::RunTool("desktop-file-validate", {entry});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out + check.err, "");
    EXPECT_TRUE(testing_support::ReadAll(entry).contains("\nExec=\"" + link.toUtf8() + "\" %f\n"));
    EXPECT_TRUE(testing_support::ReadAll(entry).contains(QByteArray("\nIcon=") + program + "\n"));
    EXPECT_TRUE(QFileInfo(prefix + "/share/icons/hicolor/scalable/apps/" + program + ".svg").isFile());
  }
}

// The job, project and sheet files are types of their own, each opened by
// its program: shared-mime-info and the desktop's entry cache read the
// installed files as a desktop would (in a copy, so the prefix holds only
// what the install put there).
TEST_P(InstalledSuite, DeclaresTheTypesOfItsFilesForTheirPrograms) {
  Folder();
  const QString copy = Dir("share");
  ASSERT_EQ(testing_support::RunTool("cp", {"-r", prefix + "/share", copy}).exitCode, 0);
  ASSERT_EQ(testing_support::RunTool("update-mime-database", {copy + "/mime"}).exitCode, 0);
  ASSERT_EQ(testing_support::RunTool("update-desktop-database", {copy + "/applications"}).exitCode, 0);
  const QByteArray globs = testing_support::ReadAll(copy + "/mime/globs2");
  const QByteArray entries = testing_support::ReadAll(copy + "/applications/mimeinfo.cache");
  const struct {
    const char* type;
    const char* glob;
    const char* program;
  } types[] = {{"application/x-quillmark-job", "*.qmc", "quillmark"},
               {"application/x-ferrywing-project", "*.fwf", "ferrywing"},
               {"application/x-frontleaf-sheet", "*.flf", "frontleaf"}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    EXPECT_TRUE(globs.contains(QByteArray(":") + t.type + ":" + t.glob + "\n")) << globs.data();
    EXPECT_TRUE(entries.contains(QByteArray("\n") + t.type + "=" + t.program + ".desktop;")) << entries.data();
  }
}

const auto kWhereName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Suite, ProgramFolder,
                         ::testing::Values(Where{"BuildFolder", false}, Where{"InstalledPrefix", true}), kWhereName);
INSTANTIATE_TEST_SUITE_P(Suite, InstalledSuite, ::testing::Values(Where{"InstalledPrefix", true}), kWhereName);

}  // namespace

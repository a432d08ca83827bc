// A checked removal stopped after it moved its entry aside leaves it under a
// private name in a folder no other run may ever remove from again (an input
// folder another station fills, an output folder, a log folder). The next
// run of any program puts it back from the user's removal record, wherever
// it is, and names it when its name has been taken since; a removal running
// now keeps what it holds. Real children: the removal killed (or stopped)
// by the fault shim at its unlink of the private name, then the programs as
// the user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include "common/file_removal.h"
#include "common/removal_record.h"
#include "common/user_folders.h"
#include "tests/support/fault_injection.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadAll;
using testing_support::TempFolder;

const QString kChild = QStringLiteral(MOVE_FAULT_CHILD);

struct ProgramRun {
  const char* folder;  // what the folder is to the user
  QString program;
  QStringList arguments;  // a run that ends by itself without a display
};

const ProgramRun kRuns[] = {
    {"input", QStringLiteral(QUILLMARK_PROGRAM), {QStringLiteral("/q")}},
    {"output", QStringLiteral(FERRYWING_PROGRAM), {QStringLiteral("/run"), QStringLiteral("/hide")}},
    {"log", QStringLiteral(FRONTLEAF_PROGRAM), {}},
};

// The next run of a program: stopped removals are put back at its start,
// whatever it then does.
QString RunProgram(const ProgramRun& run, const QString& config) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(config);
  process.start(run.program, run.arguments);
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(-1));
  return QString::fromUtf8(process.readAllStandardError());
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

std::string Record() {
  return Entries(common::RemovalRecordFolder()).join(u' ').toStdString();
}

// The child's call that unlinks the private name: the entry is aside then.
int UnlinkOfPrivateName(const QStringList& args) {
  const QStringList points = testing_support::FaultPoints(kChild, args);
  const qsizetype unlink = points.indexOf(QRegularExpression(QStringLiteral("^unlink .*\\.qmremove$")));
  EXPECT_GE(unlink, 0) << points.join(u'\n').toStdString();
  return int(unlink) + 1;
}

// A page in a folder of the row's kind, and the child that removes it.
class StoppedRemoval : public ::testing::TestWithParam<ProgramRun> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(folder));
    WritePage("the page");
    unlink = UnlinkOfPrivateName(args);
    ASSERT_EQ(Entries(folder), QStringList()) << "the removal removes when nothing stops it";
  }
  void WritePage(const QByteArray& bytes) const { root.Write(kind + u'/' + name, bytes); }
  QString Next() const { return RunProgram(GetParam(), config.path()); }

  // A record of the test's own: the rest of the suite's children leave
  // theirs in the suite's state folder.
  TempFolder state;
  testing_support::ScopedEnvironment stateHome{"XDG_STATE_HOME", state.path()};
  TempFolder root;
  TempFolder config;
  const QString kind = QString::fromLatin1(GetParam().folder);
  const QString folder = root.file(kind);
  const QString name = QStringLiteral("page 0001.tif");
  const QString page = folder + u'/' + name;
  const QStringList args{QStringLiteral("remove-checked"), folder, name};
  int unlink = 0;
};

TEST_P(StoppedRemoval, TheNextRunPutsItBackOrNamesIt) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "its name taken since" : "its name free");
    WritePage("the page");
    const testing_support::FaultRun killed =
        testing_support::RunWithFault(kChild, args, unlink, testing_support::Fault::Kill);
    ASSERT_TRUE(killed.killed) << killed.err.toStdString();
    const QStringList aside = Entries(folder);
    ASSERT_EQ(aside.size(), 1);
    ASSERT_TRUE(aside.first().endsWith(QStringLiteral(".qmremove")));
    const QString asidePath = folder + u'/' + aside.first();
    if (taken) WritePage("another station's page");

    const QString err = Next();
    if (taken) {
      EXPECT_EQ(Entries(folder), (QStringList{aside.first(), name}));
      EXPECT_EQ(ReadAll(page), "another station's page");
      EXPECT_EQ(ReadAll(asidePath), "the page");
      EXPECT_TRUE(err.contains(asidePath) && err.contains(page)) << err.toStdString();
      EXPECT_EQ(Entries(common::RemovalRecordFolder()).size(), 1) << "kept until its name is free";
      ASSERT_TRUE(QFile::remove(page));
      Next();
    }
    EXPECT_EQ(Entries(folder), QStringList{name}) << err.toStdString();
    EXPECT_EQ(ReadAll(page), "the page");
    EXPECT_EQ(Record(), "") << "the record went with the removal";
    ASSERT_TRUE(QFile::remove(page));
  }
}

// A removal stopped where the one above was killed, while a program
// starts and while another removal from the folder begins: what it holds
// stays aside, and it ends as it would have.
TEST_P(StoppedRemoval, ARemovalRunningNowIsLeftAlone) {
  WritePage("the page");
  QStringList whileRunning;
  QString err;
  const testing_support::FaultRun removal = testing_support::RunStoppedAt(kChild, args, unlink, [&] {
    err = Next();
    // Nor does a removal from the folder itself take it back.
    common::PutBackHalfRemoved(folder);
    whileRunning = Entries(folder);
  });
  ASSERT_EQ(whileRunning.size(), 1) << err.toStdString();
  EXPECT_TRUE(whileRunning.first().endsWith(QStringLiteral(".qmremove"))) << err.toStdString();
  EXPECT_EQ(removal.exitCode, 0) << removal.err.toStdString();
  EXPECT_EQ(Entries(folder), QStringList());
  EXPECT_EQ(Record(), "");
}

INSTANTIATE_TEST_SUITE_P(Folders, StoppedRemoval, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<ProgramRun>& info) {
                           return std::string(info.param.folder) + "Folder";
                         });

// A start stopped between making its journal and naming it leaves an empty
// "<hex>.new". The next run removes it only when it takes its lock itself,
// it is empty and it was made before that run started; another start may
// hold its own unlocked for a moment.
TEST(UnnamedJournals, TheNextRunRemovesOnlyAnEmptyUnlockedOneMadeBeforeIt) {
  TempFolder state;
  const testing_support::ScopedEnvironment stateHome("XDG_STATE_HOME", state.path());
  TempFolder config;
  common::MakeJobStateFolder(QStringLiteral("Quillmark"), common::RemovalRecordFolder());
  const QString folder = common::RemovalRecordFolder();
  const auto plant = [&folder](const char* name, const QByteArray& bytes) {
    QFile file(folder + u'/' + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  plant("0123456789abcdef0123456789abcdef.new", "");
  plant("11111111111111111111111111111111.new", "+1 2 3 4 eA== eA== eA==\n");
  const QString held = plant("22222222222222222222222222222222.new", "");
  const QString later = plant("33333333333333333333333333333333.new", "");
  // Another start's, locked as a start locks it.
  const int fd = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
  // One stamped after the run starts.
  const struct timespec ahead[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(later).constData(), ahead, 0), 0);

  const QString err = RunProgram(kRuns[0], config.path());
  EXPECT_EQ(Entries(folder), (QStringList{"11111111111111111111111111111111.new",
                                          "22222222222222222222222222222222.new",
                                          "33333333333333333333333333333333.new"}))
      << err.toStdString();
  ::close(fd);
}

}  // namespace

// A folder's name is the bytes the system holds, wherever a run meets it:
// the working folder a job's relative folders are read from, the target of
// a link to the temporary folder, an input or output folder given on the
// command line. "sc\xff" and a stranger's look-alike "sc\xEF\xBF\xBD" (what
// the byte becomes once decoded to text) are two folders: the operator's
// page is taken from and released into the operator's own, and nothing of
// the look-alike is read, made or changed. Real automatic runs of an
// ordinary operator, with and without the look-alike beside its folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <vector>

#include "common/file_removal.h"
#include "common/name_bytes.h"
#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_accounts.h"

using namespace quillmark;

// Named: a unity build joins this file's helpers with other tests'.
namespace byte_named_folders {

class ByteNamedFolders : public release_testing::AccountStationsTest {};

QByteArray Bytes(const QString& path) {
  return common::NameBytes(path);
}

// Every entry below `folder` (bytes), relative to it, each file with its
// size and owner: what a run may not change in a folder it must not use.
QStringList Entries(const QByteArray& folder, const QByteArray& prefix = {}) {
  QStringList entries;
  DIR* dir = ::opendir(folder.constData());
  if (dir == nullptr) return {QStringLiteral("(none)")};
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::lstat((folder + '/' + name).constData(), &info) != 0) continue;
    const QString shown = common::ShownName(common::NameFromBytes(prefix + name));
    entries << QStringLiteral("%1 %2 %3").arg(shown).arg(info.st_size).arg(info.st_uid);
    if (S_ISDIR(info.st_mode)) entries << Entries(folder + '/' + name, prefix + name + '/');
  }
  ::closedir(dir);
  entries.sort();
  return entries;
}

void MakeFolder(const QByteArray& path, const testing_support::Account& owner, mode_t mode) {
  ASSERT_EQ(::mkdir(path.constData(), mode), 0) << path.constData();
  ASSERT_EQ(::chown(path.constData(), owner.uid, owner.gid), 0);
  ASSERT_EQ(::chmod(path.constData(), mode), 0);
}

// A one-page G4 TIFF of `owner`'s at `path`.
void MakePage(const QByteArray& path, const testing_support::Account& owner, const QString& scratch) {
  release_testing::MakePages(scratch, 1);
  ASSERT_EQ(::rename(Bytes(scratch).constData(), path.constData()), 0) << path.constData();
  ASSERT_EQ(::chown(path.constData(), owner.uid, owner.gid), 0);
  ASSERT_EQ(::chmod(path.constData(), 0644), 0);
}

// "quillmark ARGS /q" run by `account` in `folder`, every argument these
// very bytes (a QProcess would encode them from text): its exit status;
// what it wrote on standard error in `errors`.
int RunAs(const testing_support::Account& account, const QString& program, const QByteArray& folder,
          std::vector<QByteArray> args, const QByteArray& home, const QString& errorFile, QString& errors) {
  args.insert(args.begin(), Bytes(program));
  args.push_back("/q");
  std::vector<QByteArray> environment{"PATH=/usr/bin:/bin",
                                      "QT_QPA_PLATFORM=offscreen",
                                      "HOME=" + home,
                                      "XDG_STATE_HOME=" + home + "/state",
                                      "XDG_CONFIG_HOME=" + home + "/config",
                                      "XDG_RUNTIME_DIR=" + home + "/run"};
  std::vector<char*> argv, envp;
  for (QByteArray& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (QByteArray& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int err = ::open(Bytes(errorFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int status = testing_support::RunAsAccount(account, [&] {
    if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.constData()) != 0) return 126;
    ::umask(022);
    ::execve(argv[0], argv.data(), envp.data());
    return 127;
  });
  if (err >= 0) ::close(err);
  errors = QString::fromUtf8(common::ReadFileBytes(errorFile));
  return status;
}

TEST_F(ByteNamedFolders, TheOperatorsOwnFolderIsUsedNeverItsLookAlike) {
  const testing_support::Account& op = accounts->operatorAccount();
  const testing_support::Account& stranger = accounts->stranger();
  // Where the name that is no UTF-8 enters the run.
  enum class Place {
    WorkingFolder,  // the job and its relative folders in "sc\xff", the run started there
    TempFolder,     // the temporary folder a link of the operator's to "caf\xe9"
    InputFolder,    // "/i:in\xff"
    OutputFolder,   // "/o:out\xff"
  };
  struct Row {
    const char* name;
    Place place;
    QByteArray own;  // the operator's folder
    bool lookAlike;  // a stranger's folder every account may write, under the name U+FFFD in place of the byte
  };
  const Row rows[] = {
      {"working folder sc\\xff", Place::WorkingFolder, "sc\xff", false},
      {"working folder sc\\xff beside its look-alike", Place::WorkingFolder, "sc\xff", true},
      {"temporary folder caf\\xe9", Place::TempFolder, "caf\xe9", false},
      {"temporary folder caf\\xe9 beside its look-alike", Place::TempFolder, "caf\xe9", true},
      {"input folder in\\xff", Place::InputFolder, "in\xff", false},
      {"input folder in\\xff beside its look-alike", Place::InputFolder, "in\xff", true},
      {"output folder out\\xff", Place::OutputFolder, "out\xff", false},
      {"output folder out\\xff beside its look-alike", Place::OutputFolder, "out\xff", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const testing_support::ReachableFolder base;
    const QByteArray root = Bytes(base.path());
    const QByteArray own = root + '/' + row.own;
    QByteArray twin = root + '/' + row.own;
    twin.replace(twin.size() - 1, 1, "\xEF\xBF\xBD");
    MakeFolder(own, op, row.place == Place::TempFolder ? 0700 : 0755);
    // The folders the row does not name by bytes, plain.
    const bool relative = row.place == Place::WorkingFolder;
    const QByteArray folders = relative ? own : root;
    for (const char* name : {"home", "home/state", "home/config", "home/run"}) MakeFolder(root + '/' + name, op, 0700);
    for (const char* name : {"in", "out", "log", "temp"}) {
      if ((row.place == Place::InputFolder && QByteArray(name) == "in") ||
          (row.place == Place::OutputFolder && QByteArray(name) == "out") ||
          (row.place == Place::TempFolder && QByteArray(name) == "temp"))
        continue;
      MakeFolder(folders + '/' + name, op, QByteArray(name) == "temp" ? 0700 : 0755);
    }
    const QByteArray input = row.place == Place::InputFolder ? own : folders + "/in";
    const QByteArray output = row.place == Place::OutputFolder ? own : folders + "/out";
    MakePage(input + "/p1.tif", op, base.file("scratch.tif"));
    if (row.lookAlike) {
      // The stranger's look-alike, with what a run taken there would use:
      // a page, and the folders a relative job names.
      MakeFolder(twin, stranger, 0777);
      if (relative)
        for (const char* name : {"in", "out", "log", "temp"}) MakeFolder(twin + '/' + name, stranger, 0777);
      MakePage(twin + (relative ? "/in/p1.tif" : "/p1.tif"), stranger, base.file("scratch.tif"));
    }
    const QStringList twinBefore = Entries(twin);

    NewJob();
    const QString at = relative ? QString() : base.path() + '/';
    qm.job.InputFolder = at + "in";
    qm.job.OutputFolder = at + "out";
    qm.job.LogFolder = at + "log";
    qm.job.TempFolder = row.place == Place::TempFolder ? at + "t" : at + "temp";
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString job = base.file("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));
    ASSERT_EQ(::chmod(Bytes(base.file("job.qmc")).constData(), 0644), 0);
    std::vector<QByteArray> args{Bytes(base.file("job.qmc"))};
    if (relative) {
      ASSERT_EQ(::rename(args[0].constData(), (own + "/job.qmc").constData()), 0);
      args[0] = "job.qmc";
    }
    if (row.place == Place::TempFolder) {
      ASSERT_EQ(::symlink(row.own.constData(), (root + "/t").constData()), 0);
      ASSERT_EQ(::lchown((root + "/t").constData(), op.uid, op.gid), 0);
    }
    if (row.place == Place::InputFolder) args.push_back("/i:" + own);
    if (row.place == Place::OutputFolder) args.push_back("/o:" + own);

    QString errors;
    const int status = RunAs(op, program, relative ? own : root, args, root + "/home", Dir("errors.txt"), errors);
    EXPECT_EQ(status, 0) << errors.toStdString();
    // The operator's page left its input folder and is the document in its
    // output folder.
    struct stat info {};
    EXPECT_NE(::lstat((input + "/p1.tif").constData(), &info), 0) << errors.toStdString();
    EXPECT_EQ(::lstat((output + "/Doc.TIF").constData(), &info), 0) << errors.toStdString();
    // The look-alike, or its absence, as it was.
    EXPECT_EQ(Entries(twin), twinBefore) << errors.toStdString();
    // Names the file system cannot spell as text go before the folder is
    // removed by its own means.
    common::RemoveEntry(common::NameFromBytes(own));
    common::RemoveEntry(common::NameFromBytes(twin));
  }
}

}  // namespace byte_named_folders

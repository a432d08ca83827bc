// A release journal found in the temporary folder, where an earlier version
// kept it and where other accounts may put one, is never acted on, whoever
// made it and whatever it says. The built program runs the job
// automatically over a temporary folder holding such a journal and the
// batch's two pages: nothing outside the job's folders changes, no command
// the journal names runs, nothing is released from it, the pages are kept
// where an aborted batch's go and named on standard error, the run's status
// is 1, and the next run is not held up by it. A journal folder of the
// user's own is removed; one of another account, or a link, is left as it
// is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <functional>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/release/release_journal.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

class ForeignJournal;

struct Craft {
  const char* name;
  std::function<void(ForeignJournal&)> apply;
  bool removed = true;  // the user's own folder: it goes
};

void PrintTo(const Craft& c, std::ostream* os) {
  *os << c.name;
}

class ForeignJournal : public release_testing::ReleaseTest, public ::testing::WithParamInterface<Craft> {
 public:
  using ReleaseTest::Dir;
  using ReleaseTest::qm;
  QString Journal(const QString& name = {}) const {
    return Dir("temp/ReleaseJournal") + (name.isEmpty() ? QString() : "/" + name);
  }
  void EditBatch(const std::function<void(QJsonObject&)>& edit) {
    QJsonObject batch = QJsonDocument::fromJson(common::ReadFileBytes(Journal("batch.json"))).object();
    edit(batch);
    common::WriteFileBytesAtomic(Journal("batch.json"), QJsonDocument(batch).toJson(QJsonDocument::Compact),
                                 common::FileAccess::OwnerOnly);
  }
  void AddStep(const QJsonObject& step) {
    QFile steps(Journal("steps.log"));
    ASSERT_TRUE(steps.open(QIODevice::Append));
    steps.write(QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n');
  }
  QString Marker() const { return Dir("marker"); }

  void SetUp() override {
    NewJob();
    UseNameFields();
    QString path = Dir("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, path));
    job = path;
    AddPage("p1.TIF", {"Smith", "1"});
    AddPage("p2.TIF", {"Jones", "2"});
    // Outside every folder of the job: a document, a file that looks like a
    // stale temporary of it, and a link to the folder from the output folder.
    QDir().mkpath(Dir("elsewhere"));
    release_testing::MakePages(Dir("elsewhere/keep.tif"), 1);
    common::WriteFileBytesAtomic(Dir("elsewhere/.keep.tif.AbCdEf"), "not the program's");
    common::WriteFileBytesAtomic(Dir("elsewhere/victim.txt"), "victim");
    ASSERT_TRUE(QFile::link(Dir("elsewhere"), Dir("out/link")));
    // The journal of a release never begun, as this job writes it, where an
    // earlier version kept it.
    ReleaseJournal::Begin(qm);
    ASSERT_TRUE(QDir().rename(ReleaseJournal::FolderOf(qm), Journal()));
    ASSERT_TRUE(QFileInfo(Journal()).isDir());
  }

  QMap<QString, QByteArray> Elsewhere() const {
    QMap<QString, QByteArray> files;
    for (QDirIterator it(Dir("elsewhere"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QString file = it.next();
      files.insert(file, common::ReadFileBytes(file));
    }
    return files;
  }

  struct Run {
    int status = -1;
    QString errors;
  };
  Run RunProgram() const {
    QProcess process;
    StartAutomaticRun(process, job);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
  }

  QString job;
};

TEST_P(ForeignJournal, IsNeverActedOnAndTheBatchIsKept) {
  const Craft& craft = GetParam();
  craft.apply(*this);
  const QMap<QString, QByteArray> before = Elsewhere();
  const QByteArray jobBytes = common::ReadFileBytes(job);

  const Run run = RunProgram();
  EXPECT_EQ(Elsewhere(), before) << run.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Marker()));
  EXPECT_EQ(common::ReadFileBytes(job), jobBytes);
  EXPECT_EQ(common::EntryExists(Journal()), !craft.removed) << run.errors.toStdString();
  EXPECT_FALSE(common::EntryExists(RecordsOf(job, "release")));

  EXPECT_EQ(run.status, 1) << run.errors.toStdString();
  EXPECT_FALSE(run.errors.contains("Unfinished Release")) << run.errors.toStdString();
  // Nothing was released; the pages are an unfinished batch, named, as they
  // were.
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{}) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("holds an unfinished batch: p1.TIF, p2.TIF")) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains(QString("move them into the input folder (mv -n -- '%1'/* '%2'/)")
                                      .arg(Dir("temp"), Dir("in"))))
      << run.errors.toStdString();
  for (const QString name : {"p1.TIF", "p2.TIF"}) EXPECT_EQ(TiffPages(Dir("temp/" + name)), 1);
  // With the pages moved away the next run is not held up: nothing to
  // take, nothing left to finish.
  for (const QString name : {"p1.TIF", "p2.TIF", "p1.txt", "p2.txt"}) QFile::remove(Dir("temp/" + name));
  const Run next = RunProgram();
  EXPECT_EQ(next.status, 0) << next.errors.toStdString();
  EXPECT_EQ(common::EntryExists(Journal()), !craft.removed);
  EXPECT_EQ(Elsewhere(), before);
  EXPECT_FALSE(QFileInfo::exists(Marker()));
}

// A started step of the move of file 0 that appends the page to `target`.
QJsonObject AppendStep(const QString& target) {
  return {{"step", "move"},         {"key", "0"},       {"target", target},   {"action", 2},
          {"perFile", false},       {"sourcePages", 1}, {"documentTotal", 2}, {"appended", true},
          {"passed", QJsonArray{}}, {"targetPages", 1}};
}

const Craft kCrafts[] = {
    {"AsWritten", [](ForeignJournal&) {}},
    {"OwnedByAnotherAccount",
     [](ForeignJournal& t) {
       if (::geteuid() != 0) GTEST_SKIP() << "handing files to another account needs root";
       for (const QString& path : {t.Journal(), t.Journal("batch.json"), t.Journal("steps.log")})
         ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
     },
     false},
    {"FolderWritableByAll",
     [](ForeignJournal& t) { ASSERT_EQ(::chmod(QFile::encodeName(t.Journal()).constData(), 0777), 0); }},
    {"FolderIsALink",
     [](ForeignJournal& t) {
       ASSERT_TRUE(QDir(t.Journal()).rename(t.Journal(), t.Dir("journal-copy")));
       ASSERT_TRUE(QFile::link(t.Dir("journal-copy"), t.Journal()));
     },
     false},
    {"AnotherBatchFolder",
     [](ForeignJournal& t) {
       // A page of that name there, for the release to take.
       ASSERT_TRUE(QFile::copy(t.Dir("temp/p1.TIF"), t.Dir("elsewhere/p1.TIF")));
       t.EditBatch([&](QJsonObject& b) {
         b["batchFolder"] = t.Dir("elsewhere");
         b["tempFolder"] = t.Dir("elsewhere");
       });
     }},
    {"FileNameWithDotDot",
     [](ForeignJournal& t) {
       t.EditBatch([](QJsonObject& b) {
         QJsonArray files = b["files"].toArray();
         QJsonArray first = files[0].toArray();
         first[0] = "../elsewhere/keep.tif";
         files[0] = first;
         b["files"] = files;
       });
     }},
    {"TargetThroughALink", [](ForeignJournal& t) { t.AddStep(AppendStep(t.Dir("out/link/keep.tif"))); }},
    {"TargetOutsideTheFolders",
     [](ForeignJournal& t) {
       t.AddStep({{"step", "imprint"}, {"key", t.Dir("elsewhere/keep.tif")}, {"file", t.Dir("elsewhere/keep.tif")}});
     }},
    {"TemporaryNamedOutside",
     [](ForeignJournal& t) {
       t.AddStep({{"step", "temporary"}, {"key", t.Dir("elsewhere/.keep.tif.AbCdEf")}});
     }},
    {"PostBatchCommandInItsJob",
     [](ForeignJournal& t) {
       QuillmarkState other = t.qm;
       other.job.PostProcessCommand = "touch " + t.Marker();
       QDir(t.Journal()).removeRecursively();
       ReleaseJournal::Begin(other);
       ASSERT_TRUE(QDir().rename(ReleaseJournal::FolderOf(other), t.Journal()));
     }},
    {"JobFileElsewhere",
     [](ForeignJournal& t) { t.EditBatch([&](QJsonObject& b) { b["jobFile"] = t.Dir("elsewhere/victim.txt"); }); }},
    {"UnreadableJson",
     [](ForeignJournal& t) { common::WriteFileBytesAtomic(t.Journal("batch.json"), "{\"job\": [\"42\", "); }},
};

INSTANTIATE_TEST_SUITE_P(Crafted, ForeignJournal, ::testing::ValuesIn(kCrafts),
                         [](const ::testing::TestParamInfo<Craft>& info) { return std::string(info.param.name); });

}  // namespace

// A release journal that is not the user's own, or not the loaded job's, is
// never acted on. The built program runs the job automatically over a
// temporary folder holding a crafted journal and the batch's two pages:
// nothing outside the job's folders changes, no command the journal names
// runs, the journal is moved aside whole, the pages are kept where an
// aborted batch's go and named on standard error, the run's status is 1,
// and the next run is not held up by it. The journal as the program wrote
// it is still finished.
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
#include <QRegularExpression>
#include <functional>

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
  const char* reason = "";  // how the run's message begins to say why
  bool genuine = false;     // the journal as written: the release is finished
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
    // The journal of a release never begun, as this job writes it.
    ReleaseJournal::Begin(qm);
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
  EXPECT_FALSE(QFileInfo::exists(Journal()) || QFileInfo(Journal()).isSymLink());
  const QStringList asides =
      QDir(Dir("temp")).entryList({"ReleaseJournal.set-aside-*"}, QDir::AllEntries | QDir::System);

  if (craft.genuine) {
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_TRUE(asides.isEmpty());
    EXPECT_EQ(TiffPages(Out("Smith.TIF")), 1);
    EXPECT_EQ(TiffPages(Out("Jones.TIF")), 1);
    return;
  }
  EXPECT_EQ(run.status, 1) << run.errors.toStdString();
  EXPECT_EQ(asides.size(), 1) << QDir(Dir("temp")).entryList().join(' ').toStdString();
  EXPECT_TRUE(run.errors.contains("was not acted on: ")) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains(craft.reason)) << craft.reason << "\n" << run.errors.toStdString();
  // Nothing was released; each page is named where it is kept.
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{}) << run.errors.toStdString();
  for (const QString name : {"p1.TIF", "p2.TIF"}) {
    const QRegularExpressionMatch kept =
        QRegularExpression(QRegularExpression::escape(Dir("temp/" + name)) + " was not released; it is kept as (\\S+)")
            .match(run.errors);
    ASSERT_TRUE(kept.hasMatch()) << name.toStdString() << "\n" << run.errors.toStdString();
    EXPECT_TRUE(kept.captured(1).startsWith(Dir("in/Kept/"))) << kept.captured(1).toStdString();
    EXPECT_EQ(TiffPages(kept.captured(1)), 1) << kept.captured(1).toStdString();
  }
  // The next run is not held up: nothing to take, nothing left to finish.
  const Run next = RunProgram();
  EXPECT_EQ(next.status, 0) << next.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Journal()));
  EXPECT_EQ(Elsewhere(), before);
}

// A started step of the move of file 0 that appends the page to `target`.
QJsonObject AppendStep(const QString& target) {
  return {{"step", "move"},         {"key", "0"},       {"target", target},   {"action", 2},
          {"perFile", false},       {"sourcePages", 1}, {"documentTotal", 2}, {"appended", true},
          {"passed", QJsonArray{}}, {"targetPages", 1}};
}

const Craft kCrafts[] = {
    {"AsWritten", [](ForeignJournal&) {}, "", true},
    {"OwnedByAnotherAccount",
     [](ForeignJournal& t) {
       if (::geteuid() != 0) GTEST_SKIP() << "handing files to another account needs root";
       for (const QString& path : {t.Journal(), t.Journal("batch.json"), t.Journal("steps.log")})
         ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
     },
     "ReleaseJournal belongs to another account"},
    {"FilesWritableByAll",
     [](ForeignJournal& t) {
       for (const char* name : {"batch.json", "steps.log"})
         ASSERT_EQ(::chmod(QFile::encodeName(t.Journal(name)).constData(), 0666), 0);
     },
     "batch.json is writable by other accounts (mode 0666)"},
    {"FolderWritableByAll",
     [](ForeignJournal& t) { ASSERT_EQ(::chmod(QFile::encodeName(t.Journal()).constData(), 0777), 0); },
     "ReleaseJournal is writable by other accounts (mode 0777)"},
    {"FolderIsALink",
     [](ForeignJournal& t) {
       ASSERT_TRUE(QDir(t.Journal()).rename(t.Journal(), t.Dir("journal-copy")));
       ASSERT_TRUE(QFile::link(t.Dir("journal-copy"), t.Journal()));
     },
     "ReleaseJournal is a symbolic link"},
    {"AnotherJobsHash",
     [](ForeignJournal& t) { t.EditBatch([](QJsonObject& b) { b["jobHash"] = QString(64, QLatin1Char('0')); }); },
     "it was not written for the job"},
    {"AnotherBatchFolder",
     [](ForeignJournal& t) {
       // A page of that name there, for the release to take.
       ASSERT_TRUE(QFile::copy(t.Dir("temp/p1.TIF"), t.Dir("elsewhere/p1.TIF")));
       t.EditBatch([&](QJsonObject& b) {
         b["batchFolder"] = t.Dir("elsewhere");
         b["tempFolder"] = t.Dir("elsewhere");
       });
     },
     "it names another temporary folder"},
    {"FileNameWithDotDot",
     [](ForeignJournal& t) {
       t.EditBatch([](QJsonObject& b) {
         QJsonArray files = b["files"].toArray();
         QJsonArray first = files[0].toArray();
         first[0] = "../elsewhere/keep.tif";
         files[0] = first;
         b["files"] = files;
       });
     },
     "the batch file name ../elsewhere/keep.tif is no plain name"},
    {"BatchFileIsALinkOutside",
     [](ForeignJournal& t) {
       ASSERT_TRUE(QFile::rename(t.Dir("temp/p1.TIF"), t.Dir("p1-kept.TIF")));
       ASSERT_TRUE(QFile::link(t.Dir("elsewhere/keep.tif"), t.Dir("temp/p1.TIF")));
     },
     "p1.TIF leads outside the temporary folder"},
    {"TargetThroughALink", [](ForeignJournal& t) { t.AddStep(AppendStep(t.Dir("out/link/keep.tif"))); },
     "out/link/keep.tif, outside the job's folders"},
    {"TargetOutsideTheFolders",
     [](ForeignJournal& t) {
       t.AddStep({{"step", "imprint"}, {"key", t.Dir("elsewhere/keep.tif")}, {"file", t.Dir("elsewhere/keep.tif")}});
     },
     "elsewhere/keep.tif, outside the job's folders"},
    {"PostBatchCommandInItsJob",
     [](ForeignJournal& t) {
       QuillmarkState other = t.qm;
       other.job.PostProcessCommand = "touch " + t.Marker();
       QDir(t.Journal()).removeRecursively();
       ReleaseJournal::Begin(other);
     },
     "its copy of the job holds \"touch "},
    {"JobFileElsewhere",
     [](ForeignJournal& t) { t.EditBatch([&](QJsonObject& b) { b["jobFile"] = t.Dir("elsewhere/victim.txt"); }); },
     "it was not written for the job"},
    {"UnreadableJson",
     [](ForeignJournal& t) { common::WriteFileBytesAtomic(t.Journal("batch.json"), "{\"job\": [\"42\", "); },
     "batch.json: the journal of the batch is damaged"},
};

INSTANTIATE_TEST_SUITE_P(Crafted, ForeignJournal, ::testing::ValuesIn(kCrafts),
                         [](const ::testing::TestParamInfo<Craft>& info) { return std::string(info.param.name); });

}  // namespace

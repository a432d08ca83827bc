/*
 * Builds a ready-to-run folder for the sample job and refuses one that already holds something.
 * MakeSampleRun derives the paths, prepares the job text and checks its arguments before it writes
 * anything, so a refused call leaves the disk as it was. Pages, database and job file then follow
 * in that order. The job file comes last, so a step that fails before it leaves a folder without
 * one.
 */
#include "samples/generator/sample_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "samples/generator/sample_pages.h"

namespace samples {
namespace {

const QString kPlaceholder = QStringLiteral("@RUN_FOLDER@");
const QString kPreIndexPlaceholder = QStringLiteral("@PRE_INDEX@");

[[noreturn]] void Fail(int number, const QString& path, const QString& detail = {}) {
  throw common::QmError(number, common::DescriptionOf(number), path, detail);
}

}  // namespace

// Only computes paths and touches no disk; inputPages stays 0 until MakeSampleRun counts the
// pages. Cleaning drops a trailing slash, so "/tmp/run/" becomes "/tmp/run".
SampleRun SampleRunLayout(const QString& runFolder) {
  SampleRun run;
  run.folder = QDir::cleanPath(runFolder);
  run.jobFile = common::JoinPath(run.folder, QStringLiteral("Sample.qmc"));
  run.inputFolder = common::JoinPath(run.folder, QStringLiteral("in"));
  run.outputFolder = common::JoinPath(run.folder, QStringLiteral("out"));
  run.logFolder = common::JoinPath(run.folder, QStringLiteral("log"));
  run.database = common::JoinPath(run.folder, QStringLiteral("Sample.db"));
  return run;
}

QByteArray SampleJobFile(const QString& runFolder, Indexing indexing) {
  // Each setting is one line of the job file: a line break in the folder
  // would shift every setting after it.
  if (runFolder.contains(QLatin1Char('\n')) || runFolder.contains(QLatin1Char('\r')) ||
      !QDir::isAbsolutePath(runFolder))
    Fail(common::kInvalidArgument, runFolder, QStringLiteral("the run folder must be an absolute path on one line"));
  QFile file(QStringLiteral(":/samples/Sample.qmc.in"));
  if (!file.open(QIODevice::ReadOnly)) Fail(common::kFileNotFound, file.fileName());
  // The folder is cleaned here too, as a caller may pass a path that did not go through
  // SampleRunLayout.
  return QString::fromUtf8(file.readAll())
      .replace(kPlaceholder, QDir::cleanPath(runFolder))
      .replace(kPreIndexPlaceholder, indexing == Indexing::PreIndexed ? QStringLiteral("True") : QStringLiteral("False"))
      .toUtf8();
}

SampleRun MakeSampleRun(const QString& runFolder, const QString& blankDatabase, Indexing indexing) {
  SampleRun run = SampleRunLayout(runFolder);
  const QByteArray job = SampleJobFile(run.folder, indexing);
  const QDir folder(run.folder);
  // An existing empty folder is accepted, since mkpath also succeeds for a folder that is already
  // there.
  if (folder.exists() && !folder.isEmpty())
    Fail(common::kFileAlreadyExists, run.folder, QStringLiteral("the run folder is not empty"));
  if (!QFileInfo(blankDatabase).isFile()) Fail(common::kFileNotFound, blankDatabase);
  for (const QString& path : {run.folder, run.outputFolder, run.logFolder})
    if (!QDir().mkpath(path)) Fail(common::kPathNotFound, path);
  run.inputPages = int(MakeSampleInput(run.inputFolder).size());
  if (!QFile::copy(blankDatabase, run.database)) Fail(common::kPathFileAccessError, run.database);
  // The copy keeps the build's read-only mode when it had one; the job writes rows.
  QFile::setPermissions(run.database, QFile::ReadOwner | QFile::WriteOwner);
  common::WriteFileBytesAtomic(run.jobFile, job);
  return run;
}

}  // namespace samples

#pragma once
// A run folder for the sample job: its input pages, an empty output folder,
// the job file made from the template with every folder pointing into the
// run folder, and the job's SQLite database copied from the blank database.

#include <QString>

namespace samples {

struct SampleRun {
  QString folder;
  QString jobFile;      // Sample.qmc
  QString inputFolder;  // in/
  QString outputFolder;
  QString logFolder;  // the index log and the batch log
  QString database;   // Sample.db
  int inputPages = 0;
};

// The folders of the job file, below the run folder.
SampleRun SampleRunLayout(const QString& runFolder);

// Who indexes the sample batch: the job itself, releasing the batch without
// a stop (pre-indexed), or an operator, at whose indexing screen the job's
// run stops on the first document with its values filled.
enum class Indexing { PreIndexed, ByOperator };

// The job file template with `runFolder` put in for its placeholder. Throws
// common::QmError (5) for a folder the one-value-a-line job file cannot hold.
QByteArray SampleJobFile(const QString& runFolder, Indexing indexing = Indexing::PreIndexed);

// Makes the run folder (absolute; it must not exist or be empty) with
// everything above. Throws common::QmError naming what failed.
SampleRun MakeSampleRun(const QString& runFolder, const QString& blankDatabase,
                        Indexing indexing = Indexing::PreIndexed);

}  // namespace samples

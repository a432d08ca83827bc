#pragma once
// What intake left in the input folder, each file with why. A file the batch
// was to take and did not is a loss (the run's status says so); a file
// left there on purpose (past MaxFilesPerJob, of a type the job does not
// take, a blank page intake only removes as TIFF, an original the job
// keeps, the text of a PDF taken as page images, a text whose words go into
// no output) is a note on standard error that leaves the status as it is,
// so a scheduled run still tells where every input file went.

#include <QHash>
#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

struct IntakeSurvey {
  QStringList listed;          // the input folder's files in the order intake went through them
  qint32 last = -1;            // the last of them intake was to take
  qsizetype lossesBefore = 0;  // the run's losses when intake began
  QStringList pdfsAsPages;     // PDFs whose pages became page images
  // Text side files left in the input folder because their words go into
  // no output, each with the file whose text it holds.
  QHash<QString, QString> textsLeft;
};

void ReportFilesLeft(QuillmarkState& qm, const QString& inputFolder, const IntakeSurvey& survey);

}  // namespace quillmark

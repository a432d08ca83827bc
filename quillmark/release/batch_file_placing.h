#pragma once
// Placing a batch file into its document: the step that moves, converts or
// appends it (recorded in the release's journal before it acts), tried
// again at the operator's word, or failed with its whole document so that
// every page of it stays with its cover; a page marked for deletion dropped
// first. Moves batch files out of the job's own temporary folder into the
// output folder, under the document's lock. Owns what became of each batch
// file: failed, its document failed, or released but not removed.

#include <QSet>
#include <QString>
#include <vector>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class BatchOutputs;

// A batch file whose pages are in its document but which could not be
// removed from the temporary folder afterwards: released, so never kept or
// offered again as not released; the release's journal stays open for the
// next run, which removes it.
struct Unremoved {
  QString source;
  QString document;
};

struct BatchFileOutcomes {
  // Batch files that could not be released: they stay in the temporary folder.
  QSet<qint32> failed;
  // Documents (by BatchOutputs::document()) that failed once: every later
  // page of this batch for them fails at once and stays with the rest.
  QSet<QString> failedDocuments;
  std::vector<Unremoved> unremoved;
};

// Releases batch file i. A file that cannot be released is reported ("File
// In Use", "Error moving file") and stays in the temporary folder; the
// release goes on with the next file.
void MoveIt(QuillmarkState& qm, BatchOutputs& outputs, qint32 i);

// A batch file marked for deletion: a single page is deleted, a longer file
// loses its first page and the rest is released by MoveIt.
void ReleaseMarkedFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i);

// A page that could not go into its document fails the document once.
void FailDocument(BatchOutputs& outputs, qint32 i);

}  // namespace quillmark

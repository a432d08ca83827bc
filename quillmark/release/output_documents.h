#pragma once
// The outputs of a batch's release: its batch files, in the job's own
// temporary folder, go into documents, their texts and this station's
// hidden temporaries beside them in an output folder other accounts may
// write, then the documents' index log lines and database rows. This
// header holds what every part shares: the batch's output paths, worked out
// once, and the state of each part, each in a type of its own:
// - placing a batch file (batch_file_placing.h): what became of each file;
// - the evidence of what a step placed (placement_evidence.h): its marks;
// - linking in the document held (held_document.h): its lock, the pages
//   whose links wait, the boxes shown once it is let go;
// - the text output (text_output.h): sections still owed, texts that failed;
// - a document's line and row (document_line_and_row.h): what is complete.

#include <QHash>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "common/prompter.h"
#include "quillmark/engine/names/field_folders.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/release/batch_file_placing.h"
#include "quillmark/release/document_line_and_row.h"
#include "quillmark/release/held_document.h"
#include "quillmark/release/placement_evidence.h"
#include "quillmark/release/text_output.h"

namespace quillmark {

class ReleaseJournal;

// The output paths of a batch, worked out once when its release starts, and
// what follows from them: which file is the last of its document and which
// documents have text; and the parts of its release. A path that cannot be
// made (a value that is no name) is empty, and its file goes the "Error
// moving file" way.
class BatchOutputs {
 public:
  explicit BatchOutputs(QuillmarkState& qm);
  // Lets the document go as LetDocumentGo does, also when a failure ends
  // the release on the way.
  ~BatchOutputs();

  // The state of the release, whose tally the outputs keep true.
  QuillmarkState& state() const { return *qm_; }
  const QString& path(qint32 i) const { return paths_.at(size_t(i)); }
  QString pathError(qint32 i) const { return errors_.at(size_t(i)); }
  // The document batch file i goes into, whatever part of it the file
  // makes: its image pages and its PDF batch files (the TIFF and the PDF of
  // one name) are one document, held, linked in and failed together. Named
  // by its TIFF form, as its lock is; empty where path(i) is.
  QString document(qint32 i) const;
  // No later batch file that is not marked for deletion goes into the same
  // document.
  bool IsLastPageOfDocument(qint32 i) const;
  // No later such batch file has the same (un-numbered) output path: the
  // last of its part of the document.
  bool IsLastPageOfPart(qint32 i) const;
  // Some batch file of the document has text, so every page of it gets a
  // part in the text output, an empty one for a page without text.
  bool DocumentHasText(qint32 i) const { return withText_.contains(path(i)); }

  // Where each step is recorded; none for a release without one.
  ReleaseJournal* journal = nullptr;
  // Only what the journal records as done is gone over (nothing moves).
  bool recordedOnly = false;
  common::Prompter* prompter = nullptr;
  // The output folder as the release first reached it, for every page's
  // folders below it.
  ReachedOutputFolder outputFolder;

  BatchFileOutcomes files;
  PlacementEvidence evidence;
  HeldDocument held;
  TextOutputs text;
  LinesAndRows lines;

 private:
  QuillmarkState* qm_;
  std::vector<QString> paths_;
  std::vector<QString> errors_;
  QHash<QString, qint32> last_;            // by output path
  QHash<QString, qint32> lastOfDocument_;  // by document
  QSet<QString> withText_;
};

// The box that says the pages released into `document` are in it, but
// that something written into it or flushed once they were in failed
// (`after`, the words that follow "but"), with the system's reason: the
// user is told and the run's status shows it.
common::MessageRequest DocumentWriteError(const std::exception& e, const QString& document, const QString& after);

// The source is where the batch files are: BatchFolder + its name.
QString BatchFilePath(const QuillmarkState& qm, qint32 i);

// The page count of a page file or PDF.
qint32 DocumentPageCount(const QString& path);

// Documents lie in folders other accounts may write: throws common::QmError
// naming the file and its owner when what is under the name is a link, a
// pipe or anything but a regular file (common::OpenInSharedFolder), which
// is then neither followed nor waited on. Nothing when there is no file.
void RequirePlainDocument(const common::HeldFile& path);
// The same for a document the job names, looked at in the output folder the
// run holds; the failure names it as the job does.
void RequirePlainDocument(const QuillmarkState& qm, const QString& path);

// For the parts of the release's outputs.

// The journal's step that records a batch file released but not removed.
inline const QString kUnremoved = QStringLiteral("unremoved");

// A failure as the boxes give it: its number, its description and the
// system's own reason.
QString Reason(const std::exception& e);

// The text of the "Error moving file" box.
QString MoveErrorText(const std::exception& e, const QString& source, const QString& target);

// The pages are in the document, but a flush after they went in failed:
// whether they would outlast a power loss is not sure, which the user is
// told (once the document is let go) and the run's status shows.
void TellNotFlushed(BatchOutputs& outputs, const std::exception& e, const QString& document);

// Batch file i, whose pages went into `document`, is removed from the
// temporary folder; one that cannot be is released all the same.
void RemoveReleasedSource(BatchOutputs& outputs, qint32 i, const QString& source, const QString& document);

// A hidden temporary of this station's beside a document, by the name its
// journal recorded: only a file the program made for itself, and only the
// very file made. One that cannot go is left where it is, and named.
void RemoveOwnTemporaryOf(QuillmarkState& qm, const ReleaseJournal* journal, const common::HeldFile& temporary);

}  // namespace quillmark

#pragma once
// One batch file into its output document: moved, converted or appended,
// its text output written, and, once its document is complete, the index
// log line and the database row. For the release's folders: batch files in
// the job's own temporary folder, documents, their texts and this station's
// hidden temporaries beside them in an output folder other accounts may
// write.

#include <QHash>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/prompter.h"
#include "platform/imaging/page_file.h"
#include "platform/system/document_lock.h"

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class ReleaseJournal;

// The output paths of a batch, worked out once when its release starts, and
// what follows from them: which file is the last of its document and which
// documents have text. A path that cannot be made (a value that is no name)
// is empty, and its file goes the "Error moving file" way.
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

  // Documents whose index log line and database row were written, or wait
  // for the PDF stage (`waiting`: the batch file whose values they carry).
  QSet<QString> completed;
  std::vector<std::pair<qint32, QString>> waiting;
  // Where each step is recorded; none for a release without one.
  ReleaseJournal* journal = nullptr;
  // Only what the journal records as done is gone over (nothing moves).
  bool recordedOnly = false;
  // The last file that went into each multi-page document, by its
  // un-numbered output path, and the document it went into: should the
  // document's last file fail, the document is complete with that one.
  QHash<QString, std::pair<qint32, QString>> lastPlaced;
  // Batch files that could not be released: they stay in the temporary folder.
  QSet<qint32> failed;
  // Documents (by document()) that failed once because another
  // station held them past the wait and nobody chose to wait again: every
  // later page of this batch for them fails at once and stays with the rest.
  QSet<QString> failedDocuments;
  // Boxes that came up while the document was held, shown once it is let
  // go (no box waits for a person while a document is held).
  std::vector<common::MessageRequest> laterBoxes;
  common::Prompter* prompter = nullptr;
  // The lock of the document whose pages are being placed, held from its
  // first page of this batch to its last, so this station's pages of one
  // document go in together and in order; `lockedDocument` is its
  // document().
  std::unique_ptr<platform::system::DocumentLock> documentLock;
  QString lockedDocument;
  // Documents this station appended pages to whose links wait to be made,
  // and the batch files those pages came from, by document: LetDocumentGo
  // makes and flushes the links, then removes the files.
  std::map<QString, platform::imaging::HeldLinks> heldLinks;
  // New documents this station writes beside their names, by name, with
  // the temporary each grows in: linked in by LetDocumentGo with one rename
  // that never replaces, so this station's pages of a new document appear
  // together, never split around another station's.
  std::map<QString, QString> newDocuments;
  // The links of the pages after the first in each such temporary, by
  // temporary: made once, as it is linked in.
  std::map<QString, platform::imaging::HeldLinks> newDocumentLinks;
  // PDF documents this station puts PDF batch files into, with those files
  // in order: written with all of them at once as the document is let go,
  // so a reader sees none of them or all.
  std::map<QString, QStringList> pdfJoins;
  // Numbered files that a page limit filled before their document's last
  // page, with the batch file whose values they carry: their lines and rows
  // wait for that page, as their pages wait to be linked in with the rest of
  // the document.
  std::vector<std::pair<qint32, QString>> heldCompletions;
  struct PlacedSource {
    QString document;  // the file its pages were appended to
    QString source;
    qint32 index = 0;
    QString target;  // the document as its tally names it
    qint16 pages = 0;
  };
  std::vector<PlacedSource> placedSources;
  // Documents whose links could not be made: their batch files stay, count
  // as not placed (their document fails once, its cover stays with them)
  // and leave the document's tally, so its line and row count only the
  // pages that are in it.
  QSet<QString> unlinkedDocuments;
  // Batch files whose pages are in their documents but which could not be
  // removed from the temporary folder afterwards: released, so never kept
  // or offered again as not released; the release's journal stays open for
  // the next run, which removes them.
  struct Unremoved {
    QString source;
    QString document;
  };
  std::vector<Unremoved> unremoved;
  // Batch file i was appended to its document and waits for its link.
  bool Pending(qint32 i) const;
  // The file is there, or will be once the pages waiting for it are linked in.
  bool WillBeThere(const QString& file) const;
  // The pages of the file once the pages waiting for it are linked in.
  qint32 PagesWithWaiting(const QString& file) const;
  // Text outputs, by path, whose sections of pages whose text failed are
  // not written yet (the batch files, by journal key): they go in empty
  // ahead of the next page's section, so every later page keeps its place.
  std::map<QString, QStringList> missingSections;
  // Batch files whose text could not go into the text output: their text
  // side files stay with the batch's unreleased files.
  QSet<qint32> textsFailed;
  // The text files of the batch's folder, by their names in capitals, as
  // listed once a release.
  struct SideTexts {
    QString folder;
    QHash<QString, QString> byName;
  };
  std::optional<SideTexts> sideTexts;
  // The marks MarkBatchFiles put on batch files, by index, until a step
  // takes its own.
  QHash<qint32, QString> premarks;

 private:
  QuillmarkState* qm_;
  std::vector<QString> paths_;
  std::vector<QString> errors_;
  QHash<QString, qint32> last_;          // by output path
  QHash<QString, qint32> lastOfDocument_;  // by document
  QSet<QString> withText_;
};

// Marks the pages of the batch files given, those no step placed yet, with
// the marks their steps will carry, all in one go before the first is
// placed: two flushes in all rather than two for each file as it is placed.
// A file not marked so is marked when it is placed.
void MarkBatchFiles(QuillmarkState& qm, BatchOutputs& outputs, const std::vector<qint32>& files);

// Releases batch file i. A file that cannot be released is reported ("File
// In Use", "Error moving file") and stays in the temporary folder; the
// release goes on with the next file.
void MoveIt(QuillmarkState& qm, BatchOutputs& outputs, qint32 i);
// The marks of the pages this batch placed in the TIFF document `tif`, as
// its journal recorded their steps.
QStringList MarksPlacedIn(const QuillmarkState& qm, const ReleaseJournal& journal, const QString& tif);
// Every mark is on a page of the PDF; false for no marks.
bool MarksAllIn(const QString& pdf, const QStringList& marks);

// Lets go of the document lock MoveIt holds across a document's pages,
// once the pages appended to it are flushed to disk and their batch files
// removed; then shows the boxes that waited for that.
void LetDocumentGo(BatchOutputs& outputs);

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
void RequirePlainDocument(const QString& path);

}  // namespace quillmark

namespace quillmark {

// A batch file marked for deletion: a single page is deleted, a longer file
// loses its first page and the rest is released by MoveIt.
void ReleaseMarkedFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i);

// The index log line and the database row of a finished document, with the
// values of batch file i, naming `finalFile` (the document as it finally
// is); each once when the release keeps a journal.
void LogAndExport(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document,
                  const QString& finalFile);

// The lines and rows of the documents that waited for the PDF stage: each
// names its PDF, or its TIFF where the stage did not convert it.
void WriteWaitingLinesAndRows(QuillmarkState& qm, BatchOutputs& outputs);

}  // namespace quillmark

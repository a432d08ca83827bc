#pragma once
// Linking in the document this station holds: the pages of one document
// that this station placed and whose links wait (a new TIFF growing beside
// its name, pages appended to a document already there, PDF batch files to
// be joined into its PDF), made ready and flushed, then linked in together
// or taken back together; the document's lock, held from its first page of
// the batch to its last; and the boxes that wait until it is let go. Writes
// documents and this station's hidden temporaries in the output folder; a
// temporary goes only while it is the file made.

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "common/held_path.h"
#include "common/prompter.h"
#include "platform/imaging/page_file.h"
#include "platform/system/document_lock.h"

namespace quillmark {

class BatchOutputs;
struct QuillmarkState;

// A batch file whose pages wait to be linked into their document.
struct PlacedSource {
  QString document;  // the file its pages were appended to
  QString source;
  qint32 index = 0;
  QString target;  // the document as its tally names it
  qint16 pages = 0;
};

struct HeldDocument {
  // Batch file i was placed and waits for its link.
  bool Pending(qint32 i) const;
  // The file is there, or will be once the pages waiting for it are linked in.
  bool WillBeThere(const QuillmarkState& qm, const QString& file) const;
  // The pages of the file, as the job names it, once the pages waiting for
  // it are linked in; those there now counted in the output folder the run
  // holds.
  qint32 PagesWithWaiting(const QuillmarkState& qm, const QString& file) const;

  // The lock of the document whose pages are being placed, held from its
  // first page of this batch to its last, so this station's pages of one
  // document go in together and in order; `lockedDocument` is its
  // BatchOutputs::document().
  std::unique_ptr<platform::system::DocumentLock> documentLock;
  QString lockedDocument;
  // Documents this station appended pages to whose links wait to be made,
  // and the batch files those pages came from, by document: LetDocumentGo
  // makes and flushes the links, then removes the files.
  std::map<QString, platform::imaging::HeldLinks> heldLinks;
  // New documents this station writes beside their names, by name, with
  // the temporary each grows in (in the output folder the run holds):
  // linked in by LetDocumentGo with one rename that never replaces, so this
  // station's pages of a new document appear together, never split around
  // another station's.
  std::map<QString, common::HeldFile> newDocuments;
  // The links of the pages after the first in each such temporary, by
  // temporary: made once, as it is linked in.
  std::map<common::HeldFile, platform::imaging::HeldLinks> newDocumentLinks;
  // PDF documents this station puts PDF batch files into, with those files
  // in order: written with all of them at once as the document is let go,
  // so a reader sees none of them or all.
  std::map<QString, QStringList> pdfJoins;
  std::vector<PlacedSource> placedSources;
  // Documents whose links could not be made: their batch files stay, count
  // as not placed (their document fails once, its cover stays with them)
  // and leave the document's tally, so its line and row count only the
  // pages that are in it.
  QSet<QString> unlinkedDocuments;
  // Boxes that came up while the document was held, shown once it is let
  // go (no box waits for a person while a document is held).
  std::vector<common::MessageRequest> laterBoxes;
};

// Lets go of the document lock the placing holds across a document's
// pages, once the pages appended to it are linked in and flushed to disk
// and their batch files removed; then shows the boxes that waited for that.
void LetDocumentGo(BatchOutputs& outputs);

// The pages of batch file i's document that this station placed and whose
// links still wait, taken back, so that a page that fails fails its
// document whole. Added to `taken`, in batch order.
void TakeBackPending(BatchOutputs& outputs, qint32 i, std::vector<PlacedSource>& taken);

// A batch file whose pages could not be linked into its document is not
// placed: it stays, its document fails for the rest of the batch, and the
// document's tally loses its pages.
void Unplace(BatchOutputs& outputs, const PlacedSource& placed);

}  // namespace quillmark

#include "quillmark/release/held_document.h"

#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "common/file_move.h"
#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/hidden_names.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/system/document_lock.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/join_aside.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {

using common::MsgButtons;
using common::MsgIcon;

namespace {

// Pages that could not be linked into their document: the document fails,
// and the "Error moving file" box says why, naming the document's first
// batch file of this station, once the document is let go.
void NoteUnlinked(BatchOutputs& outputs, const QString& document, const std::exception& e) {
  outputs.held.unlinkedDocuments.insert(document);
  QString source;
  for (const PlacedSource& placed : outputs.held.placedSources) {
    if (placed.document != document) continue;
    source = placed.source;
    break;
  }
  outputs.held.laterBoxes.push_back(
      {outputs.state().AsNamed(MoveErrorText(e, source, document)), QStringLiteral("Error moving file"), MsgButtons::OK,
       MsgIcon::Critical});
}

// The links of the pages this station appended to `document` and held,
// made; throws when they cannot be, the pages then outside the document.
void MakeLinks(BatchOutputs& outputs, const QString& document, platform::imaging::HeldLinks& links) {
  try {
    platform::imaging::MakeHeldLinks(outputs.state().Held(document).ToOpen(), links);
  } catch (const common::MovedNotFlushed& e) {
    // The linking write is made: the pages are in the document.
    TellNotFlushed(outputs, e, document);
  }
}

// A document made beside its name, made whole before anything is linked in:
// the links among its pages made, and the temporary flushed.
void PrepareNewDocument(BatchOutputs& outputs, const common::HeldFile& temporary) {
  if (const auto links = outputs.held.newDocumentLinks.find(temporary); links != outputs.held.newDocumentLinks.end()) {
    platform::imaging::HeldLinks held = std::exchange(links->second, {});
    outputs.held.newDocumentLinks.erase(links);
    // A flush that fails here fails the document: the error is said once
    // on Linux, and a flush on a new descriptor would find nothing wrong.
    platform::imaging::MakeHeldLinks(temporary.ToOpen(), held);
    return;
  }
  common::SyncFile(temporary.ToOpen());
}

// Links a prepared document made beside its name in: one rename that never
// replaces; true then. When another writer made the name meanwhile, its
// pages are appended there and linked in with one write, as for an
// existing document; false then. Throws when its pages went into no
// document.
bool LinkNewDocument(BatchOutputs& outputs, const QString& document, const common::HeldFile& temporary) {
  const QString at = outputs.state().Held(document).ToOpen();
  try {
    common::MoveFile(temporary.ToOpen(), at, common::ExistingTarget::Refuse);
    return true;
  } catch (const common::MovedNotFlushed& e) {
    TellNotFlushed(outputs, e, document);
    return true;
  } catch (const std::exception&) {
    if (!QFileInfo::exists(at)) throw;
  }
  platform::imaging::HeldLinks held;
  platform::imaging::AppendPagesHeld(at, temporary.ToOpen(), 1, platform::imaging::PageCount(temporary.ToOpen()), held);
  MakeLinks(outputs, document, held);
  return false;
}

// A new file renamed in whose document failed after goes out again under
// its temporary's name, to be removed with it; false when it cannot, and
// its pages are in.
bool TakeOut(const common::HeldFile& document, const common::HeldFile& temporary) {
  try {
    common::MoveFile(document.ToOpen(), temporary.ToOpen(), common::ExistingTarget::Refuse);
  } catch (const common::MovedNotFlushed&) {
    // Out; the folder's flush does not matter for a file that goes.
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The PDF batch files this station puts into one PDF document, made ready
// beside it (written whole and flushed) before any part of their document
// is linked in, under the PDF's lock till then: a new document of one file
// is that file copied beside its name, a new one of several those files
// joined beside it, and a document already there is joined with them all
// under a hidden name of its own (JoinAside), to be exchanged with it.
class ReadyJoin {
 public:
  // `named`: the document as the job names it; the work goes through the
  // output folder the run holds.
  ReadyJoin(BatchOutputs& outputs, const QString& named, const QStringList& sources)
      : outputs_(outputs), document_(outputs.state().Held(named)), lock_(document_.ToOpen(), named) {
    const QString& document = document_.ToOpen();
    if (common::EntryExists(document)) {
      // A link, a pipe or a second name there fails the document, named
      // with its kind and owner, before anything is written beside it.
      RequirePlainDocument(outputs.state(), named);
      aside_ = std::make_unique<JoinAside>(
          outputs.journal, document_,
          [naming = outputs.state().HeldNaming()](const common::HeldFile& path) { return naming(path.ToOpen()); });
      try {
        platform::pdf::ReadyPdfAppend joined(document, sources, aside_->path().ToOpen());
        try {
          joined.Commit();
        } catch (const common::MovedNotFlushed&) {
          // Under its name; the exchange's flush of the folder follows.
        }
        aside_->Written();
      } catch (const std::exception&) {
        // Thrown from here, no Discard would come: what was written goes now.
        Discard();
        throw;
      }
    } else if (sources.size() == 1) {
      temporary_ = common::HeldFile(common::CopyToTemporaryBeside(sources.front(), document));
      try {
        common::SyncFile(temporary_.ToOpen());
      } catch (const std::exception&) {
        Discard();
        throw;
      }
    } else {
      append_ = std::make_unique<platform::pdf::ReadyPdfAppend>(document, sources);
    }
  }
  // It goes in over a document already there.
  bool replaces() const { return aside_ != nullptr; }
  // It went in over a document that the file system could not exchange:
  // in for good, never taken back.
  bool inForGood() const { return inForGood_; }
  // The name it goes out under again, should the document fail after it
  // went in (a new document only).
  common::HeldFile temporary() const { return append_ ? common::HeldFile(append_->temporaryPath()) : temporary_; }
  // Throws when it did not go in; common::MovedNotFlushed when it is in
  // but its folder could not be flushed after.
  void LinkIn() {
    if (aside_) {
      try {
        inForGood_ = !aside_->SwapIn();
      } catch (const common::MovedNotFlushed&) {
        inForGood_ = !aside_->exchanged();
        TellUnrecorded();
        throw;
      }
      TellUnrecorded();
      return;
    }
    if (append_)
      append_->Commit();
    else
      common::MoveFile(temporary_.ToOpen(), document_.ToOpen(), common::ExistingTarget::Refuse);
    temporary_ = {};
  }
  // The document as it was before LinkIn, back under its name: the two
  // names exchanged again. Throws when it cannot be.
  void PutBack() {
    if (!aside_) return;
    aside_->TakeBack();
    TellUnrecorded();
  }
  // Every part of the document is in: what was kept aside goes. One that
  // stays is said, naming it, and the run ends 1.
  void DropAside() {
    if (aside_) Tell(aside_->Drop());
  }
  // Where the old document is kept while its new form waits for the rest,
  // as the job spells it.
  QString aside() const { return aside_ ? aside_->namedPath() : QString(); }
  // What was written and never linked in (or was taken out again) goes:
  // only while it is the very file made.
  void Discard() {
    if (!temporary_.IsEmpty() && common::EntryExists(temporary_.ToOpen()))
      RemoveOwnTemporaryOf(outputs_.state(), outputs_.journal, temporary_);
    if (aside_) Tell(aside_->Discard());
  }

 private:
  // A journal line that failed after its act: the act stands as the files
  // show it, and the run ends 1 naming the journal's file and why.
  void TellUnrecorded() {
    for (const QString& line : aside_->TakeUnrecorded()) outputs_.state().ReportLoss(line);
  }
  void Tell(const QString& left) {
    if (left.isEmpty()) return;
    outputs_.held.laterBoxes.push_back(
        {left, QStringLiteral("Error removing file"), MsgButtons::OK, MsgIcon::Critical});
    outputs_.state().ReportLoss(left);
  }

  BatchOutputs& outputs_;
  common::HeldFile document_;
  platform::system::DocumentLock lock_;
  common::HeldFile temporary_;
  std::unique_ptr<platform::pdf::ReadyPdfAppend> append_;
  std::unique_ptr<JoinAside> aside_;
  bool inForGood_ = false;
};

// A document replaced for its part of a document that then failed goes
// back to what it was, so that no part of the document is in. When it
// cannot, its new pages stay in (the document keeps them in its tally), and
// the user is told where each part is: these pages in `document`, the old
// document under its second name, the failed part's pages with the batch.
void PutBackReplaced(BatchOutputs& outputs, ReadyJoin& join, const QString& document, const QString& failed) {
  const QString aside = join.aside();
  try {
    join.PutBack();
    return;
  } catch (const std::exception& e) {
    outputs.held.unlinkedDocuments.remove(document);
    const QString where = QStringLiteral("The pages released into %1 could not be taken out again after %2 failed: "
                                         "%1 holds them, and the document as it was before is kept as %3; the pages "
                                         "of %2 stay with the batch.")
                              .arg(document, failed, aside);
    outputs.held.laterBoxes.push_back({QStringLiteral("%1\n%2").arg(Reason(e), where),
                                       QStringLiteral("Error writing document"), MsgButtons::OK, MsgIcon::Critical});
    outputs.state().ReportLoss(where);
  }
}

// Links in every page this station placed and holds. They are the pages of
// one document (a document is let go before the next is held), which a
// page limit may spread over several files and which may be made of TIFF
// pages and PDF batch files at once: they all go in or none does. So every
// part is made whole and flushed before the first goes in (new TIFF files
// beside their names, the PDF the PDF files are joined into); then the
// parts that can be taken back go in (renames of new files, then a PDF
// replaced, whose old file is kept aside under a second name until the
// rest is in), then those that cannot (the links of pages appended to
// files already there); and when a step fails the parts that went in so
// far go out again.
// The steps' starts go to disk first: a page a power loss left in a
// document is always one its journal knows.
void LinkWaitingPages(BatchOutputs& outputs) {
  const std::map<QString, common::HeldFile> newDocuments = std::exchange(outputs.held.newDocuments, {});
  const std::map<QString, QStringList> joins = std::exchange(outputs.held.pdfJoins, {});
  if (newDocuments.empty() && outputs.held.heldLinks.empty() && joins.empty()) return;
  std::map<QString, std::unique_ptr<ReadyJoin>> ready;
  std::vector<std::pair<QString, common::HeldFile>> renamed;
  std::vector<QString> replaced;  // documents replaced, their old files kept aside
  QSet<QString> in;  // files whose new pages are in for good
  bool failed = false;
  const auto fail = [&](const QString& document, const std::exception& e) {
    NoteUnlinked(outputs, document, e);
    for (const auto& [other, temporary] : newDocuments)
      if (!in.contains(other)) outputs.held.unlinkedDocuments.insert(other);
    for (const auto& [other, links] : outputs.held.heldLinks)
      if (!in.contains(other)) outputs.held.unlinkedDocuments.insert(other);
    for (const auto& [other, sources] : joins)
      if (!in.contains(other)) outputs.held.unlinkedDocuments.insert(other);
    for (const auto& [other, temporary] : renamed)
      if (!TakeOut(outputs.state().Held(other), temporary)) outputs.held.unlinkedDocuments.remove(other);
    for (const QString& other : replaced)
      PutBackReplaced(outputs, *ready.at(other), other, document);
    failed = true;
  };
  const QString first = !newDocuments.empty()             ? newDocuments.begin()->first
                        : !outputs.held.heldLinks.empty() ? outputs.held.heldLinks.begin()->first
                                                          : joins.begin()->first;
  try {
    if (outputs.journal) outputs.journal->Flush();
  } catch (const std::exception& e) {
    fail(first, e);
  }
  for (auto it = newDocuments.begin(); !failed && it != newDocuments.end(); ++it) {
    try {
      PrepareNewDocument(outputs, it->second);
    } catch (const std::exception& e) {
      fail(it->first, e);
    }
  }
  for (auto it = joins.begin(); !failed && it != joins.end(); ++it) {
    try {
      ready[it->first] = std::make_unique<ReadyJoin>(outputs, it->first, it->second);
    } catch (const std::exception& e) {
      fail(it->first, e);
    }
  }
  for (auto it = newDocuments.begin(); !failed && it != newDocuments.end(); ++it) {
    try {
      if (LinkNewDocument(outputs, it->first, it->second))
        renamed.push_back(*it);
      else
        in.insert(it->first);
    } catch (const std::exception& e) {
      fail(it->first, e);
    }
  }
  // New PDF documents first, which can go out again; then those replaced.
  for (const bool replacing : {false, true}) {
    for (auto it = ready.begin(); !failed && it != ready.end(); ++it) {
      if (it->second->replaces() != replacing) continue;
      const common::HeldFile temporary = it->second->temporary();
      try {
        try {
          it->second->LinkIn();
        } catch (const common::MovedNotFlushed& e) {
          TellNotFlushed(outputs, e, it->first);
        }
        if (!replacing)
          renamed.emplace_back(it->first, temporary);
        else if (it->second->inForGood())
          in.insert(it->first);
        else
          replaced.push_back(it->first);
      } catch (const std::exception& e) {
        fail(it->first, e);
      }
    }
  }
  for (auto it = outputs.held.heldLinks.begin(); !failed && it != outputs.held.heldLinks.end(); ++it) {
    try {
      MakeLinks(outputs, it->first, it->second);
      in.insert(it->first);
    } catch (const std::exception& e) {
      fail(it->first, e);
    }
  }
  outputs.held.heldLinks.clear();
  outputs.held.newDocumentLinks.clear();
  // Every part is in: the old files of the documents replaced go; so do
  // the copies of those replaced for good, whatever failed after.
  for (auto& [document, join] : ready)
    if (join->replaces() &&
        (in.contains(document) || (!failed && std::find(replaced.begin(), replaced.end(), document) != replaced.end())))
      join->DropAside();
  // Those not linked in, or taken out again, beside their documents in the
  // output folder: each only while its name holds the very file made. One
  // that stays is named; a run that resumes removes those its journal names.
  for (const auto& [document, temporary] : newDocuments)
    if (common::EntryExists(temporary.ToOpen())) RemoveOwnTemporaryOf(outputs.state(), outputs.journal, temporary);
  for (const auto& [document, temporary] : renamed)
    if (common::EntryExists(temporary.ToOpen())) RemoveOwnTemporaryOf(outputs.state(), outputs.journal, temporary);
  for (auto& [document, join] : ready) join->Discard();
}

}  // namespace

// A batch file whose pages could not be linked into its document is not
// placed: it stays, its document fails for the rest of the batch, and the
// document's tally loses its pages (an entry left with none goes), so no
// line or row counts a page that is not in the document.
void Unplace(BatchOutputs& outputs, const PlacedSource& placed) {
  outputs.files.failed.insert(placed.index);
  if (!outputs.path(placed.index).isEmpty()) outputs.files.failedDocuments.insert(outputs.document(placed.index));
  if (outputs.journal) {
    try {
      outputs.journal->Finish(QStringLiteral("move"), QString::number(placed.index), {{"failed", true}});
    } catch (const std::exception&) {
      // A run that resumes finds the page's mark missing from the document
      // and places it again.
    }
  }
  QuillmarkState& qm = outputs.state();
  ExportDoc* doc = ExportDocOf(qm, placed.target);
  if (!doc) return;
  doc->pages = qint16(doc->pages - placed.pages);
  if (doc->pages > 0) return;
  auto& docs = *qm.batch.ExportDocs;
  docs.erase(docs.begin() + FindExportDoc(qm, placed.target));
}

void LetDocumentGo(BatchOutputs& outputs) {
  // The pages appended to the document are linked in and flushed before
  // another station may write it, and their batch files go only once they
  // are on disk. A file whose document could not be written so stays, and
  // goes where the batch's unreleased files go; so does its text, which
  // then has no section in the document's text output.
  LinkWaitingPages(outputs);
  for (const PlacedSource& placed : outputs.held.placedSources) {
    if (outputs.held.unlinkedDocuments.contains(placed.document)) {
      Unplace(outputs, placed);
      continue;
    }
    try {
      WriteTextOutput(outputs.state(), outputs, placed.index, placed.target, false);
    } catch (const std::exception&) {
      // Its text stays with the batch's unreleased files.
      outputs.text.textsFailed.insert(placed.index);
    }
    RemoveReleasedSource(outputs, placed.index, placed.source, placed.document);
    try {
      RemoveSideText(outputs, placed.index, placed.source);
    } catch (const std::exception&) {
      // It stays with the batch's unreleased files.
    }
  }
  outputs.held.placedSources.clear();
  outputs.held.unlinkedDocuments.clear();
  outputs.held.documentLock.reset();
  outputs.held.lockedDocument.clear();
  std::vector<common::MessageRequest> boxes = std::exchange(outputs.held.laterBoxes, {});
  if (outputs.prompter)
    for (common::MessageRequest& box : boxes) {
      // Said as the job names its folders, whatever step made the text.
      box.text = outputs.state().AsNamed(box.text);
      outputs.prompter->Message(box);
    }
}

// The pages of batch file i's document that this station placed and whose
// links still wait (in the new document's temporary, appended to the
// document and held, or PDF files to be joined to it), taken back, so that a page that fails fails its
// document whole: the temporary is removed, and held pages stay outside
// the document, linked nowhere. Added to `taken`, in batch order.
void TakeBackPending(BatchOutputs& outputs, qint32 i, std::vector<PlacedSource>& taken) {
  const QString path = outputs.document(i);
  if (path.isEmpty()) return;
  QSet<QString> documents;
  auto& placed = outputs.held.placedSources;
  for (auto it = placed.begin(); it != placed.end();) {
    const bool waits = outputs.held.newDocuments.count(it->document) > 0 ||
                       outputs.held.heldLinks.count(it->document) > 0 || outputs.held.pdfJoins.count(it->document) > 0;
    if (!waits || outputs.document(it->index) != path) {
      ++it;
      continue;
    }
    documents.insert(it->document);
    taken.push_back(*it);
    it = placed.erase(it);
  }
  for (const QString& document : std::as_const(documents)) {
    if (const auto beside = outputs.held.newDocuments.find(document); beside != outputs.held.newDocuments.end()) {
      // Beside the document in the output folder: only the very file made
      // goes. The journal names the temporary: a stop leaves it to the
      // next run.
      RemoveOwnTemporaryOf(outputs.state(), outputs.journal, beside->second);
      outputs.held.newDocumentLinks.erase(beside->second);
      outputs.held.newDocuments.erase(beside);
    }
    outputs.held.heldLinks.erase(document);
    outputs.held.pdfJoins.erase(document);
  }
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
}

bool HeldDocument::Pending(qint32 i) const {
  return std::any_of(placedSources.cbegin(), placedSources.cend(),
                     [i](const PlacedSource& placed) { return placed.index == i; });
}

bool HeldDocument::WillBeThere(const QuillmarkState& qm, const QString& file) const {
  return newDocuments.count(file) > 0 || pdfJoins.count(file) > 0 || QFileInfo::exists(qm.Held(file).ToOpen());
}

qint32 HeldDocument::PagesWithWaiting(const QuillmarkState& qm, const QString& file) const {
  // Pages held outside a file's links are not among those it counts.
  const QString held = qm.Held(file).ToOpen();
  qint32 pages = QFileInfo::exists(held) ? DocumentPageCount(held) : 0;
  for (const PlacedSource& placed : placedSources)
    if (placed.document == file) pages += placed.pages;
  return pages;
}

}  // namespace quillmark

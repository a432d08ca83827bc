#pragma once
// A PDF document that a release joins pages into, kept aside while its new
// form goes in. The new file is written whole under a hidden name of the
// join's own beside the document, the document as found is journaled, and
// then, under the document's lock, one exchange of the two names puts the
// new file under the document's name and leaves the very file found under
// the hidden name, whoever owns it, until the rest of the document is in.
// Never a second name of the document: a stop leaves it with one link, and
// whether the exchange was made is judged by the identities at both names.
// Where the file system cannot exchange (NFS and SMB shares among them),
// the old file is copied aside and the new one renamed over it, which is
// then in for good. Both are the one replace-with-aside step of common/
// (common::ReplaceWithAside), with the journal's lines as its records.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "common/file_identity.h"
#include "common/held_path.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class ReleaseJournal;

class JoinAside {
 public:
  // A hidden name beside `document` (a regular file, found under the
  // document's lock, which the caller holds throughout), journaled with the
  // document's identity before anything is written under it. Throws
  // common::QmError.
  // `named` gives a held path as the job spells it, for the journal's
  // records and the lines this says (the job's name for a folder the run
  // works in through a descriptor).
  using Naming = std::function<QString(const common::HeldFile&)>;
  JoinAside(
      ReleaseJournal* journal, const common::HeldFile& document,
      Naming named = [](const common::HeldFile& path) { return path.ToOpen(); });

  // Where the new file is to be written, and where the old one is kept
  // once the new one is in.
  const common::HeldFile& path() const { return aside_; }
  // The same as the job spells it.
  QString namedPath() const { return named_(aside_); }
  // The new file is whole under path(): its identity goes to the journal.
  // Throws common::QmError.
  void Written();
  // The new file in under the document's name: by an exchange, true (the
  // old file under path() until Drop or TakeBack); where the file system
  // has none, by a copy of the old file kept aside and a rename over it,
  // false (in for good). Throws common::QmError when the new file is not
  // in (EPERM or EXDEV: a sticky folder and another account's document,
  // say), or common::MovedNotFlushed when it is in but its folder could
  // not be flushed after. A journal line that fails after the act does not
  // throw: the file is in (TakeUnrecorded).
  bool SwapIn();
  // SwapIn exchanged the two names, and they were not put back since.
  bool exchanged() const { return exchanged_; }
  // An exchanged document put back: the old file under its name again, the
  // new one under path(), for Discard. Throws common::QmError when it cannot
  // be; a journal line that fails after it does not (TakeUnrecorded).
  void TakeBack();
  // The document is in: what was kept aside goes (the old file, or its
  // copy), only while it is still the file kept. Empty when nothing stays;
  // else why, naming it as the job spells it.
  QString Drop();
  // The new file that is not in (never swapped in, or taken back) goes,
  // only while it is the file written. Empty when nothing stays; else why,
  // naming it as the job spells it.
  QString Discard();
  // The records of the journal that failed after an act they tell of (the
  // exchange, the rename over, the take-back), each naming the journal's
  // file and the system's reason: the act stands, and the run ends 1.
  QStringList TakeUnrecorded() { return std::exchange(unrecorded_, {}); }

 private:
  void Record(const QString& state, common::AppendFlush flush);
  void NoteUnrecorded(const common::QmError& e, const QString& what);
  QString DropCopy();

  ReleaseJournal* journal_;
  Naming named_;
  common::HeldFile document_;
  common::HeldFile aside_;
  common::HeldFile copy_;
  common::FileIdentity found_;
  std::optional<common::FileIdentity> made_;    // the new file, where it is now
  std::optional<common::FileIdentity> kept_;    // the old file under aside_ after the exchange
  std::optional<common::FileIdentity> copied_;  // the copy of the old file
  bool exchanged_ = false;
  bool replaced_ = false;
  bool dropped_ = false;
  QStringList unrecorded_;
};

// For the run that finishes a stopped release, before anything is placed:
// each document a join of it kept aside is judged under the document's
// lock by the files at both names. The new file still under the hidden
// name never went in, and goes (so does what a join never recorded as
// written left under its name, this account's own, and the temporaries a
// stop left beside the join's names before their notes); the file found under the hidden name (put
// there by the exchange alone) while another is at the document's name is
// the old document, replaced for good, and goes; a copy of the old file
// goes. Asides of earlier versions
// (a second name of the document, made by a link) are finished too: a
// second name of the document goes, and so does the old file alone once
// the document holds another. Anything else under such a name is left
// where it is: a line for each, naming it, for the run to say.
// The work is done where `qm` reaches each recorded path (its held output
// folder, proven the one recorded before a release is finished); a kept
// document that cannot be removed is recorded for later starts
// (ReleaseJournal::RecordLeftDocument).
QStringList FinishJoinAsides(const ReleaseJournal& journal, const QuillmarkState& qm);

}  // namespace quillmark

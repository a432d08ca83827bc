#pragma once
// Taking back what saves that no row took left in a document: the judgement
// of marks (save_marks.h) against the station's own table. Writes no
// evidence. Acts only on marks of the station's own job (save_job.h): a
// mark whose record exists and names another file is an untaken save's.
// What may be taken back depends on whose word led to the document
// (TakeBack): another account's only ever removes marked pages from among
// others.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The image column's text of the record `key` (its primary key's values as
// text) in the station's own table; nothing when there is no such record.
using RecordImageOf = std::function<std::optional<QString>(const QStringList& key)>;

// The steps of a take-back as the save's own record keeps them: what an
// earlier take-back of it wrote there ("takeBack..." lines), and how this
// one writes a step there (flushed before the step goes in; throws when it
// cannot, and then the step is not made).
struct TakeBackSteps {
  QStringList done;
  std::function<void(const QString& line)> record;
  // The value of an earlier step's line "KEY=VALUE"; empty when none.
  QString Of(const QString& key) const;
  // Writes "KEY=VALUE" unless an earlier take-back wrote that very line.
  void Write(const QString& key, const QString& value) const;
};

// Takes out of `document` what every save of this station's job put there
// and no row took: a mark whose record exists and names another file. A
// Replace's document goes back from its aside while the name holds only the
// save's pages; otherwise the save's pages go. Marks of other jobs, and of
// the older form, are left alone, as are those of an earlier form that was
// every server of this machine at once (NamedOnlySaveJobs). The caller
// holds the document's lock, so no save to it is under way. Returns the
// asides left beside (a Replace whose document was written since), and the
// document itself where it holds pages of those forms that look untaken,
// for the caller to name; `takenFrom` gets the old file of each save its
// row took.
// What may be taken back on the word of the evidence that led to
// `document`: the station's own (its own save record, this account's own
// note, a document it holds to save into) may put an aside back and remove
// a document that is all a save's pages; another account's note only the
// marked pages among others, and none while anything lies under the save's
// aside name (a Replace's, which may hold the pages other rows name), the
// document left whole and named otherwise.
// What a save placed and kept (the document's aside, its text file) is
// judged by the identities this account's own note beside the record's file
// holds for that save, whoever owns the document; without them the text is
// left as it is and named with what was kept of it.
enum class TakeBack { Whole, MarkedPagesOnly };
HeldFiles RemoveUntakenSaves(const QuillmarkState& qm, const common::HeldFile& document,
                             const RecordImageOf& recordImage, std::vector<common::HeldFile>* takenFrom = nullptr,
                             TakeBack takeBack = TakeBack::Whole);

// Takes back from `document` the pages the save of `mark` put there, its
// row not stored. The document a Replace replaced comes back from `aside`
// (judged by `keptAs`, IsKeptAside) while the name holds that save's pages
// alone (and, where the save's own record gives `placedAs`, the very file it
// placed), or nothing at all; otherwise exactly the marked pages go and the
// aside stays beside, returned for the caller to name. A file whose pages
// carry no mark goes only when it is the file placed. While anything lies
// under the aside's name that it cannot judge, or that other saves wrote
// the document after, nothing is removed and the aside is returned. The
// document's text file is the caller's (TakeBackText). Empty when nothing
// is left.
common::HeldFile TakeBackSave(const common::HeldFile& document, const QString& mark, const QString& placedAs,
                              const common::HeldFile& aside, const QString& keptAs = {});

// TakeBackSave with the save's text (`text`; TakeBackText only while
// `textToo`, the save's pages being still there, else what it kept of the
// text is named). Where other saves wrote the document after this one (their
// pages after its own, by their marks) and the aside is the very document
// it replaced, that document comes back with their pages after its own,
// and the old text with what they appended to the text this save placed,
// found by what each of them recorded with its pages (SavedText: the text
// file it found and where its record's text lies), never by content. Such
// texts are put after the old text also where another station took the
// save's pages back already. Where that cannot be proven (a save without
// that record, a text file written otherwise since, a PDF document),
// nothing is removed. Returns what was left as it is, for the caller to
// name.
// A take-back on the word of the save's own record (`steps`) writes each of
// its steps into that record before the step goes in, and finishes what a
// take-back of it that was stopped began: its text is taken back by the
// identities journaled even once the save's pages are gone (it took them),
// a document it rebuilt with the later saves' pages keeps them and its aside
// goes, and a text it wrote in place of the text file is the text's.
HeldFiles TakeBackSaveAndText(const common::HeldFile& document, const QString& mark, const QString& placedAs,
                              const common::HeldFile& aside, const QString& keptAs, const PlacedText& text,
                              bool textToo, const TakeBackSteps* steps = nullptr);

}  // namespace quillmark

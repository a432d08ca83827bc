#include "quillmark/engine/database/untaken_saves.h"

#include <optional>

#include <vector>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/database/data_events.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/save_job.h"
#include "quillmark/engine/database/save_marks.h"
#include "quillmark/engine/database/save_notes.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/database/save_side_text.h"

namespace quillmark {

QString TakeBackSteps::Of(const QString& key) const {
  const QString prefix = key + u'=';
  for (const QString& line : done)
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  return {};
}

void TakeBackSteps::Write(const QString& key, const QString& value) const {
  const QString line = key + u'=' + value;
  if (record && !done.contains(line)) record(line);
}

common::HeldFile TakeBackSave(const common::HeldFile& document, const QString& mark, const QString& placedAs,
                              const common::HeldFile& aside, const QString& keptAs) {
  if (!common::EntryIdentityAt(document.ToOpen())) {
    // Nothing at the name (a removal of the save's pages took the whole
    // file): what the save replaced goes back there.
    if (IsKeptAside(aside, keptAs, document)) {
      PutAsideBack(aside, document);
      return {};
    }
    return IsPlainFile(aside) ? aside : common::HeldFile();
  }
  if (!IsPlainFile(document)) return {};
  const std::optional<common::FileIdentity> judged = common::EntryIdentityAt(document.ToOpen());
  const QStringList marks = CarriesMarks(document) ? DocumentPageMarks(document) : QStringList();
  const int marked = mark.isEmpty() ? 0 : int(marks.count(mark));
  const bool placedHere = HoldsPlaced(document, placedAs);
  const bool onlyTheSaves =
      marks.isEmpty() || mark.isEmpty() ? placedHere : marked == marks.size() && (placedAs.isEmpty() || placedHere);
  if (IsKeptAside(aside, keptAs, document)) {
    // Written since: the document the save replaced stays beside it (the
    // pages others added are kept with it by TakeBackSaveAndText alone).
    if (!onlyTheSaves) return aside;
    PutAsideBack(aside, document);
    return {};
  }
  // Something lies under the save's aside name that nothing here can judge:
  // it may be the only copy of the document the save replaced, whose pages
  // rows name. Nothing is removed then, and the aside is named where it is.
  if (common::EntryIdentityAt(aside.ToOpen())) return aside;
  if (marked > 0) {
    RemoveMarkedPages(document, mark);
  } else if (placedHere && marks.isEmpty()) {
    if (judged) common::RemoveTheFileRead(document.ToOpen(), *judged);
  }
  return {};
}

namespace {

// The saves that wrote `document` after the save of `mark`: each other
// save's mark among its pages, in the order its pages came, with what it
// recorded of its text (nothing where its pages carry no record).
struct LaterSave {
  QString mark;
  std::optional<SavedText> text;
};

std::vector<LaterSave> LaterSavesIn(const common::HeldFile& document, const QString& mark) {
  const QStringList marks = DocumentPageMarks(document);
  const QStringList texts = DocumentPageTexts(document);
  std::vector<LaterSave> later;
  QStringList seen;
  for (int page = 0; page < marks.size(); ++page) {
    if (marks[page].isEmpty() || marks[page] == mark || seen.contains(marks[page])) continue;
    seen << marks[page];
    later.push_back({marks[page], ReadSavedText(texts.value(page))});
  }
  return later;
}

// What becomes of a save's text when it is taken back: the ordinary take-
// back (TakeBackText: the text file is still the one it placed, or it was
// never placed), the old text with what later saves appended to the text it
// placed (`text`, proven by their records), or nothing provable.
struct TextPlan {
  enum Kind { Ordinary, Proven, Unproven } kind = Ordinary;
  QByteArray text;
  std::optional<common::FileIdentity> now;  // the text file the plan was read from
};

// The whole of a regular file, read through the one way into a shared folder,
// only while it is `expected` bytes long; nothing otherwise.
std::optional<QByteArray> ReadWhole(const common::HeldFile& path, qint64 expected) {
  try {
    QByteArray bytes = common::ReadSharedFile(path.ToOpen());
    if (bytes.size() != expected) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The old text kept aside followed by what later saves appended to the text
// file after the text this save placed (`placedSize` bytes), the text file
// being `expected` bytes long; unproven when either is not the file it must
// be.
TextPlan OldTextWithLater(const PlacedText& text, qint64 placedSize, qint64 expected) {
  const TextPlan unproven{TextPlan::Unproven, {}, {}};
  TextPlan plan{TextPlan::Proven, {}, common::EntryIdentityAt(text.target.ToOpen())};
  if (!plan.now || !plan.now->isRegular() || plan.now->size != expected) return unproven;
  if (!text.found.isEmpty()) {
    const std::optional<common::FileIdentity> found = common::FileIdentity::FromText(text.found);
    const std::optional<QByteArray> old =
        found && HoldsPlaced(text.aside, text.found) ? ReadWhole(text.aside, found->size) : std::nullopt;
    if (!old) return unproven;
    plan.text = *old;
  }
  const std::optional<QByteArray> now = ReadWhole(text.target, expected);
  if (!now) return unproven;
  plan.text += now->mid(placedSize);
  return plan;
}

// The text file of `document` once the save of `mark` is taken back. Where
// saves wrote the text file after this one placed it, each appended its
// record's text to the whole of the text it found: the first found the very
// file this save placed, each later one the file as long as the one before
// left it, and the text file is as long as the last one left it. Then the
// text is the old text (kept aside) followed by what they appended.
TextPlan PlanText(const common::HeldFile& document, const QString& mark, const PlacedText& text) {
  if (text.target.IsEmpty()) return {};
  if (text.placedAs.isEmpty()) return {IsPlainFile(text.aside) ? TextPlan::Unproven : TextPlan::Ordinary, {}, {}};
  if (HoldsPlaced(text.target, text.placedAs) || HoldsPlaced(text.aside, text.placedAs)) return {};
  const std::optional<common::FileIdentity> placed = common::FileIdentity::FromText(text.placedAs);
  const std::vector<LaterSave> later = LaterSavesIn(document, mark);
  auto save = later.begin();
  while (save != later.end() && !(placed && save->text && save->text->found && placed->IsPlacedFile(*save->text->found)))
    ++save;
  // No later save found the text this save placed: it never reached the
  // name, or was taken back already.
  if (save == later.end()) return {};
  const TextPlan unproven{TextPlan::Unproven, {}, {}};
  const qint64 placedSize = placed->size;
  qint64 expected = placedSize;
  for (bool first = true; save != later.end(); ++save, first = false) {
    if (!save->text || save->text->offset != expected ||
        (!first && (!save->text->found || save->text->found->size != expected)))
      return unproven;
    expected += save->text->length;
  }
  return OldTextWithLater(text, placedSize, expected);
}

// The files a take-back leaves as they are, for the caller to name.
HeldFiles Existing(const HeldFiles& paths) {
  HeldFiles there;
  for (const common::HeldFile& path : paths)
    if (!path.IsEmpty() && common::EntryIdentityAt(path.ToOpen())) there << path;
  return there;
}

// Writes the text a proven plan gives in place of the text file (new beside
// it, renamed over it), and the old text kept aside goes. A failure leaves
// both, named.
HeldFiles ApplyText(const TextPlan& plan, const PlacedText& text, const TakeBackSteps* steps) {
  try {
    if (plan.text.isEmpty() && text.found.isEmpty()) {
      // There was no text before, and no later save added any.
      RemoveJudged(text.target, plan.now->id);
    } else {
      common::FileReplacement replacement(text.target.ToOpen());
      replacement.device().write(plan.text);
      // The new text as it will stand under the name, in the save's record
      // before it goes in: a take-back stopped after the rename finds it
      // there and lets the old text go.
      replacement.Flush();
      if (steps) {
        const std::optional<common::FileIdentity> made = common::EntryIdentityAt(replacement.temporaryPath());
        if (!made) throw common::QmError::FromErrno(ENOENT, replacement.temporaryPath());
        steps->Write(QStringLiteral("takeBack.text"), made->ToFullText());
      }
      replacement.Commit();
    }
  } catch (const std::exception&) {
    return Existing({text.aside, text.target});
  }
  if (!text.found.isEmpty()) RemoveJudged(text.aside, PlacedIdOf(text.found));
  return {};
}

// The text a proven plan gave, read again where a take-back that was
// stopped recorded the text file it planned from (`from`): the old text kept
// aside, then what the later saves appended after the text this save
// placed. Unproven when either is no longer the file recorded.
TextPlan RecordedPlan(const PlacedText& text, const QString& from) {
  const std::optional<common::FileIdentity> placed = common::FileIdentity::FromText(text.placedAs);
  const std::optional<common::FileIdentity> planned = common::FileIdentity::FromText(from);
  if (!placed || !planned || !HoldsPlaced(text.target, from)) return {TextPlan::Unproven, {}, {}};
  return OldTextWithLater(text, placed->size, planned->size);
}

// The document the save replaced (`aside`, a TIFF) with every page a later
// save added after it, in place of `document`: the save's own pages go.
// False when the two cannot be composed so (a PDF).
bool ComposeOldWithLater(const common::HeldFile& held, const QString& mark, const common::HeldFile& heldAside) {
  const QString& document = held.ToOpen();
  const QString& aside = heldAside.ToOpen();
  if (IsPdfName(held) || !platform::imaging::IsTiffFile(document) || !platform::imaging::IsTiffFile(aside))
    return false;
  const QStringList marks = DocumentPageMarks(held);
  std::vector<platform::imaging::PagePiece> pieces;
  for (int page = 1; page <= platform::imaging::PageCount(aside); ++page) pieces.push_back({aside, page, {}});
  for (int page = 0; page < marks.size(); ++page)
    if (marks[page] != mark) pieces.push_back({document, page + 1, {}});
  platform::imaging::ComposePages(document, pieces);
  return true;
}

}  // namespace

HeldFiles TakeBackSaveAndText(const common::HeldFile& document, const QString& mark, const QString& placedAs,
                              const common::HeldFile& aside, const QString& keptAs, const PlacedText& text,
                              bool textToo, const TakeBackSteps* steps) {
  // A take-back of this very record was stopped: the pages it took are its
  // own doing, and its text is still this save's to take back (judged by
  // the identities journaled, as ever).
  if (steps && !steps->Of(QStringLiteral("takeBack")).isEmpty()) textToo = true;
  if (steps) steps->Write(QStringLiteral("takeBack"), QStringLiteral("begun"));
  const QStringList marks = IsPlainFile(document) && CarriesMarks(document) ? DocumentPageMarks(document) : QStringList();
  const int marked = mark.isEmpty() ? 0 : int(marks.count(mark));
  const bool keptThere = IsKeptAside(aside, keptAs, document);
  // A document this take-back began to rebuild with the later saves' pages
  // and that holds none of the save's pages now, its aside still the
  // document the save replaced: rebuilt (no other way takes the save's
  // pages out while that aside lies there).
  const QString composing = steps ? steps->Of(QStringLiteral("takeBack.composing")) : QString();
  const bool composed =
      !composing.isEmpty() && marked == 0 && keptThere && !HoldsPlaced(document, composing) && IsPlainFile(document);
  const QString textWritten = steps ? steps->Of(QStringLiteral("takeBack.text")) : QString();
  const bool textDone = !textWritten.isEmpty() && HoldsPlaced(text.target, textWritten);
  if ((marked > 0 && marked < marks.size() && keptThere) || composed) {
    // Other saves wrote the document since: the document the save replaced
    // comes back with their pages after it, and the old text with their
    // texts; where that cannot be proven, nothing is removed.
    const HeldFiles all = Existing({document, aside, text.target, text.aside});
    const QString planned = steps ? steps->Of(QStringLiteral("takeBack.textFrom")) : QString();
    const TextPlan plan = textDone           ? TextPlan{}
                          : !planned.isEmpty() ? RecordedPlan(text, planned)
                          : composed         ? TextPlan{TextPlan::Unproven, {}, {}}
                                             : PlanText(document, mark, text);
    if (plan.kind == TextPlan::Unproven) return all;
    const std::optional<common::FileId> kept = common::EntryIdAt(aside.ToOpen());
    if (!composed) {
      try {
        // Each step in the save's record before it is made.
        if (steps && plan.kind == TextPlan::Proven && plan.now)
          steps->Write(QStringLiteral("takeBack.textFrom"), plan.now->ToFullText());
        if (steps) {
          const std::optional<common::FileIdentity> before = common::EntryIdentityAt(document.ToOpen());
          if (!before) return all;
          steps->Write(QStringLiteral("takeBack.composing"), before->ToFullText());
        }
        if (!ComposeOldWithLater(document, mark, aside)) return all;
      } catch (const std::exception&) {
        return all;
      }
    }
    RemoveJudged(aside, kept);
    if (textDone) {
      if (!text.found.isEmpty()) RemoveJudged(text.aside, PlacedIdOf(text.found));
      return {};
    }
    return plan.kind == TextPlan::Proven ? ApplyText(plan, text, steps) : TakeBackText(text);
  }
  if (textDone) {
    // The text was written in place already; only its old text may be left.
    if (!text.found.isEmpty()) RemoveJudged(text.aside, PlacedIdOf(text.found));
    const common::HeldFile kept = TakeBackSave(document, mark, placedAs, aside, keptAs);
    return kept.IsEmpty() ? HeldFiles() : HeldFiles{kept};
  }
  const TextPlan plan = PlanText(document, mark, text);
  HeldFiles left;
  if (const common::HeldFile kept = TakeBackSave(document, mark, placedAs, aside, keptAs); !kept.IsEmpty())
    left << kept;
  switch (plan.kind) {
    case TextPlan::Proven:
      // The later saves' texts follow the old text only once none of the
      // save's pages is left in the document.
      if (PagesMarked(document, mark) == 0)
        left << ApplyText(plan, text, steps);
      else
        left << Existing({text.aside, text.target});
      break;
    case TextPlan::Unproven: left << Existing({text.aside, text.target}); break;
    case TextPlan::Ordinary:
      if (textToo)
        left << TakeBackText(text);
      else
        left << Existing({text.aside});
      break;
  }
  return left;
}

HeldFiles RemoveUntakenSaves(const QuillmarkState& qm, const common::HeldFile& document,
                             const RecordImageOf& recordImage, std::vector<common::HeldFile>* takenFrom,
                             TakeBack takeBack) {
  HeldFiles left;
  if (!recordImage || !IsPlainFile(document) || !CarriesMarks(document)) return left;
  QStringList marks = DocumentPageMarks(document);
  marks.removeDuplicates();
  const QStringList jobs = AcceptedSaveJobs(qm);
  const QStringList namedOnly = NamedOnlySaveJobs(qm);
  for (const QString& mark : marks) {
    SaveMark read;
    // Only a station of the job that made the mark can judge it, against its
    // own table; marks of the older form only the station that made them.
    if (!ReadSaveMark(mark, read) ||
        (!read.job.isEmpty() && !jobs.contains(read.job) && !namedOnly.contains(read.job)))
      continue;
    const std::optional<QString> named = recordImage(read.key);
    if (!named) continue;  // no such record: nothing says whose the pages are
    // Each file as the batch holds it, wherever the job's names lead now.
    const common::HeldFile old = qm.Held(RecordImagePath(qm, read.imageText));
    const common::HeldFile taking = qm.Held(RecordImagePath(qm, *named));
    if (read.job.isEmpty() || namedOnly.contains(read.job)) {
      // Which job made it, nothing says (no job, or an earlier form's that
      // was every local server of the machine at once): named for the user
      // where it looks untaken here, and left as it is.
      if (!common::SameFile(taking.ToOpen(), document.ToOpen()) && IsPlainFile(old) &&
          !common::SameFile(old.ToOpen(), document.ToOpen()))
        left << document;
      continue;
    }
    if (common::SameFile(taking.ToOpen(), document.ToOpen())) {
      // Its row took the document.
      if (takenFrom && !old.IsEmpty()) takenFrom->push_back(old);
      continue;
    }
    if (takeBack == TakeBack::MarkedPagesOnly) {
      // Another account's word: only the marked pages among others go, and
      // not while something lies under the save's aside name (it may hold
      // the pages of the document a Replace replaced, which rows name).
      const QStringList now = DocumentPageMarks(document);
      const common::HeldFile aside = SaveAsideName(document, read.token);
      if (now.count(mark) == now.size() || common::EntryIdentityAt(aside.ToOpen()))
        left << Existing({document, aside});
      else
        RemoveMarkedPages(document, mark);
      continue;
    }
    const bool ownFile =
        InsideJobFolders(qm, old) && IsPlainFile(old) && !common::SameFile(old.ToOpen(), document.ToOpen());
    // What the save placed and kept, by identity, only this account's own
    // note beside the record's file can say.
    const std::optional<NotedSave> noted =
        ownFile ? OwnNotedSave(qm, old, jobs, qm.AsNamed(document), read.token) : std::nullopt;
    const common::HeldFile sideTarget = SideTargetOf(document);
    const common::HeldFile sideAside = SaveAsideName(sideTarget, read.token);
    // Without the note, the text it kept has nothing to judge it by: named.
    left << TakeBackSaveAndText(document, mark, {}, SaveAsideName(document, read.token),
                                noted ? noted->keptDocument : QString(),
                                {sideTarget, sideAside, noted ? noted->textPlaced : QString(),
                                 noted ? noted->textFound : QString()},
                                noted.has_value());
  }
  return left;
}

}  // namespace quillmark

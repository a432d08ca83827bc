#include "quillmark/release/output_documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/hidden_names.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/pdf/pdf_text.h"
#include "platform/system/document_lock.h"
#include "platform/system/file_lock.h"
#include "quillmark/engine/batch/csv_line.h"
#include "quillmark/engine/batch/log_folder_lock.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/field_folders.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/database_export.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/index_log.h"
#include "quillmark/release/output_path.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;

const QString kPdf = QStringLiteral("PDF");

bool Exists(const QString& path) {
  return QFileInfo::exists(path);
}

// How one batch file goes into its document, decided before anything moves.
struct Placement {
  enum class Action { Move, ConvertToJpeg, Append };
  QString target;
  Action action = Action::Move;
  bool perFile = false;  // the separate-file and numbered routes: one output file per batch file
  qint16 sourcePages = 1;
  qint32 documentTotal = 0;
  bool appended = true;
  // Numbered files of this document the page limit moved past.
  QStringList passed;
  // The step's own mark, put on every page it places (a private tag on a
  // TIFF page, a page-dictionary key in a PDF), by which a step cut short
  // knows its pages among any other station's, however alike.
  QString mark;
  // The mark was put on the batch file's pages before the release placed
  // anything (not kept in the journal: a resumed step marks again).
  bool premarked = false;
  // The batch file placed (not kept in the journal).
  qint32 index = 0;
};

QJsonObject ToJson(const Placement& p) {
  return {{QStringLiteral("target"), p.target},
          {QStringLiteral("action"), int(p.action)},
          {QStringLiteral("perFile"), p.perFile},
          {QStringLiteral("sourcePages"), p.sourcePages},
          {QStringLiteral("documentTotal"), p.documentTotal},
          {QStringLiteral("appended"), p.appended},
          {QStringLiteral("passed"), QJsonArray::fromStringList(p.passed)},
          {QStringLiteral("mark"), p.mark}};
}

Placement FromJson(const QJsonObject& o) {
  Placement p;
  p.target = o.value(QStringLiteral("target")).toString();
  p.action = Placement::Action(o.value(QStringLiteral("action")).toInt());
  p.perFile = o.value(QStringLiteral("perFile")).toBool();
  p.sourcePages = qint16(o.value(QStringLiteral("sourcePages")).toInt(1));
  p.documentTotal = o.value(QStringLiteral("documentTotal")).toInt();
  p.appended = o.value(QStringLiteral("appended")).toBool(true);
  for (const QJsonValue& v : o.value(QStringLiteral("passed")).toArray()) p.passed << v.toString();
  p.mark = o.value(QStringLiteral("mark")).toString();
  return p;
}

bool PdfBesideExists(const QuillmarkState& qm, const QString& target) {
  return qm.OutputIsPdf() && common::ExistsNoCase(ChangeExtension(target, kPdf));
}

void PlaceSeparateFile(QuillmarkState& qm, Placement& p) {
  const QString base = p.target;
  for (qint32 n = 1; Exists(p.target); ++n) p.target = GetFilenameNumber(qm, base, n);
  p.perFile = true;
  p.appended = false;
}

void PlaceNumberedFile(QuillmarkState& qm, Placement& p, const QString& sourceExtension) {
  const QString base = p.target;
  qint32 n = 1;
  p.target = GetFilenameNumber(qm, base, n);
  while (Exists(p.target) || PdfBesideExists(qm, p.target)) p.target = GetFilenameNumber(qm, base, ++n);
  if (qm.OutputFileType() == QStringLiteral("JPG") && sourceExtension != QStringLiteral("JPG"))
    p.action = Placement::Action::ConvertToJpeg;
  p.perFile = true;
  p.appended = false;
}

// The files of the document are taken as they will be once the pages this
// station placed and holds are linked in: a document made beside its name
// is there, and a file's pages count those still to be linked.
void PlaceInDocument(QuillmarkState& qm, const BatchOutputs& outputs, Placement& p, const QString& source,
                     const QString& sourceExtension) {
  p.sourcePages = qint16(DocumentPageCount(source));
  const qint16 limit = qm.job.MaxPagesPerOutputFile;
  // A pipe, a folder or a link at the document's name is named for what it
  // is and whose, before anything takes it for a document.
  RequirePlainDocument(p.target);
  if (!outputs.WillBeThere(p.target)) {
    p.appended = PdfBesideExists(qm, p.target);
    p.documentTotal = p.sourcePages;
    return;
  }
  if (limit > 0 && sourceExtension != kPdf) {
    p.documentTotal = outputs.PagesWithWaiting(p.target) + p.sourcePages;
    const QString base =
        common::JoinPath(common::GetFolderPart(p.target), GetFilenameBase(qm, p.target) + '.' + OutputFileTypePart(qm));
    for (qint32 n = 1; outputs.WillBeThere(p.target) && p.documentTotal > limit; ++n) {
      p.passed << p.target;
      p.target = GetFilenameNumber(qm, base, n);
      RequirePlainDocument(p.target);
      p.documentTotal = outputs.PagesWithWaiting(p.target) + p.sourcePages;
    }
    // A numbered file this batch starts continues nothing.
    if (!outputs.WillBeThere(p.target)) {
      p.appended = PdfBesideExists(qm, p.target);
      return;
    }
    p.action = Placement::Action::Append;
    return;
  }
  p.documentTotal = GetExportPages(qm, p.target) + p.sourcePages;
  p.action = Placement::Action::Append;
}

// The file an append writes: image pages always go into the TIFF.
QString AppendTarget(const QString& target, const QString& source) {
  return common::GetFileExtension(source) == kPdf ? target : ChangeExtension(target, QStringLiteral("TIF"));
}

QString NewMark(const QuillmarkState& qm, qint32 i) {
  return QStringLiteral("%1 %2 %3").arg(qm.batch.CurrentBatchId).arg(i).arg(QUuid::createUuid().toString(QUuid::Id128));
}

Placement Place(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& source) {
  if (outputs.path(i).isEmpty()) {
    throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument), source,
                          outputs.pathError(i));
  }
  Placement p;
  p.target = outputs.path(i);
  MakeOutputSubfolders(qm.OutputFolder(), common::GetFolderPart(p.target));
  if (qm.job.MaxPagesPerOutputFile > 0) p.target = GetFilenameNumber(qm, p.target, 1);
  const QString extension = common::GetFileExtension(source);
  if (extension == kPdf) p.target = ChangeExtension(p.target, kPdf);
  static const QStringList pageFiles{kPdf, "JPG", "BMP", "TIF", "GIF"};
  static const QStringList singlePageTypes{"JPG", "BMP", "GIF"};
  if (!pageFiles.contains(extension))
    PlaceSeparateFile(qm, p);
  else if (singlePageTypes.contains(qm.OutputFileType()) || !qm.job.OutputMultiPage)
    PlaceNumberedFile(qm, p, extension);
  else
    PlaceInDocument(qm, outputs, p, source, extension);
  // A mark put on before is used once: a step placed afresh after a failure
  // marks its file anew. A JPEG made from the page carries no mark: its step
  // is judged by its source alone.
  p.index = i;
  const QString premark = outputs.premarks.take(i);
  if (p.action != Placement::Action::ConvertToJpeg) {
    p.premarked = !premark.isEmpty();
    p.mark = p.premarked ? premark : NewMark(qm, i);
  }
  return p;
}

void SaveAsJpeg(const QString& source, const QString& target) {
  const platform::imaging::Page page = platform::imaging::ReadPage(source, 1);
  platform::imaging::SavePage(target, page, platform::imaging::FileType::Jpeg, page.type, page.compression);
}

// A failure as the boxes give it: its number, its description and the
// system's own reason.
QString Reason(const std::exception& e) {
  const common::QmError error = ToQmError(e);
  QString reason = QStringLiteral("%1 - %2").arg(error.number()).arg(error.description());
  if (!error.detail().isEmpty()) reason += QStringLiteral(" (") + error.detail() + ')';
  return reason;
}

QString MoveErrorText(const std::exception& e, const QString& source, const QString& target) {
  return QStringLiteral("%1\nCurrent file is %2\nDestination is %3").arg(Reason(e), source, target);
}

// The pages are in the document, but a flush after they went in failed:
// whether they would outlast a power loss is not sure, which the user is
// told (once the document is let go) and the run's status shows.
void TellNotFlushed(BatchOutputs& outputs, const std::exception& e, const QString& document) {
  outputs.laterBoxes.push_back(
      DocumentWriteError(e, document, QStringLiteral("could not be flushed to disk: a power loss may still lose them")));
}

const QString kUnremoved = QStringLiteral("unremoved");

// Batch file i, whose pages went into `document`, is removed from the
// temporary folder; one that cannot be is released all the same: it is
// named as such, never kept as not released, and the next run removes it
// by the release's journal, which records it and stays open for that.
void RemoveReleasedSource(BatchOutputs& outputs, qint32 i, const QString& source, const QString& document) {
  try {
    // A batch file, in the job's own temporary folder (the batch folder of a
    // release), where no other account can put a file under its name.
    RemoveFromOwnTempFolder(source);
  } catch (const std::exception& e) {
    if (outputs.journal) {
      try {
        outputs.journal->Finish(kUnremoved, QString::number(i));
      } catch (const std::exception&) {
        // Its mark in the document tells the next run all the same.
      }
    }
    outputs.unremoved.push_back({source, document});
    outputs.laterBoxes.push_back({QStringLiteral("%1\n%2 is released into %3, but could not be removed from the "
                                                 "temporary folder.  The next run removes it.")
                                      .arg(Reason(e), source, document),
                                  QStringLiteral("Error removing file"), MsgButtons::OK, MsgIcon::Critical});
  }
}

// Puts the step's mark on every page of the batch file before it goes
// anywhere; a file of a kind that holds no mark is left as it is.
void MarkSource(const Placement& p, const QString& source) {
  // Nothing changes a batch file between MarkBatchFiles and its step.
  if (p.mark.isEmpty() || p.premarked) return;
  if (common::GetFileExtension(source) == kPdf)
    platform::pdf::MarkPdfPages(source, p.mark);
  else if (platform::imaging::IsTiffFile(source))
    platform::imaging::SetPageMarks(source, p.mark);
}

// A PDF batch file put into a PDF document: written into it with the
// station's other PDF files of the document as it is let go.
bool JoinedLater(const Placement& p, const QString& source) {
  return !p.perFile && p.action != Placement::Action::ConvertToJpeg && common::GetFileExtension(source) == kPdf;
}

// A page whose link waits for the station's last page of the document (an
// append, or a PDF file joined later): it shows in no document before the
// journal is flushed as it is linked in, so its step's start need not be
// on disk before.
bool LinksHeld(const Placement& p, const QString& source) {
  return p.action == Placement::Action::Append || JoinedLater(p, source);
}

// A new multi-page TIFF document of page files, which later pages of this
// station may follow: made beside its name (BatchOutputs::newDocuments).
bool MadeBeside(const Placement& p, const QString& source) {
  return p.action == Placement::Action::Move && !p.perFile && common::GetFileExtension(source) != kPdf &&
         common::GetFileExtension(p.target) == QStringLiteral("TIF") && platform::imaging::IsTiffFile(source);
}

void Carry(QuillmarkState& qm, BatchOutputs& outputs, const Placement& p, const QString& source) {
  qm.services.window().SetStatusPanel(
      1, QStringLiteral("Saving %1 to %2")
             .arg(p.action == Placement::Action::Append && qm.job.MaxPagesPerOutputFile <= 0
                      ? source
                      : common::GetFileNamePart(source),
                  p.target));
  // The file itself is held too: the temporaries of a copy beside it are
  // then only ever made under its lock.
  const platform::system::DocumentLock lock(p.action == Placement::Action::Append ? AppendTarget(p.target, source)
                                                                                  : p.target);
  // The PDF stage puts a document's pages into the PDF beside its TIFF: a
  // link or a pipe there fails the document now, while its pages can still
  // stay with their cover, not once they are in the output folder.
  if (!p.perFile && qm.OutputIsPdf() && common::GetFileExtension(source) != kPdf)
    RequirePlainDocument(common::FindPathNoCase(ChangeExtension(p.target, kPdf)));
  MarkSource(p, source);
  if (JoinedLater(p, source)) {
    // The batch file goes once the document is written with it (LetDocumentGo).
    outputs.pdfJoins[p.target] << source;
    outputs.placedSources.push_back({p.target, source, p.index, p.target, p.sourcePages});
    return;
  }
  switch (p.action) {
    case Placement::Action::Move: {
      if (MadeBeside(p, source)) {
        // The batch file goes once the document is linked in (LetDocumentGo).
        outputs.newDocuments[p.target] = common::CopyToTemporaryBeside(source, p.target);
        outputs.placedSources.push_back({p.target, source, p.index, p.target, p.sourcePages});
        break;
      }
      try {
        // A new document is the user's new file, whatever the mode of the
        // page it was made from (an input folder of the user's own may
        // have pages that others could read only there).
        common::MoveFile(source, p.target, common::ExistingTarget::Refuse, common::ArrivingMode::New);
      } catch (const common::MovedNotFlushed& e) {
        // The page is at its target and gone from the batch: it is released
        // (its line and row follow), not retried or counted as failed.
        TellNotFlushed(outputs, e, p.target);
      }
      break;
    }
    case Placement::Action::ConvertToJpeg:
      SaveAsJpeg(source, p.target);
      RemoveReleasedSource(outputs, p.index, source, p.target);
      break;
    case Placement::Action::Append: {
      // The pages' links are made and flushed once for all of this
      // station's pages of the document, and the batch file removed only
      // then (LetDocumentGo).
      const QString tif = AppendTarget(p.target, source);
      if (const auto beside = outputs.newDocuments.find(tif); beside != outputs.newDocuments.end()) {
        // Nobody else sees the temporary: its pages are linked and flushed
        // once, as it is linked in.
        platform::imaging::AppendPagesHeld(beside->second, source, 1, p.sourcePages,
                                           outputs.newDocumentLinks[beside->second]);
      } else {
        platform::imaging::AppendPagesHeld(tif, source, 1, p.sourcePages, outputs.heldLinks[tif]);
      }
      outputs.placedSources.push_back({tif, source, p.index, p.target, p.sourcePages});
      break;
    }
  }
}

// `holder`: what is known of who holds the file, on a line of its own.
bool AskRetryInUse(QuillmarkState& qm, const QString& path, const QString& holder = {}) {
  QString text =
      QStringLiteral("File is in use: %1\rPlease close any applications with this file loaded and click OK to retry.")
          .arg(path);
  if (!holder.isEmpty()) text += u'\r' + holder;
  return qm.services.prompter().Message(text, QStringLiteral("File In Use"), MsgButtons::OKCancel,
                                        MsgIcon::Exclamation) == MsgResult::OK;
}

// After a failed step: true to run it again. Otherwise the file stays in the
// temporary folder, which the end of the release hands to the aborted-batch
// folder, so the page is never lost.
bool RetryAfter(QuillmarkState& qm, const std::exception& e, const QString& source, const QString& target) {
  // Another station held the document past the wait: OK waits again.
  if (const auto* busy = dynamic_cast<const platform::system::DocumentBusy*>(&e))
    return AskRetryInUse(qm, busy->path(), busy->detail() + u'.');
  if (platform::system::IsFileInUse(source)) return AskRetryInUse(qm, source);
  if (!target.isEmpty() && platform::system::IsFileInUse(target)) return AskRetryInUse(qm, target);
  qm.services.prompter().Message(MoveErrorText(e, source, target), QStringLiteral("Error moving file"),
                                 MsgButtons::OK, MsgIcon::Critical);
  return false;
}

QStringList ValuesOf(const QuillmarkState& qm, qint32 i) {
  const auto& values = qm.batch.IndexValues;
  if (!values || size_t(i) >= values->size() || !(*values)[size_t(i)]) return {};
  return *(*values)[size_t(i)];
}

QStringList UsedValues(const QuillmarkState& qm, const QStringList& row) {
  QStringList used;
  for (qint16 f = 0; f <= qm.MaxFieldIndex && size_t(f) < qm.FieldDefs.size(); ++f)
    if (qm.FieldDefs[size_t(f)][Field::FieldType] != QStringLiteral("Unused")) used << row.value(f);
  return used;
}

QString TextOutputExtension(const QString& ocrFileType) {
  if (ocrFileType == QStringLiteral("TEXT")) return QStringLiteral("txt");
  if (ocrFileType == QStringLiteral("HTML")) return QStringLiteral("htm");
  if (ocrFileType == QStringLiteral("WORD")) return QStringLiteral("doc");
  return {};
}

const QString kTextStep = QStringLiteral("text");
const QString kTemporary = QStringLiteral("temporary");

// A temporary of a text step, by the name its journal recorded: only a
// file the program made for itself (never another account's file, a link,
// or a hard link another account made to a file of the user's), and only
// the very file made where the journal has it. One that cannot go is left
// where it is, and named.
void RemoveOwnTemporaryOf(QuillmarkState& qm, const ReleaseJournal* journal, const QString& temporary) {
  const QString why = common::RemoveOwnFile(temporary, journal ? journal->MadeTemporary(temporary) : std::nullopt);
  if (!why.isEmpty()) qm.ReportNote(why);
}

// Adds a page's text to the end of a text output exactly once, whatever
// other stations write to the same file: under the file's lock the old text
// and the page's go whole to a temporary of this step's own
// (common::FileReplacement, its name recorded with the step's start), which
// is renamed over the file. The step is done when it began that rename and
// the temporary of its latest start is gone; nothing else (equal text from
// another station above all) counts. So the absence of an earlier
// attempt's temporary is never taken for its rename, that temporary goes
// only once a later start records it as stale: a stop leaves it to the run
// that finishes the release, which writes the text again from the file as
// it is then, and a rename that fails removes it at once, once it is
// recorded as stale. `data` goes with the step's start (what its bytes
// hold besides the page's text). A text appended to keeps its own mode; a
// new one gets a new file's (FileReplacement reads the old one through its
// own descriptor).
// The caller holds the document (its TIFF); the text's own lock is the one
// a record save takes with a PDF document of the same name, so the two
// never write the file at once. The file is the one there under any letter
// case, so a record save's "TXT" and the release's "txt" stay one file.
void AddTextOnce(QuillmarkState& qm, ReleaseJournal& journal, const QString& key, const QString& spelt,
                 const QByteArray& bytes, const QJsonObject& data = {}) {
  const QString rename = QStringLiteral("text rename");
  const QString staleKey = QStringLiteral("stale");
  if (journal.Done(kTextStep, key)) return;
  QStringList stale;
  if (const auto wrote = journal.Started(kTextStep, key)) {
    const QString temporary = wrote->value(kTemporary).toString();
    const auto renamed = journal.Started(rename, key);
    if (!temporary.isEmpty() && renamed && renamed->value(kTemporary).toString() == temporary &&
        !QFileInfo::exists(temporary)) {
      journal.Finish(kTextStep, key);
      return;
    }
    stale << temporary;
    for (const QJsonValue& old : wrote->value(staleKey).toArray()) stale << old.toString();
    stale.removeAll(QString());
  }
  const auto start = [&](const QString& temporary, const QStringList& old) {
    QJsonObject line = data;
    line[kTemporary] = temporary;
    line[staleKey] = QJsonArray::fromStringList(old);
    journal.Start(kTextStep, key, line);
  };
  const platform::system::DocumentLock lock(spelt);
  const QString path = common::FindPathNoCase(spelt);
  // Never through a link another account put under the name.
  const QByteArray whole = common::ReadSharedFile(path) + bytes;
  // Made under a hidden name of its own that no file had (the journal's
  // TemporaryWatch records it as it is made, so a stop before the start
  // below leaves nothing the next run does not remove).
  common::FileReplacement text(path);
  start(text.temporaryPath(), stale);
  for (const QString& old : std::as_const(stale)) RemoveOwnTemporaryOf(qm, &journal, old);
  text.device().write(whole);
  text.CheckWrites();
  journal.Start(rename, key, {{kTemporary, text.temporaryPath()}});
  std::optional<common::MovedNotFlushed> unflushed;
  try {
    text.Commit();
  } catch (const common::QmError& e) {
    // Still there, it was not renamed: recorded as stale first, it goes at
    // once (as the replacement ends) rather than stay in the output folder.
    // Gone, it was renamed, and only the folder's flush failed after: the
    // text is in, which the step records, and the failed flush is said (a
    // later flush on a new descriptor would not see the error again).
    if (common::EntryExists(text.temporaryPath())) {
      start(QString(), {text.temporaryPath()});
      throw;
    }
    unflushed.emplace(e.number(), e.description(), e.path(), e.detail());
  }
  journal.Finish(rename, key);
  journal.Finish(kTextStep, key);
  if (unflushed) throw *unflushed;
}

// The sections of the text output `path` that pages before batch file i
// left unwritten, by those pages' journal keys. A release finished by a
// later run finds them in its journal: a page whose text and empty section
// both failed, less those a later page's text wrote ahead of its own.
QStringList& MissingSections(BatchOutputs& outputs, const QString& path, qint32 i) {
  const auto known = outputs.missingSections.find(path);
  if (known != outputs.missingSections.end()) return known->second;
  QStringList& missing = outputs.missingSections[path];
  const ReleaseJournal* journal = outputs.journal;
  if (!journal || !journal->resumed()) return missing;
  for (qint32 k = 0; k < i; ++k) {
    const QString key = QString::number(k);
    const auto done = journal->Done(kTextStep, key);
    if (!done) continue;
    if (done->value(QStringLiteral("gap")).toBool()) {
      if (done->value(QStringLiteral("file")).toString() == path) missing << key;
      continue;
    }
    if (const auto started = journal->Started(kTextStep, key))
      for (const QJsonValue& gap : started->value(QStringLiteral("gaps")).toArray()) missing.removeAll(gap.toString());
  }
  return missing;
}

// The sections of the text output; nothing when it cannot be read.
std::optional<qint32> SectionCount(const QString& path, const QString& pageBreak) {
  try {
    qint32 sections = 0;
    const QString text = common::DecodeText(common::ReadSharedFile(common::FindPathNoCase(path)));
    for (const QString& line : common::SplitLines(text))
      if (line.compare(pageBreak, Qt::CaseInsensitive) == 0) ++sections;
    return sections;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The page's text goes into its section of the document's text output;
// true once it is there, or when there is none to write. A page whose text
// fails gets an empty section, so every later page keeps its place (one
// that cannot be written now goes in ahead of the next page's text); the
// failure names the page, and the page's text side file stays with the
// batch's unreleased files. The document is released all the same.
// `target`: the file the page went into; `perFile`: one of its own.
bool WriteTextOutput(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& target, bool perFile) {
  if (!qm.program.OutputOcrText) return true;
  const QString extension = TextOutputExtension(qm.program.OcrFileType);
  QString text = qm.batch.BatchFiles->at(size_t(i))[BatchFile::SideText];
  if (extension.isEmpty() || (text.isEmpty() && (perFile || !outputs.DocumentHasText(i)))) return true;
  const QString key = QString::number(i);
  ReleaseJournal* journal = outputs.journal;
  if (const auto done = journal ? journal->Done(kTextStep, key) : std::nullopt) {
    const auto started = journal->Started(kTextStep, key);
    const bool in = !done->value(QStringLiteral("failed")).toBool() &&
                    !(started && started->value(QStringLiteral("empty")).toBool());
    if (!in) outputs.textsFailed.insert(i);
    return in;
  }
  const QString pageBreak = qm.program.PageBreakText;
  if (!pageBreak.isEmpty()) text.remove(pageBreak, Qt::CaseInsensitive);
  const QString path = ChangeExtension(target, extension);
  const QByteArray empty = common::EncodeText(QStringLiteral("\r\n") + pageBreak + QStringLiteral("\r\n"));
  QStringList& missing = MissingSections(outputs, path, i);
  const QByteArray ahead = empty.repeated(missing.size());
  const QJsonArray gaps = QJsonArray::fromStringList(missing);
  const auto add = [&](const QByteArray& bytes, const QJsonObject& data) {
    if (journal) {
      try {
        AddTextOnce(qm, *journal, key, path, bytes, data);
      } catch (const common::MovedNotFlushed& e) {
        // The text is in its file, whose folder could not be flushed after.
        outputs.laterBoxes.push_back(DocumentWriteError(
            e, target,
            QStringLiteral("its text output %1 could not be flushed to disk: a power loss may still lose its text")
                .arg(path)));
      }
    } else {
      const platform::system::DocumentLock lock(path);
      common::AppendFileBytes(common::FindPathNoCase(path), bytes);
    }
  };
  std::optional<common::QmError> error;
  try {
    add(ahead + common::EncodeText(text + QStringLiteral("\r\n") + pageBreak + QStringLiteral("\r\n")),
        {{QStringLiteral("gaps"), gaps}});
    missing.clear();
    return true;
  } catch (const std::exception& e) {
    error = ToQmError(e);
  }
  // The page's section alone, empty: small, it may fit where its words did not.
  bool gap = false;
  try {
    add(ahead + empty, {{QStringLiteral("gaps"), gaps}, {QStringLiteral("empty"), true}});
    missing.clear();
  } catch (const std::exception&) {
    missing << key;
    gap = true;
  }
  if (journal) {
    journal->Finish(kTextStep, key,
                    {{QStringLiteral("failed"), true}, {QStringLiteral("gap"), gap}, {QStringLiteral("file"), path}});
  }
  outputs.textsFailed.insert(i);
  // The text file is there all the same, if empty (an empty file needs no
  // data block): the document's index line names it, and a reader takes
  // the line's columns by position. One that cannot even be made is named.
  QString missingFile;
  if (gap) {
    try {
      const platform::system::DocumentLock lock(path);
      ::close(common::OpenInSharedFolder(common::FindPathNoCase(path), O_WRONLY | O_CREAT | O_APPEND));
    } catch (const std::exception& e) {
      missingFile = QStringLiteral("\n%1 is missing: it could not be made (%2).").arg(path, Reason(e));
    }
  }
  // Its place: the sections there now and those still to be written.
  const std::optional<qint32> sections = SectionCount(path, pageBreak);
  const QString page =
      sections ? QStringLiteral("page %1").arg(*sections + qint32(missing.size())) : QStringLiteral("a page");
  QString reason = QStringLiteral("%1 - %2").arg(error->number()).arg(error->description());
  if (!error->detail().isEmpty() && !error->description().contains(error->detail()))
    reason += QStringLiteral(" (") + error->detail() + ')';
  // Shown once the document is let go: its pages are still coming.
  outputs.laterBoxes.push_back({QStringLiteral("%1\nThe text of %2 (%3) could not be written to %4; its section "
                                               "there is left empty.%5\nThe document is released without that text.")
                                    .arg(reason, page, BatchFilePath(qm, i), path, missingFile),
                                QStringLiteral("Error writing text output"), MsgButtons::OK, MsgIcon::Critical});
  qm.ReportLoss(QStringLiteral("the text of %1 (%2) was not written to %3 (%4); its section there is left empty%5")
                    .arg(page, BatchFilePath(qm, i), path, reason, missingFile.isEmpty() ? QString() : QStringLiteral("; ") + missingFile.mid(1)));
  return false;
}

// The text side file of a batch file, when it has one of its own; empty
// otherwise. The batch's folder is listed once a release, not once a page
// (looking a name up in any letter case would read the whole folder every
// time): no text side file comes into it while the batch is released.
QString SideTextOf(BatchOutputs& outputs, const QString& source) {
  const QString folder = common::GetFolderPart(source);
  if (!outputs.sideTexts || outputs.sideTexts->folder != folder) {
    outputs.sideTexts.emplace();
    outputs.sideTexts->folder = folder;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    for (const QString& entry :
         dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
      outputs.sideTexts->byName.insert(entry.toUpper(), common::JoinPath(folder, entry));
  }
  const QString text = outputs.sideTexts->byName.value(
      common::GetFileNamePart(ChangeExtension(source, QStringLiteral("TXT"))).toUpper());
  return !text.isEmpty() && text != source && QFileInfo(text).isFile() ? text : QString();
}

// A batch file's text side file goes once the file is in its document and
// its words are in the text output, or go into none (intake then left the
// original in the input folder): kept, it would be a file of the batch that
// was never released. One whose words could not go in stays.
void RemoveSideText(BatchOutputs& outputs, qint32 i, const QString& source) {
  if (outputs.textsFailed.contains(i)) return;
  // Beside its batch file in the job's own temporary folder.
  if (const QString text = SideTextOf(outputs, source); !text.isEmpty()) RemoveFromOwnTempFolder(text);
}

// PDF output: the line and the row wait for the PDF stage, so that they name
// the file as it finally is.
bool WaitsForPdfStage(const QuillmarkState& qm, const QString& document) {
  return qm.OutputIsPdf() && common::GetFileExtension(document) == QStringLiteral("TIF");
}

// The index log line and the database row of a finished document, once,
// after the pages this station appended to it are in; the numbered files a
// page limit filled before it get theirs first.
void CompleteDocument(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document) {
  for (const auto& [k, file] : std::exchange(outputs.heldCompletions, {})) CompleteDocument(qm, outputs, k, file);
  if (outputs.completed.contains(document)) return;
  outputs.completed.insert(document);
  // Its pages are linked in and flushed, and the document let go, before
  // its line and row: their failure boxes wait for a person.
  LetDocumentGo(outputs);
  // None of this batch's pages went in: no line, no row.
  if (!ExportDocOf(qm, document)) return;
  BatchState& batch = qm.batch;
  batch.CurrentFile = document;
  AfterFileMoved(qm, document);
  if (WaitsForPdfStage(qm, document)) {
    outputs.waiting.push_back({i, document});
    return;
  }
  LogAndExport(qm, outputs, i, document, document);
}

void Record(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const Placement& p) {
  BatchState& batch = qm.batch;
  batch.CurrentFile = p.target;
  const QStringList row = ValuesOf(qm, i);
  const QString values = FieldsToCsv(qm, row, false);
  const QStringList used = UsedValues(qm, row);
  if (p.perFile) {
    AddExportPages(qm, p.target, values, 1, false, used);
    ExportDocOf(qm, p.target)->pages = 1;
  } else {
    AddExportPages(qm, p.target, values, p.sourcePages, p.appended, used);
    batch.PreviousOutputFile = p.target;
    outputs.lastPlaced.insert(outputs.path(i), {i, p.target});
  }
  // A page whose link waits gets its section as it is linked in
  // (LetDocumentGo): a document that fails whole leaves none.
  if (!outputs.Pending(i)) WriteTextOutput(qm, outputs, i, p.target, p.perFile);
  // Gone from the batch, its pages are in: its text goes now, else with it
  // (LetDocumentGo).
  if (const QString source = BatchFilePath(qm, i); !QFileInfo::exists(source)) {
    try {
      RemoveSideText(outputs, i, source);
    } catch (const std::exception&) {
      // It stays with the batch's unreleased files.
    }
  }
  // A numbered file the page limit moved past, or filled, and a part of the
  // document (its TIFF, its PDF) that has its last page, is finished as it
  // stands; before the document's last page it waits for that page, as its
  // pages do (a page that fails on the way takes them all back).
  const bool last = outputs.IsLastPageOfDocument(i);
  const auto finish = [&](const QString& file) {
    if (last || p.perFile)
      CompleteDocument(qm, outputs, i, file);
    else
      outputs.heldCompletions.push_back({i, file});
  };
  for (const QString& full : p.passed)
    if (ExportDocOf(qm, full)) finish(full);
  const qint16 limit = qm.job.MaxPagesPerOutputFile;
  const bool complete = qm.OutputFileType() == QStringLiteral("JPG") || !qm.job.OutputMultiPage ||
                        outputs.IsLastPageOfPart(i) || (limit > 0 && p.documentTotal == limit);
  if (complete) finish(p.target);
}

// A file that could not go into its document (it stays in the temporary
// folder) may have been that document's last: the pages that did go in
// still make a document, which gets its index log line and row, carrying
// the values of the last file that went in.
void CompleteWithoutFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  if (outputs.path(i).isEmpty() || !outputs.IsLastPageOfPart(i)) return;
  const auto placed = outputs.lastPlaced.constFind(outputs.path(i));
  if (placed == outputs.lastPlaced.cend()) return;
  // Its other part still to come, it waits for that, as in Record.
  if (!outputs.IsLastPageOfDocument(i))
    outputs.heldCompletions.push_back(*placed);
  else
    CompleteDocument(qm, outputs, placed->first, placed->second);
}

// Whether a page of the file carries the mark.
bool HoldsMark(const QString& path, const QString& mark) {
  if (!QFileInfo::exists(path)) return false;
  if (common::GetFileExtension(path) == kPdf)
    return platform::pdf::PdfPagesMarked(path, mark, platform::pdf::kPlacedMarkKey) > 0;
  return platform::imaging::IsTiffFile(path) && platform::imaging::PageMarks(path).contains(mark);
}

// Where a page placed in the TIFF `target` may be now when another station
// added pages to the same document after it and converted it: the PDF, or
// the TIFF a conversion keeps aside while it runs.
bool MarkConvertedElsewhere(const QString& target, const QString& mark) {
  const QString folder = common::GetFolderPart(target);
  const QString name = common::GetFileNamePart(target);
  // Only files the program made for itself (common::IsOwnFile): another
  // account's under that name (its own pages, or a link, symbolic or hard,
  // to a file of ours) proves nothing of our pages.
  const QString suffix = QStringLiteral(".qmconvert");
  for (const QString& aside : QDir(folder).entryList({QStringLiteral(".*") + suffix}, QDir::Files | QDir::Hidden)) {
    const std::optional<QString> after = common::AfterHiddenPart(aside.mid(1, aside.size() - 1 - suffix.size()), name);
    if (!after || !after->startsWith(u'.')) continue;
    struct stat info {};
    const QString path = common::JoinPath(folder, aside);
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !common::IsOwnFile(info)) continue;
    if (HoldsMark(path, mark)) return true;
  }
  return HoldsMark(common::FindPathNoCase(ChangeExtension(target, kPdf)), mark);
}

// Whether the placing step of `source` went through, judged only by what
// that step alone leaves behind, never by names, sizes, page counts or
// pixels (another station's page may be the same in all of them): the
// batch's own file leaves the temporary folder only once its pages are
// placed, so a source that is gone went through; one still there went
// through when a page carrying the step's mark is in its document, or in
// the PDF another station converted that document to. Throws when the
// files cannot be read.
bool PlacedByThisStep(const QuillmarkState& qm, const Placement& p, const QString& source) {
  if (!QFileInfo::exists(source)) return true;
  if (p.mark.isEmpty()) return false;  // nothing marks its pages: it is placed again
  const QString target = p.action == Placement::Action::Append ? AppendTarget(p.target, source) : p.target;
  if (HoldsMark(target, p.mark)) return true;
  return qm.OutputIsPdf() && common::GetFileExtension(target) != kPdf && MarkConvertedElsewhere(target, p.mark);
}

// A move a kill cut short: when it went through, the batch file left behind
// is removed, once the document that holds its pages is on disk.
bool MoveWentThrough(const QuillmarkState& qm, const Placement& p, const QString& source) {
  const bool through = PlacedByThisStep(qm, p, source);
  if (through && QFileInfo::exists(source)) {
    const QString target = p.action == Placement::Action::Append ? AppendTarget(p.target, source) : p.target;
    if (QFileInfo::exists(target)) common::SyncFile(target);
    RemoveFromOwnTempFolder(source);  // the batch file, in the job's own temporary folder
  }
  return through;
}

}  // namespace

QStringList MarksPlacedIn(const QuillmarkState& qm, const ReleaseJournal& journal, const QString& tif) {
  QStringList marks;
  const QString step = QStringLiteral("move");
  for (qint32 i = 0; i <= qm.batch.LastFileIndex; ++i) {
    const QString key = QString::number(i);
    const auto started = journal.Started(step, key);
    const auto done = journal.Done(step, key);
    if (!started || !done || done->value(QStringLiteral("failed")).toBool()) continue;
    const Placement p = FromJson(*started);
    if (!p.mark.isEmpty() && ChangeExtension(p.target, QStringLiteral("TIF")) == tif) marks << p.mark;
  }
  return marks;
}

bool MarksAllIn(const QString& pdf, const QStringList& marks) {
  if (marks.isEmpty()) return false;
  for (const QString& mark : marks)
    if (!HoldsMark(pdf, mark)) return false;
  return true;
}

BatchOutputs::BatchOutputs(QuillmarkState& qm) : prompter(&qm.services.prompter()), qm_(&qm) {
  const BatchFileList& files = qm.batch.BatchFiles.value();
  const size_t count = std::min(files.size(), size_t(std::max<qint32>(qm.batch.LastFileIndex + 1, 0)));
  paths_.resize(count);
  errors_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    try {
      paths_[i] = GetOutputPath(qm, qint32(i));
    } catch (const std::exception& e) {
      const common::QmError error = ToQmError(e);
      errors_[i] = error.description() + ' ' + error.detail();
    }
    if (paths_[i].isEmpty()) continue;
    if (files[i][BatchFile::Mark] != QStringLiteral("1")) {
      last_.insert(paths_[i], qint32(i));
      lastOfDocument_.insert(document(qint32(i)), qint32(i));
    }
    if (!files[i][BatchFile::SideText].isEmpty()) withText_.insert(paths_[i]);
  }
}

BatchOutputs::~BatchOutputs() {
  try {
    LetDocumentGo(*this);
  } catch (...) {
    // A box cannot fail the end of a release.
  }
}

bool BatchOutputs::Pending(qint32 i) const {
  return std::any_of(placedSources.cbegin(), placedSources.cend(),
                     [i](const PlacedSource& placed) { return placed.index == i; });
}

bool BatchOutputs::WillBeThere(const QString& file) const {
  return newDocuments.count(file) > 0 || pdfJoins.count(file) > 0 || Exists(file);
}

qint32 BatchOutputs::PagesWithWaiting(const QString& file) const {
  // Pages held outside a file's links are not among those it counts.
  qint32 pages = Exists(file) ? DocumentPageCount(file) : 0;
  for (const PlacedSource& placed : placedSources)
    if (placed.document == file) pages += placed.pages;
  return pages;
}

QString BatchOutputs::document(qint32 i) const {
  return path(i).isEmpty() ? QString() : ChangeExtension(path(i), QStringLiteral("TIF"));
}

bool BatchOutputs::IsLastPageOfDocument(qint32 i) const {
  const auto it = lastOfDocument_.constFind(document(i));
  return it == lastOfDocument_.cend() || *it <= i;
}

bool BatchOutputs::IsLastPageOfPart(qint32 i) const {
  const auto it = last_.constFind(path(i));
  return it == last_.cend() || *it <= i;
}

QString BatchFilePath(const QuillmarkState& qm, qint32 i) {
  return common::JoinPath(qm.batch.BatchFolder, qm.batch.BatchFiles->at(size_t(i))[BatchFile::Name]);
}

qint32 DocumentPageCount(const QString& path) {
  if (common::GetFileExtension(path) != kPdf) return platform::imaging::PageCount(path);
  const int pages = platform::pdf::PdfPageCount(path);
  if (pages < 0) {
    throw common::QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), path);
  }
  return pages;
}

void RequirePlainDocument(const QString& path) {
  const int fd = common::OpenInSharedFolder(path, O_RDONLY);
  if (fd >= 0) ::close(fd);
}

namespace {

// Pages that could not be linked into their document: the document fails,
// and the "Error moving file" box says why, naming the document's first
// batch file of this station, once the document is let go.
void NoteUnlinked(BatchOutputs& outputs, const QString& document, const std::exception& e) {
  outputs.unlinkedDocuments.insert(document);
  QString source;
  for (const BatchOutputs::PlacedSource& placed : outputs.placedSources) {
    if (placed.document != document) continue;
    source = placed.source;
    break;
  }
  outputs.laterBoxes.push_back({MoveErrorText(e, source, document), QStringLiteral("Error moving file"),
                                MsgButtons::OK, MsgIcon::Critical});
}

}  // namespace

namespace {

// The links of the pages this station appended to `document` and held,
// made; throws when they cannot be, the pages then outside the document.
void MakeLinks(BatchOutputs& outputs, const QString& document, platform::imaging::HeldLinks& links) {
  try {
    platform::imaging::MakeHeldLinks(document, links);
  } catch (const common::MovedNotFlushed& e) {
    // The linking write is made: the pages are in the document.
    TellNotFlushed(outputs, e, document);
  }
}

// A document made beside its name, made whole before anything is linked in:
// the links among its pages made, and the temporary flushed.
void PrepareNewDocument(BatchOutputs& outputs, const QString& temporary) {
  if (const auto links = outputs.newDocumentLinks.find(temporary); links != outputs.newDocumentLinks.end()) {
    platform::imaging::HeldLinks held = std::exchange(links->second, {});
    outputs.newDocumentLinks.erase(links);
    // A flush that fails here fails the document: the error is said once
    // on Linux, and a flush on a new descriptor would find nothing wrong.
    platform::imaging::MakeHeldLinks(temporary, held);
    return;
  }
  common::SyncFile(temporary);
}

// Links a prepared document made beside its name in: one rename that never
// replaces; true then. When another writer made the name meanwhile, its
// pages are appended there and linked in with one write, as for an
// existing document; false then. Throws when its pages went into no
// document.
bool LinkNewDocument(BatchOutputs& outputs, const QString& document, const QString& temporary) {
  try {
    common::MoveFile(temporary, document, common::ExistingTarget::Refuse);
    return true;
  } catch (const common::MovedNotFlushed& e) {
    TellNotFlushed(outputs, e, document);
    return true;
  } catch (const std::exception&) {
    if (!QFileInfo::exists(document)) throw;
  }
  platform::imaging::HeldLinks held;
  platform::imaging::AppendPagesHeld(document, temporary, 1, platform::imaging::PageCount(temporary), held);
  MakeLinks(outputs, document, held);
  return false;
}

// A new file renamed in whose document failed after goes out again under
// its temporary's name, to be removed with it; false when it cannot, and
// its pages are in.
bool TakeOut(const QString& document, const QString& temporary) {
  try {
    common::MoveFile(document, temporary, common::ExistingTarget::Refuse);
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
// is that file copied beside its name, any other the document joined with
// them all.
class ReadyJoin {
 public:
  ReadyJoin(const QString& document, const QStringList& sources)
      : document_(document), lock_(document) {
    if (sources.size() == 1 && !Exists(document)) {
      temporary_ = common::CopyToTemporaryBeside(sources.front(), document);
      common::SyncFile(temporary_);
    } else {
      append_ = std::make_unique<platform::pdf::ReadyPdfAppend>(document, sources);
    }
  }
  // Linked in by a rename that replaces a document already there, which
  // cannot be taken back.
  bool replaces() const { return append_ && append_->replaces(); }
  // The name it goes out under again, should the document fail after it
  // went in (a new document only).
  QString temporary() const { return append_ ? append_->temporaryPath() : temporary_; }
  // Throws when it did not go in; common::MovedNotFlushed when it is in
  // but its folder could not be flushed after.
  void LinkIn() {
    if (append_)
      append_->Commit();
    else
      common::MoveFile(temporary_, document_, common::ExistingTarget::Refuse);
    temporary_.clear();
  }
  // The copy of a new document's one file, never linked in: only while it
  // is the very file made.
  void Discard(QuillmarkState& qm, const ReleaseJournal* journal) {
    if (!temporary_.isEmpty() && common::EntryExists(temporary_)) RemoveOwnTemporaryOf(qm, journal, temporary_);
  }

 private:
  QString document_;
  platform::system::DocumentLock lock_;
  QString temporary_;
  std::unique_ptr<platform::pdf::ReadyPdfAppend> append_;
};

// Links in every page this station placed and holds. They are the pages of
// one document (a document is let go before the next is held), which a
// page limit may spread over several files and which may be made of TIFF
// pages and PDF batch files at once: they all go in or none does. So every
// part is made whole and flushed before the first goes in (new TIFF files
// beside their names, the PDF the PDF files are joined into); then the
// parts that can be taken back go in (renames of new files), then those
// that cannot (a PDF replaced, the links of pages appended to files already
// there); and when a step fails the parts that went in so far go out again.
// The steps' starts go to disk first: a page a power loss left in a
// document is always one its journal knows.
void LinkWaitingPages(BatchOutputs& outputs) {
  const std::map<QString, QString> newDocuments = std::exchange(outputs.newDocuments, {});
  const std::map<QString, QStringList> joins = std::exchange(outputs.pdfJoins, {});
  if (newDocuments.empty() && outputs.heldLinks.empty() && joins.empty()) return;
  std::map<QString, std::unique_ptr<ReadyJoin>> ready;
  std::vector<std::pair<QString, QString>> renamed;
  QSet<QString> in;  // files whose new pages are in for good
  bool failed = false;
  const auto fail = [&](const QString& document, const std::exception& e) {
    NoteUnlinked(outputs, document, e);
    for (const auto& [other, temporary] : newDocuments)
      if (!in.contains(other)) outputs.unlinkedDocuments.insert(other);
    for (const auto& [other, links] : outputs.heldLinks)
      if (!in.contains(other)) outputs.unlinkedDocuments.insert(other);
    for (const auto& [other, sources] : joins)
      if (!in.contains(other)) outputs.unlinkedDocuments.insert(other);
    for (const auto& [other, temporary] : renamed)
      if (!TakeOut(other, temporary)) outputs.unlinkedDocuments.remove(other);
    failed = true;
  };
  const QString first = !newDocuments.empty()        ? newDocuments.begin()->first
                        : !outputs.heldLinks.empty() ? outputs.heldLinks.begin()->first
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
      ready[it->first] = std::make_unique<ReadyJoin>(it->first, it->second);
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
      const QString temporary = it->second->temporary();
      try {
        try {
          it->second->LinkIn();
        } catch (const common::MovedNotFlushed& e) {
          TellNotFlushed(outputs, e, it->first);
        }
        if (replacing)
          in.insert(it->first);
        else
          renamed.emplace_back(it->first, temporary);
      } catch (const std::exception& e) {
        fail(it->first, e);
      }
    }
  }
  for (auto it = outputs.heldLinks.begin(); !failed && it != outputs.heldLinks.end(); ++it) {
    try {
      MakeLinks(outputs, it->first, it->second);
      in.insert(it->first);
    } catch (const std::exception& e) {
      fail(it->first, e);
    }
  }
  outputs.heldLinks.clear();
  outputs.newDocumentLinks.clear();
  // Those not linked in, or taken out again, beside their documents in the
  // output folder: each only while its name holds the very file made. One
  // that stays is named; a run that resumes removes those its journal names.
  for (const auto& [document, temporary] : newDocuments)
    if (common::EntryExists(temporary)) RemoveOwnTemporaryOf(outputs.state(), outputs.journal, temporary);
  for (const auto& [document, temporary] : renamed)
    if (common::EntryExists(temporary)) RemoveOwnTemporaryOf(outputs.state(), outputs.journal, temporary);
  for (auto& [document, join] : ready) join->Discard(outputs.state(), outputs.journal);
}

// A batch file whose pages could not be linked into its document is not
// placed: it stays, its document fails for the rest of the batch, and the
// document's tally loses its pages (an entry left with none goes), so no
// line or row counts a page that is not in the document.
void Unplace(BatchOutputs& outputs, const BatchOutputs::PlacedSource& placed) {
  outputs.failed.insert(placed.index);
  if (!outputs.path(placed.index).isEmpty()) outputs.failedDocuments.insert(outputs.document(placed.index));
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

}  // namespace

void LetDocumentGo(BatchOutputs& outputs) {
  // The pages appended to the document are linked in and flushed before
  // another station may write it, and their batch files go only once they
  // are on disk. A file whose document could not be written so stays, and
  // goes where the batch's unreleased files go; so does its text, which
  // then has no section in the document's text output.
  LinkWaitingPages(outputs);
  for (const BatchOutputs::PlacedSource& placed : outputs.placedSources) {
    if (outputs.unlinkedDocuments.contains(placed.document)) {
      Unplace(outputs, placed);
      continue;
    }
    try {
      WriteTextOutput(outputs.state(), outputs, placed.index, placed.target, false);
    } catch (const std::exception&) {
      // Its text stays with the batch's unreleased files.
      outputs.textsFailed.insert(placed.index);
    }
    RemoveReleasedSource(outputs, placed.index, placed.source, placed.document);
    try {
      RemoveSideText(outputs, placed.index, placed.source);
    } catch (const std::exception&) {
      // It stays with the batch's unreleased files.
    }
  }
  outputs.placedSources.clear();
  outputs.unlinkedDocuments.clear();
  outputs.documentLock.reset();
  outputs.lockedDocument.clear();
  const std::vector<common::MessageRequest> boxes = std::exchange(outputs.laterBoxes, {});
  if (outputs.prompter)
    for (const common::MessageRequest& box : boxes) outputs.prompter->Message(box);
}

namespace {

// A page that could not go into its document fails the document once:
// every later page of it in this batch fails at once and stays with it and
// its cover, so what is kept is a batch that can be split again, and no
// later page goes into a document before the page it follows.
void FailDocument(BatchOutputs& outputs, qint32 i) {
  if (!outputs.path(i).isEmpty()) outputs.failedDocuments.insert(outputs.document(i));
}

// The pages of batch file i's document that this station placed and whose
// links still wait (in the new document's temporary, appended to the
// document and held, or PDF files to be joined to it), taken back, so that a page that fails fails its
// document whole: the temporary is removed, and held pages stay outside
// the document, linked nowhere. Added to `taken`, in batch order.
void TakeBackPending(BatchOutputs& outputs, qint32 i, std::vector<BatchOutputs::PlacedSource>& taken) {
  const QString path = outputs.document(i);
  if (path.isEmpty()) return;
  QSet<QString> documents;
  auto& placed = outputs.placedSources;
  for (auto it = placed.begin(); it != placed.end();) {
    const bool waits = outputs.newDocuments.count(it->document) > 0 || outputs.heldLinks.count(it->document) > 0 ||
                       outputs.pdfJoins.count(it->document) > 0;
    if (!waits || outputs.document(it->index) != path) {
      ++it;
      continue;
    }
    documents.insert(it->document);
    taken.push_back(*it);
    it = placed.erase(it);
  }
  for (const QString& document : std::as_const(documents)) {
    if (const auto beside = outputs.newDocuments.find(document); beside != outputs.newDocuments.end()) {
      // Beside the document in the output folder: only the very file made
      // goes. The journal names the temporary: a stop leaves it to the
      // next run.
      RemoveOwnTemporaryOf(outputs.state(), outputs.journal, beside->second);
      outputs.newDocumentLinks.erase(beside->second);
      outputs.newDocuments.erase(beside);
    }
    outputs.heldLinks.erase(document);
    outputs.pdfJoins.erase(document);
  }
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
}

// The step of batch file j afresh: its placement decided and recorded, its
// pages carried.
void PlaceAgain(QuillmarkState& qm, BatchOutputs& outputs, qint32 j) {
  const QString source = BatchFilePath(qm, j);
  const QString key = QString::number(j);
  const QString step = QStringLiteral("move");
  const Placement placement = Place(qm, outputs, j, source);
  if (outputs.journal && LinksHeld(placement, source))
    outputs.journal->StartUnflushed(step, key, ToJson(placement));
  else if (outputs.journal)
    outputs.journal->Start(step, key, ToJson(placement));
  Carry(qm, outputs, placement, source);
  if (outputs.journal) outputs.journal->Finish(step, key);
}

void PlaceBatchFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  const QString source = BatchFilePath(qm, i);
  const QString key = QString::number(i);
  ReleaseJournal* journal = outputs.journal;
  const QString step = QStringLiteral("move");
  Placement placement;
  std::optional<QJsonObject> done = journal ? journal->Done(step, key) : std::nullopt;
  if (done && done->value(QStringLiteral("failed")).toBool()) {  // it stays where it is
    FailDocument(outputs, i);
    outputs.failed.insert(i);
    CompleteWithoutFile(qm, outputs, i);
    return;
  }
  // A batch file still there after its step was done waited for its
  // document's flush: it goes when its pages are in the document, and is
  // placed again when the document lost them.
  if (done && QFileInfo::exists(source) && journal->Done(kUnremoved, key)) {
    // Released by a run before, which could not remove it.
    RemoveReleasedSource(outputs, i, source, FromJson(*journal->Started(step, key)).target);
  } else if (done && QFileInfo::exists(source)) {
    bool through = false;
    try {
      through = MoveWentThrough(qm, FromJson(*journal->Started(step, key)), source);
    } catch (const std::exception&) {
      through = false;
    }
    if (!through) done.reset();
  }
  if (done) {
    placement = FromJson(*journal->Started(step, key));
  } else if (outputs.recordedOnly) {
    return;
  } else {
    // The document is held against other stations from the look at the
    // output folder that decides between move and append to the end of the
    // step, and on across this batch's later pages of it; a numbered file of
    // it is held under its un-numbered name. It is let go before any box
    // waits for the operator, and held afresh after.
    const auto holdDocument = [&] {
      if (outputs.path(i).isEmpty() || (outputs.documentLock && outputs.lockedDocument == outputs.document(i))) return;
      LetDocumentGo(outputs);
      MakeOutputSubfolders(qm.OutputFolder(), common::GetFolderPart(outputs.path(i)));
      outputs.documentLock = std::make_unique<platform::system::DocumentLock>(
          outputs.document(i), platform::system::kLockWaitBound,
          [&qm] { qm.services.pump().Yield(); });
      outputs.lockedDocument = outputs.document(i);
    };
    // Pages of the document placed before this one, taken back when it
    // failed: placed again before it when the step is tried again, and
    // failed with it when not.
    std::vector<BatchOutputs::PlacedSource> takenBack;
    // A page that cannot go into its document stays where it is and counts
    // as not placed, so its document keeps its cover sheet, and its
    // document fails once for all its later pages of this batch.
    const auto failPage = [&](const std::exception*) {
      for (const BatchOutputs::PlacedSource& placed : std::exchange(takenBack, {})) Unplace(outputs, placed);
      FailDocument(outputs, i);
      if (journal) journal->Finish(step, key, {{"failed", true}});
      outputs.failed.insert(i);
      CompleteWithoutFile(qm, outputs, i);
    };
    if (outputs.failedDocuments.contains(outputs.document(i))) {
      failPage(nullptr);
      return;
    }
    for (;;) {
      try {
        holdDocument();
        break;
      } catch (const std::exception& e) {
        if (!RetryAfter(qm, e, source, outputs.path(i))) {
          failPage(&e);
          return;
        }
      }
    }
    bool carried = false;
    if (const auto started = journal ? journal->Started(step, key) : std::nullopt) {
      placement = FromJson(*started);
      placement.index = i;
      try {
        carried = MoveWentThrough(qm, placement, source);
      } catch (const std::exception& e) {
        TakeBackPending(outputs, i, takenBack);
        LetDocumentGo(outputs);
        RetryAfter(qm, e, source, placement.target);
        failPage(&e);
        return;
      }
      if (!carried) {
        try {
          Carry(qm, outputs, placement, source);
          carried = true;
        } catch (const std::exception&) {
          // placed afresh below
        }
      }
    }
    while (!carried) {
      try {
        holdDocument();
        while (!takenBack.empty()) {
          PlaceAgain(qm, outputs, takenBack.front().index);
          takenBack.erase(takenBack.begin());
        }
        if (journal && !QFileInfo::exists(source)) {
          throw common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound), source);
        }
        placement = Place(qm, outputs, i, source);
        // A page whose link waits shows in no document before the journal
        // is flushed (MakeLinks), so its start need not be on disk yet.
        if (journal && LinksHeld(placement, source))
          journal->StartUnflushed(step, key, ToJson(placement));
        else if (journal)
          journal->Start(step, key, ToJson(placement));
        Carry(qm, outputs, placement, source);
        carried = true;
      } catch (const std::exception& e) {
        // The document fails whole: none of its pages goes in before the
        // box, which waits with no document held.
        TakeBackPending(outputs, i, takenBack);
        LetDocumentGo(outputs);
        if (!RetryAfter(qm, e, source, placement.target)) {
          failPage(&e);
          return;
        }
      }
    }
    if (journal) journal->Finish(step, key);
  }
  Record(qm, outputs, i, placement);
}

}  // namespace

void MarkBatchFiles(QuillmarkState& qm, BatchOutputs& outputs, const std::vector<qint32>& files) {
  if (outputs.recordedOnly || qm.OutputFileType() == QStringLiteral("JPG")) return;
  QStringList paths;
  QStringList marks;
  std::vector<qint32> which;
  const QString step = QStringLiteral("move");
  for (const qint32 i : files) {
    const QString key = QString::number(i);
    if (outputs.path(i).isEmpty() ||
        (outputs.journal && (outputs.journal->Started(step, key) || outputs.journal->Done(step, key))))
      continue;
    const QString source = BatchFilePath(qm, i);
    if (common::GetFileExtension(source) == kPdf || !platform::imaging::IsTiffFile(source)) continue;
    paths << source;
    marks << NewMark(qm, i);
    which.push_back(i);
  }
  if (paths.isEmpty()) return;
  const std::vector<bool> made = platform::imaging::SetPageMarks(paths, marks);
  for (size_t k = 0; k < which.size(); ++k)
    if (made[k]) outputs.premarks.insert(which[k], marks[qsizetype(k)]);
}

void MoveIt(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  PlaceBatchFile(qm, outputs, i);
  if (!outputs.IsLastPageOfDocument(i)) return;
  // Numbered files whose lines still wait: their document's last page
  // ended in no file of it.
  if (!outputs.heldCompletions.empty()) {
    const auto [k, file] = outputs.heldCompletions.back();
    outputs.heldCompletions.pop_back();
    CompleteDocument(qm, outputs, k, file);
  }
  LetDocumentGo(outputs);
}

namespace {

// A page dropped whole takes its text side file with it: left behind, the
// text of a cover sheet would stay in the temporary folder as a file of the
// batch that was never released.
void RemoveWithItsText(BatchOutputs& outputs, const QString& source) {
  // Both in the job's own temporary folder, where only this account writes.
  if (QFileInfo::exists(source)) RemoveFromOwnTempFolder(source);
  if (const QString text = SideTextOf(outputs, source); !text.isEmpty()) RemoveFromOwnTempFolder(text);
}

}  // namespace

void ReleaseMarkedFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  qm.services.window().SetStatusPanel(1, QStringLiteral("Deleting current image."));
  const QString source = BatchFilePath(qm, i);
  const QString key = QString::number(i);
  ReleaseJournal* journal = outputs.journal;
  const QString step = QStringLiteral("drop");
  if (journal && journal->Done(step, key)) {
    if (journal->Done(step, key)->value(QStringLiteral("whole")).toBool()) return;
    MoveIt(qm, outputs, i);
    return;
  }
  if (outputs.recordedOnly) return;
  for (;;) {
    try {
      const auto started = journal ? journal->Started(step, key) : std::nullopt;
      if (started && started->value(QStringLiteral("whole")).toBool()) {
        RemoveWithItsText(outputs, source);
        journal->Finish(step, key, {{"whole", true}});
        return;
      }
      const qint32 pages = DocumentPageCount(source);
      if (started && pages == started->value(QStringLiteral("pages")).toInt() - 1) break;  // the page is gone
      if (pages < 2) {
        if (journal) journal->Start(step, key, {{"whole", true}});
        RemoveWithItsText(outputs, source);
        if (journal) journal->Finish(step, key, {{"whole", true}});
        return;
      }
      if (journal && !started) journal->Start(step, key, {{"pages", pages}});
      if (common::GetFileExtension(source) == kPdf)
        platform::pdf::DeletePdfPages(source, 1, 1);
      else
        platform::imaging::DeletePages(source, 1, 1);
      break;
    } catch (const std::exception& e) {
      LetDocumentGo(outputs);  // no box waits while a document is held
      if (!RetryAfter(qm, e, source, {})) return;
    }
  }
  if (journal) journal->Finish(step, key);
  MoveIt(qm, outputs, i);
}

void LogAndExport(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document,
                  const QString& finalFile) {
  BatchState& batch = qm.batch;
  ReleaseJournal* journal = outputs.journal;
  batch.CurrentFile = document;
  if (qm.job.LoggingEnabled) {
    try {
      const QByteArray line =
          common::EncodeText(IndexLogLine(qm, ValuesOf(qm, i), document, finalFile) + QStringLiteral("\r\n"));
      if (journal) {
        journal->AppendOnce(QStringLiteral("line"), document, batch.IndexLogPath, line, LogFolderWait(qm));
      } else {
        const auto lock = LockInLogFolder(qm, batch.IndexLogPath);
        common::AppendFileBytes(batch.IndexLogPath, line);
      }
    } catch (const std::exception& e) {
      if (dynamic_cast<const platform::system::DocumentBusy*>(&e)) NoteLogFolderWaitRanOut(qm);
      if (journal) journal->Finish(QStringLiteral("line"), document, {{"failed", true}});
      ShowIndexLogError(qm, e, batch.IndexLogPath, ReleasedDocumentName(qm, document, finalFile));
    }
  }
  batch.PreviousOutputFile = document;
  const QString mode = qm.job.DbMode;
  bool row = mode == QStringLiteral("Match");
  if (mode == QStringLiteral("Insert")) {
    const ExportDoc* doc = ExportDocOf(qm, document);
    row = !(qm.job.SkipDbInsertOnAppend && doc && doc->appended);
  }
  if (!row) return;
  const QString step = QStringLiteral("row");
  if (!journal) {
    ExportToDatabase(qm, i, finalFile);
    return;
  }
  if (journal->Done(step, document)) return;
  const bool insert = mode == QStringLiteral("Insert");
  std::optional<PlannedInsert> planned;
  if (const auto started = journal->Started(step, document)) {
    // An insert that went through before the kill is not made again, told
    // by a row like it that was not there when it began; where that cannot
    // be told, the row is written again and the possible duplicate named
    // rather than a row lost.
    const std::optional<bool> exists = insert ? PlannedInsertWentIn(qm, *started, finalFile) : false;
    if (exists && *exists) {
      journal->Finish(step, document);
      return;
    }
    if (!exists) {
      const QString note = QStringLiteral(
                               "The database row of %1 (batch %2) is written again after an "
                               "interrupted release: the table may hold it twice.")
                               .arg(ReleasedDocumentName(qm, document, finalFile), batch.CurrentBatchId);
      qm.ReportNote(note);
      qm.services.prompter().Message(note, QStringLiteral("Database Export"), MsgButtons::OK, MsgIcon::Information);
    }
  } else {
    if (insert) planned = PlanInsert(qm, i, finalFile);
    journal->Start(step, document, planned ? planned->record : QJsonObject());
  }
  ExportToDatabase(qm, i, finalFile, planned ? &*planned : nullptr);
  journal->Finish(step, document);
}

void WriteWaitingLinesAndRows(QuillmarkState& qm, BatchOutputs& outputs) {
  for (const auto& [i, document] : outputs.waiting) {
    QString finalFile = document;
    if (outputs.journal) {
      const auto converted = outputs.journal->Done(QStringLiteral("pdf"), document);
      if (converted && !converted->value(QStringLiteral("failed")).toBool())
        finalFile = converted->value(QStringLiteral("pdf")).toString();
    }
    LogAndExport(qm, outputs, i, document, finalFile);
  }
  outputs.waiting.clear();
}

common::MessageRequest DocumentWriteError(const std::exception& e, const QString& document, const QString& after) {
  return {QStringLiteral("%1\nThe pages released into %2 are in it, but %3.").arg(Reason(e), document, after),
          QStringLiteral("Error writing document"), MsgButtons::OK, MsgIcon::Critical};
}

}  // namespace quillmark

#include "quillmark/release/placement_evidence.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {

QString NewMark(const QuillmarkState& qm, qint32 i) {
  return QStringLiteral("%1 %2 %3").arg(qm.batch.CurrentBatchId).arg(i).arg(QUuid::createUuid().toString(QUuid::Id128));
}

// Puts the step's mark on every page of the batch file before it goes
// anywhere; a file of a kind that holds no mark is left as it is.
void MarkSource(const Placement& p, const QString& source) {
  // Nothing changes a batch file between MarkBatchFiles and its step.
  if (p.mark.isEmpty() || p.premarked) return;
  if (common::GetFileExtension(source) == kPdfType)
    platform::pdf::MarkPdfPages(source, p.mark);
  else if (platform::imaging::IsTiffFile(source))
    platform::imaging::SetPageMarks(source, p.mark);
}

namespace {

// Whether a page of the file carries the mark.
bool HoldsMark(const QString& path, const QString& mark) {
  if (!QFileInfo::exists(path)) return false;
  if (common::GetFileExtension(path) == kPdfType)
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
    if (::lstat(common::NameBytes(path).constData(), &info) != 0 || !common::IsOwnFile(info)) continue;
    if (HoldsMark(path, mark)) return true;
  }
  return HoldsMark(common::FindPathNoCase(ChangeExtension(target, kPdfType)), mark);
}

}  // namespace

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
  const QString target =
      qm.Held(p.action == Placement::Action::Append ? AppendTarget(p.target, source) : p.target).ToOpen();
  if (HoldsMark(target, p.mark)) return true;
  return qm.OutputIsPdf() && common::GetFileExtension(target) != kPdfType && MarkConvertedElsewhere(target, p.mark);
}

// A move a kill cut short: when it went through, the batch file left behind
// is removed, once the document that holds its pages is on disk.
bool MoveWentThrough(const QuillmarkState& qm, const Placement& p, const QString& source) {
  const bool through = PlacedByThisStep(qm, p, source);
  if (through && QFileInfo::exists(source)) {
    const QString target =
        qm.Held(p.action == Placement::Action::Append ? AppendTarget(p.target, source) : p.target).ToOpen();
    if (QFileInfo::exists(target)) common::SyncFile(target);
    RemoveFromOwnTempFolder(source);  // the batch file, in the job's own temporary folder
  }
  return through;
}

QHash<QString, std::vector<Placement>> PlacementsByDocument(const QuillmarkState& qm, const ReleaseJournal& journal) {
  QHash<QString, std::vector<Placement>> placements;
  const QString step = QStringLiteral("move");
  for (qint32 i = 0; i <= qm.batch.LastFileIndex; ++i) {
    const QString key = QString::number(i);
    const auto started = journal.Started(step, key);
    const auto done = journal.Done(step, key);
    if (!started || !done || done->value(QStringLiteral("failed")).toBool()) continue;
    Placement p = FromJson(*started);
    if (p.mark.isEmpty()) continue;
    p.index = i;
    placements[ChangeExtension(p.target, QStringLiteral("TIF"))].push_back(p);
  }
  return placements;
}

QStringList MarksOf(const std::vector<Placement>& placements) {
  QStringList marks;
  for (const Placement& p : placements) marks << p.mark;
  return marks;
}

bool MarksAllIn(const QString& pdf, const QStringList& marks) {
  if (marks.isEmpty()) return false;
  for (const QString& mark : marks)
    if (!HoldsMark(pdf, mark)) return false;
  return true;
}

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
    if (common::GetFileExtension(source) == kPdfType || !platform::imaging::IsTiffFile(source)) continue;
    paths << source;
    marks << NewMark(qm, i);
    which.push_back(i);
  }
  if (paths.isEmpty()) return;
  const std::vector<bool> made = platform::imaging::SetPageMarks(paths, marks);
  for (size_t k = 0; k < which.size(); ++k)
    if (made[k]) outputs.evidence.premarks.insert(which[k], marks[qsizetype(k)]);
}

}  // namespace quillmark

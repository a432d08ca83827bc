/*
 * Goes through what is still in the input folder after intake and reports one reason for a file,
 * as a loss or a note. The survey filled during intake supplies the evidence: the listing order,
 * the last index to be taken, and the texts and PDFs handled specially. The tests form one chain
 * in which the first match wins, so their order decides the message. Files already named in a loss
 * since intake began are passed over.
 */
#include "quillmark/engine/intake/files_left.h"

#include <QDir>
#include <QFileInfo>

#include "common/file_tools.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/batch/batch_checks.h"

namespace quillmark {
namespace {

// Cuts at the last dot only, so "a.b.pdf" gives "a.b"; a name without a dot comes back whole.
QString BaseName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

// The text beside a PDF (its whole text or a page's, "name.TXT" or
// "name_0002.TXT") that intake took as page images.
QString PdfOfSideText(const QString& name, const QStringList& pdfs) {
  if (common::GetFileExtension(name) != QStringLiteral("TXT")) return {};
  const QString base = BaseName(name);
  for (const QString& pdf : pdfs)
    if (base.startsWith(BaseName(pdf), Qt::CaseInsensitive)) return pdf;
  return {};
}

// Looks only at losses from index `from` on, so a loss reported before intake began does not
// silence a file now.
bool NamedInLosses(const QuillmarkState& qm, qsizetype from, const QString& path) {
  for (qsizetype i = from; i < qm.RunLosses.size(); ++i)
    if (qm.RunLosses[i].contains(path)) return true;
  return false;
}

}  // namespace

void ReportFilesLeft(QuillmarkState& qm, const QString& inputFolder, const IntakeSurvey& survey) {
  const JobSettings& job = qm.job;
  const QStringList left =
      QDir(qm.Held(inputFolder).ToOpen()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : left) {
    // The folder's lock file is no input; a name that is not valid text was
    // named when intake met it.
    if (name == platform::system::kFolderLockFileName || name.contains(QChar::ReplacementCharacter)) continue;
    const QString path = common::JoinPath(inputFolder, name);
    if (NamedInLosses(qm, survey.lossesBefore, path)) continue;
    // -1 when intake never listed the name. With seven files listed and last = 4, indexes 0 to 4
    // were due to be taken, and 5 and 6 are past the limit.
    const qsizetype at = survey.listed.indexOf(name);
    const QString side = PdfOfSideText(name, survey.pdfsAsPages);
    // Tested before the index, since a listed text left on purpose would otherwise be reported as
    // a loss.
    if (const auto text = survey.textsLeft.constFind(name); text != survey.textsLeft.cend()) {
      qm.ReportNote(QStringLiteral("%1 stays in the input folder: the text of %2, whose words go into no output (the "
                                   "text output is off, OUTPUT_OCR_TEXT)")
                        .arg(path, *text));
    } else if (at >= 0 && at <= survey.last) {
      if (job.KeepOriginals)
        qm.ReportNote(
            QStringLiteral("%1 stays in the input folder: the job keeps the originals (KeepOriginals)").arg(path));
      else
        qm.ReportLoss(
            QStringLiteral("%1 was not taken into the batch (it was still there when intake ended); it stays in %2")
                .arg(path, inputFolder));
    } else if (at > survey.last) {
      qm.ReportNote(QStringLiteral("%1 was not taken: the job takes at most %2 files per batch (MaxFilesPerJob); the "
                                   "next batch takes it")
                        .arg(path)
                        .arg(job.MaxFilesPerJob));
    } else if (!side.isEmpty()) {
      qm.ReportNote(QStringLiteral("%1 stays in the input folder: the text of %2, which intake took as page images")
                        .arg(path, side));
    } else if (!IsAllowedFileType(qm, common::GetFileExtension(name))) {
      qm.ReportNote(QStringLiteral("%1 was not taken: its type is not among the job's file types to process (%2)")
                        .arg(path, job.FileTypesToProcess));
    } else if (const qint64 size = QFileInfo(qm.Held(path).ToOpen()).size(); size <= job.BlankPageMaxBytes) {
      // Reached only by an unlisted file of an allowed type, so its size is the next possible
      // reason.
      qm.ReportNote(QStringLiteral("%1 was not taken: at %2 bytes it counts as a blank page (BlankPageMaxBytes %3), "
                                   "and only blank TIFF pages are removed")
                        .arg(path)
                        .arg(size)
                        .arg(job.BlankPageMaxBytes));
    } else {
      // What remains is unlisted, of an allowed type and larger than the blank page limit.
      qm.ReportNote(QStringLiteral("%1 was not taken: it came after intake listed the folder; the next batch takes it")
                        .arg(path));
    }
  }
}

}  // namespace quillmark

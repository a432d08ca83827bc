#include "quillmark/release/placement.h"

#include <QFileInfo>
#include <QJsonArray>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/names/field_folders.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/output_documents.h"

namespace quillmark {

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

namespace {

bool PdfBesideExists(const QuillmarkState& qm, const QString& target) {
  return qm.OutputIsPdf() && common::ExistsNoCase(qm.Held(ChangeExtension(target, kPdfType)).ToOpen());
}

void PlaceSeparateFile(QuillmarkState& qm, Placement& p) {
  const QString base = p.target;
  for (qint32 n = 1; QFileInfo::exists(qm.Held(p.target).ToOpen()); ++n) p.target = GetFilenameNumber(qm, base, n);
  p.perFile = true;
  p.appended = false;
}

void PlaceNumberedFile(QuillmarkState& qm, Placement& p, const QString& sourceExtension) {
  const QString base = p.target;
  qint32 n = 1;
  p.target = GetFilenameNumber(qm, base, n);
  while (QFileInfo::exists(qm.Held(p.target).ToOpen()) || PdfBesideExists(qm, p.target))
    p.target = GetFilenameNumber(qm, base, ++n);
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
  RequirePlainDocument(qm, p.target);
  if (!outputs.held.WillBeThere(qm, p.target)) {
    p.appended = PdfBesideExists(qm, p.target);
    p.documentTotal = p.sourcePages;
    return;
  }
  if (limit > 0 && sourceExtension != kPdfType) {
    p.documentTotal = outputs.held.PagesWithWaiting(qm, p.target) + p.sourcePages;
    const QString base =
        common::JoinPath(common::GetFolderPart(p.target), GetFilenameBase(qm, p.target) + '.' + OutputFileTypePart(qm));
    for (qint32 n = 1; outputs.held.WillBeThere(qm, p.target) && p.documentTotal > limit; ++n) {
      p.passed << p.target;
      p.target = GetFilenameNumber(qm, base, n);
      RequirePlainDocument(qm, p.target);
      p.documentTotal = outputs.held.PagesWithWaiting(qm, p.target) + p.sourcePages;
    }
    // A numbered file this batch starts continues nothing.
    if (!outputs.held.WillBeThere(qm, p.target)) {
      p.appended = PdfBesideExists(qm, p.target);
      return;
    }
    p.action = Placement::Action::Append;
    return;
  }
  p.documentTotal = GetExportPages(qm, p.target) + p.sourcePages;
  p.action = Placement::Action::Append;
}

}  // namespace

// The file an append writes: image pages always go into the TIFF.
QString AppendTarget(const QString& target, const QString& source) {
  return common::GetFileExtension(source) == kPdfType ? target : ChangeExtension(target, QStringLiteral("TIF"));
}

QString FirstTarget(QuillmarkState& qm, const BatchOutputs& outputs, qint32 i, const QString& source) {
  QString target = outputs.path(i);
  if (target.isEmpty()) return {};
  if (qm.job.MaxPagesPerOutputFile > 0) target = GetFilenameNumber(qm, target, 1);
  if (common::GetFileExtension(source) == kPdfType) target = ChangeExtension(target, kPdfType);
  return target;
}

Placement Place(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& source) {
  if (outputs.path(i).isEmpty()) {
    throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument), source,
                          outputs.pathError(i));
  }
  Placement p;
  MakeOutputSubfolders(qm, common::GetFolderPart(outputs.path(i)), outputs.outputFolder);
  p.target = FirstTarget(qm, outputs, i, source);
  const QString extension = common::GetFileExtension(source);
  static const QStringList pageFiles{kPdfType, "JPG", "BMP", "TIF", "GIF"};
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
  const QString premark = outputs.evidence.premarks.take(i);
  if (p.action != Placement::Action::ConvertToJpeg) {
    p.premarked = !premark.isEmpty();
    p.mark = p.premarked ? premark : NewMark(qm, i);
  }
  return p;
}

// A PDF batch file put into a PDF document: written into it with the
// station's other PDF files of the document as it is let go.
bool JoinedLater(const Placement& p, const QString& source) {
  return !p.perFile && p.action != Placement::Action::ConvertToJpeg && common::GetFileExtension(source) == kPdfType;
}

// A page whose link waits for the station's last page of the document (an
// append, or a PDF file joined later): it shows in no document before the
// journal is flushed as it is linked in, so its step's start need not be
// on disk before.
bool LinksHeld(const Placement& p, const QString& source) {
  return p.action == Placement::Action::Append || JoinedLater(p, source);
}

// A new multi-page TIFF document of page files, which later pages of this
// station may follow: made beside its name (HeldDocument::newDocuments).
bool MadeBeside(const Placement& p, const QString& source) {
  return p.action == Placement::Action::Move && !p.perFile && common::GetFileExtension(source) != kPdfType &&
         common::GetFileExtension(p.target) == QStringLiteral("TIF") && platform::imaging::IsTiffFile(source);
}

}  // namespace quillmark

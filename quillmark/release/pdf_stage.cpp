#include "quillmark/release/pdf_stage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QUuid>
#include <memory>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/pdf/pdf_text.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/pdf/pdf_conversion.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/placement_evidence.h"
#include "quillmark/release/release_journal.h"
#include "quillmark/release/text_output.h"

namespace quillmark {
namespace {

// A rename whose folder could not be flushed after has still been made: the
// file is under its new name, and the stage goes on from there (taken for a
// failure, the document would be left under a name nobody knows). The
// user is told, naming the document, and the run's status shows it.
void MoveAsideCounted(const QuillmarkState& qm, const common::HeldFile& from, const common::HeldFile& to,
                      QStringList& failures) {
  try {
    MoveNewFile(from.ToOpen(), to.ToOpen());
  } catch (const common::MovedNotFlushed& e) {
    failures << QStringLiteral(
                    "%1\n%2 was renamed to %3, but the output folder could not be flushed to disk after: "
                    "a power loss may still undo the rename.")
                    .arg(Reason(e), qm.AsNamed(from), qm.AsNamed(to));
  }
}

// Without OutputMultiPage a document never goes into an older PDF: the
// next free number is taken.
common::HeldFile FreePdfName(QuillmarkState& qm, const common::HeldFile& pdf) {
  if (qm.job.OutputMultiPage) return pdf;
  QString name = pdf.ToOpen();
  for (qint32 k = 1; common::ExistsNoCase(name); ++k) name = GetFilenameNumber(qm, pdf.ToOpen(), k);
  return common::HeldFile(name);
}

// The TIFF of a document while it is being converted: out of other
// stations' way (what they add to the document from now on starts a new
// TIFF), hidden, and on the same file system so it goes there in one step.
common::HeldFile AsideName(const common::HeldFile& tif, const QString& mark) {
  const QString& path = tif.ToOpen();
  return common::HeldFile(common::JoinPath(common::GetFolderPart(path),
                                           common::HiddenName(QStringLiteral("."), common::GetFileNamePart(path),
                                                              u'.' + mark + QStringLiteral(".qmconvert"))));
}

// The section of the document's text output each page of the TIFF kept
// aside takes: the one this release wrote its batch file's text into, known
// by the mark the page's placing put on it (`marks`, the aside's pages'
// marks; the first page of a batch file of several pages takes it). A
// document of image pages and PDF files has a section for each PDF file too,
// so a page's number is not its section. Pages this release did not place
// (`placed`) have none.
// With `keptIn`, the sections are those of that kept text (its name was
// refused): only the pages whose text went there have one.
QList<qint32> SectionsOfPages(const ReleaseJournal& journal, const std::vector<Placement>& placed,
                              const QStringList& marks, const QString& keptIn) {
  QHash<QString, qint32> sectionOfMark;
  for (const Placement& p : placed)
    if (const std::optional<qint32> section = RecordedSection(journal, p.index, keptIn))
      sectionOfMark.insert(p.mark, *section);
  QList<qint32> sections;
  for (const QString& mark : marks) {
    const auto own = sectionOfMark.constFind(mark);
    sections << (own == sectionOfMark.constEnd() ? -1 : *own);
    sectionOfMark.remove(mark);
  }
  return sections;
}

// The placings of every document this release recorded, read from its
// journal once, when the first document asks (the moves are all done by
// then); none for a release without a journal.
class PlacedPages {
 public:
  PlacedPages(const QuillmarkState& qm, const ReleaseJournal* journal) : qm_(qm), journal_(journal) {}
  std::vector<Placement> In(const QString& tif) {
    if (!journal_) return {};
    if (!byDocument_) byDocument_ = PlacementsByDocument(qm_, *journal_);
    return byDocument_->value(tif);
  }

 private:
  const QuillmarkState& qm_;
  const ReleaseJournal* journal_;
  std::optional<QHash<QString, std::vector<Placement>>> byDocument_;
};

// Converts the TIFF kept aside into `pdf`, each new page marked; true when
// the PDF then holds all of them. `placed`: this release's placings into the
// document, as its journal recorded them.
// What failed is added to `failures`, shown once the document's locks are
// let go.
// The text layer comes from the document's text as the release wrote it,
// or kept it where the batch's unreleased files go when its name was
// refused (ReadDocumentText): never from another file put at one of its
// names.
bool ConvertAside(QuillmarkState& qm, const ExportDoc& doc, const common::HeldFile& tif,
                  const common::HeldFile& heldAside, const common::HeldFile& heldPdf, const QString& mark, qint32 pages,
                  const ReleaseJournal* journal, const std::vector<Placement>& placed, QStringList& failures) {
  const QString& aside = heldAside.ToOpen();
  const QString& pdf = heldPdf.ToOpen();
  const DocumentTextRead text = ReadDocumentText(qm, journal, tif);
  PdfConversionSources sources{text.path.ToOpen(), mark, &failures};
  sources.text = text.bytes.value_or(QByteArray());
  if (text.refused)
    sources.textRefused = QStringLiteral("%1 - %2").arg(text.refused->number()).arg(text.refused->description());
  // Pages of an aside this release placed nothing into (another run left
  // it) take the sections in order; a kept text holds none of theirs. The
  // aside's page marks are read once, for the sections and for the pages.
  if (journal && !placed.empty()) {
    sources.placedMarks = platform::imaging::PageMarks(aside);
    sources.pageSections = SectionsOfPages(*journal, placed, *sources.placedMarks, text.keptIn);
  }
  if (!text.keptIn.isEmpty() && sources.pageSections.isEmpty()) sources.text = QByteArray();
  if (ConvertImageToPdf(qm, aside, pdf, doc.fieldValues, sources) != 1) return false;
  return platform::pdf::PdfPagesMarked(pdf, mark) == pages;
}

// The file a conversion of this station renamed aside keeps the TIFF's
// device and inode, recorded before the rename.
QJsonObject FileIdRecord(const common::HeldFile& path) {
  const std::optional<common::FileId> id = common::EntryIdAt(path.ToOpen());
  if (!id) return {};
  return {{"device", QString::number(id->device)}, {"inode", QString::number(id->inode)}};
}

// What may be found under a hidden name of the PDF stage: a file the
// program made for itself (common::IsOwnFile: a scratch PDF, an aside left
// by a conversion of this account), or a document this step renamed aside
// (common::IsSharedFile: a TIFF any station's account may have made).
enum class Trust { Own, Document };

// The entry at `path` now, when it passes that test; else nothing, and
// `why` says what it is instead, naming its owner and kind. A hard link
// another account made to a file of the user's carries the user's name as
// its owner: only its second link tells it, and it is never read into a
// PDF nor removed.
std::optional<common::FileIdentity> TrustedAt(const common::HeldFile& held, Trust trust, QString& why) {
  const QString& path = held.ToOpen();
  struct stat info {};
  if (::lstat(common::NameBytes(path).constData(), &info) != 0) return std::nullopt;
  why = trust == Trust::Own ? common::WhyNotOwnFile(path, info) : common::WhyNotSharedFile(path, info);
  if (!why.isEmpty()) return std::nullopt;
  return common::IdentityOf(info);
}

// The aside of a conversion this step started, by the device and inode it
// recorded: its identity now, for its removal once converted. Anything else
// under that name (a file, link or page another account put there) is not
// ours and is neither read nor removed; `why` names what is not a document.
std::optional<common::FileIdentity> OwnAside(const common::HeldFile& aside, const QJsonObject& started, QString& why) {
  const std::optional<common::FileIdentity> now = TrustedAt(aside, Trust::Document, why);
  if (!now) return std::nullopt;
  const QJsonObject id{{"device", QString::number(now->id.device)}, {"inode", QString::number(now->id.inode)}};
  if (id.value(QStringLiteral("device")) == started.value(QStringLiteral("device")) &&
      id.value(QStringLiteral("inode")) == started.value(QStringLiteral("inode")))
    return now;
  return std::nullopt;  // another of the user's own files took the name: not this step's
}

// The aside (or scratch PDF) of this step's own, converted or of no more
// use, goes only while its name still holds the file judged above: the
// output folder may be written by other accounts. One that stays is said,
// naming it, and the run ends 1.
void RemoveAside(QuillmarkState& qm, const common::HeldFile& held, const common::FileIdentity& judged) {
  const QString& path = held.ToOpen();
  if (const QString left = common::WhyLeft(path, common::RemoveTheFileRead(path, judged)); !left.isEmpty())
    qm.ReportLoss(left);
}

// The TIFFs a conversion of another station kept aside and did not finish
// (it was stopped; under the TIFF's lock no conversion runs), oldest first:
// their pages came before what is in the TIFF now, so they go into the PDF
// first, marked with that conversion's own mark, by which it knows them
// when it runs again. False when one cannot be converted.
bool ConvertLeftAsides(QuillmarkState& qm, const ExportDoc& doc, const common::HeldFile& tif,
                       const common::HeldFile& pdf, QStringList& failures) {
  const QString folder = common::GetFolderPart(tif.ToOpen());
  const QString suffix = QStringLiteral(".qmconvert");
  for (const QFileInfo& aside :
       QDir(folder).entryInfoList({QStringLiteral(".*") + suffix}, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed)) {
    const QString name = aside.fileName();
    const std::optional<QString> after =
        common::AfterHiddenPart(name.mid(1, name.size() - 1 - suffix.size()), common::GetFileNamePart(tif.ToOpen()));
    if (!after || !after->startsWith(u'.')) continue;
    // Only this account's own files: another account's under such a name
    // (its own page, or a link, symbolic or hard, to a file of ours) is
    // never converted; it is named and left as it is.
    QString why;
    const common::HeldFile left(aside.absoluteFilePath());
    const std::optional<common::FileIdentity> own = TrustedAt(left, Trust::Own, why);
    if (!own) {
      if (!why.isEmpty()) qm.ReportNote(why);
      continue;
    }
    const QString mark = after->mid(1);
    const qint32 pages = platform::imaging::PageCount(left.ToOpen());
    if (platform::pdf::PdfPagesMarked(pdf.ToOpen(), mark) != pages &&
        !ConvertAside(qm, doc, tif, left, pdf, mark, pages, nullptr, {}, failures))
      return false;
    RemoveAside(qm, left, *own);
  }
  return true;
}

// A TIFF not converted goes back under its name, or, where another station
// made a new one meanwhile, its pages go in after that one's: the document
// stays a TIFF under the name its line and row give, never under the
// aside's hidden one. `asideNow` is the aside judged this step's own.
void PutBack(QuillmarkState& qm, const common::HeldFile& tif, const common::HeldFile& aside,
             const std::optional<common::FileIdentity>& asideNow, qint32 pages, QStringList& failures) {
  try {
    if (!asideNow) {
      throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError),
                            aside.ToOpen());
    } else if (QFileInfo::exists(tif.ToOpen())) {
      platform::imaging::AppendPages(tif.ToOpen(), aside.ToOpen(), 1, pages);
      RemoveAside(qm, aside, *asideNow);
    } else {
      MoveAsideCounted(qm, aside, tif, failures);
    }
  } catch (const std::exception&) {
    qm.ReportLoss(QStringLiteral("the pages of %1 are kept in %2").arg(qm.AsNamed(tif), qm.AsNamed(aside)));
  }
}

// One document: converted (its TIFF then removed), or kept as TIFF. The
// document is held against other stations from the first look at its files
// to the last change: the TIFF's lock (every writer of it takes that one),
// then the PDF's. The TIFF is first renamed aside, so that no station adds
// pages to it while it is read or converts it a second time after a kill;
// the pages the conversion adds to the PDF carry a mark of this step, so a
// conversion a kill cut short is judged by its own pages, whatever other
// stations added to the PDF since.
// No box is shown while the locks are held: what failed goes to `failures`.
bool Convert(QuillmarkState& qm, const ExportDoc& doc, const QString& namedTif, ReleaseJournal* journal,
             PlacedPages& placed, QStringList& failures) {
  const QString step = QStringLiteral("pdf");
  // Worked on through the output folder the run holds; the journal and
  // every text keep the job's names (AsNamed).
  const common::HeldFile tif = qm.Held(namedTif);
  const auto named = [&qm](const common::HeldFile& path) { return qm.AsNamed(path); };
  const platform::system::DocumentLock tifLock(tif.ToOpen(), namedTif);
  const auto started = journal ? journal->Started(step, doc.path) : std::nullopt;
  if (started && !started->value(QStringLiteral("mark")).toString().isEmpty()) {
    const common::HeldFile pdf = qm.Held(started->value(QStringLiteral("pdf")).toString());
    const QString mark = started->value(QStringLiteral("mark")).toString();
    const common::HeldFile aside = qm.Held(started->value(QStringLiteral("aside")).toString());
    const qint32 pages = started->value(QStringLiteral("pages")).toInt();
    const platform::system::DocumentLock pdfLock(pdf.ToOpen(), named(pdf));
    const common::HeldFile scratch = qm.Held(started->value(QStringLiteral("scratch")).toString());
    // The scratch PDF and the aside are this step's own, under hidden names
    // of its own (the aside judged by its recorded device and inode), in a
    // folder others may write: each goes only while its name holds the
    // very file judged here; anything else there is named and left.
    QString why;
    if (const auto scratchFile = scratch.IsEmpty() ? std::nullopt : TrustedAt(scratch, Trust::Own, why);
        scratchFile && platform::pdf::PdfPagesMarked(scratch.ToOpen(), mark) > 0)
      RemoveAside(qm, scratch, *scratchFile);
    if (!why.isEmpty()) qm.ReportNote(why);
    why.clear();
    const std::optional<common::FileIdentity> own = OwnAside(aside, *started, why);
    if (!why.isEmpty()) qm.ReportNote(why);
    if (platform::pdf::PdfPagesMarked(pdf.ToOpen(), mark) == pages) {
      if (own) RemoveAside(qm, aside, *own);
      journal->Finish(step, doc.path, {{"pdf", named(pdf)}});
      return true;
    }
    if (own) {
      const bool converted =
          ConvertAside(qm, doc, tif, aside, pdf, mark, pages, journal, placed.In(namedTif), failures);
      if (converted)
        RemoveAside(qm, aside, *own);
      else
        PutBack(qm, tif, aside, own, pages, failures);
      journal->Finish(step, doc.path, converted ? QJsonObject{{"pdf", named(pdf)}} : QJsonObject{{"failed", true}});
      return converted;
    }
    // Stopped before the TIFF went aside: it is converted afresh below.
  }
  // The free name is taken again under its lock: another station may have
  // taken it meanwhile.
  common::HeldFile pdf;
  std::unique_ptr<platform::system::DocumentLock> pdfLock;
  for (;;) {
    pdf = common::FindPathNoCase(FreePdfName(qm, qm.Held(ChangeExtension(doc.path, QStringLiteral("PDF")))));
    pdfLock = std::make_unique<platform::system::DocumentLock>(pdf.ToOpen(), named(pdf));
    if (pdf == common::FindPathNoCase(FreePdfName(qm, qm.Held(ChangeExtension(doc.path, QStringLiteral("PDF"))))))
      break;
    pdfLock.reset();
  }
  if (qm.job.OutputMultiPage && !ConvertLeftAsides(qm, doc, tif, pdf, failures)) return false;
  if (!QFileInfo::exists(tif.ToOpen())) {
    // Another station that added pages to the same document may have
    // converted the TIFF with this batch's pages in it: only when each of
    // them is in the PDF under the mark its placing put on it is the
    // document converted.
    // (A release without a journal has no record of its marks to look for.)
    if (qm.job.OutputMultiPage &&
        (journal ? MarksAllIn(pdf.ToOpen(), MarksOf(placed.In(namedTif))) : QFileInfo::exists(pdf.ToOpen()))) {
      if (journal) journal->Finish(step, doc.path, {{"pdf", named(pdf)}});
      return true;
    }
    return false;
  }
  // An older PDF that cannot be read takes no pages: the TIFF stays. A link
  // or a pipe put under its name is named, never read or waited on.
  try {
    RequirePlainDocument(qm, named(pdf));
  } catch (const common::QmError& e) {
    failures << QStringLiteral("%1 - %2").arg(e.number()).arg(e.description());
    return false;
  }
  if (QFileInfo::exists(pdf.ToOpen()) && platform::pdf::PdfPageCount(pdf.ToOpen()) < 0) return false;
  const QString mark = QUuid::createUuid().toString(QUuid::Id128);
  const common::HeldFile aside = AsideName(tif, mark);
  const qint32 pages = platform::imaging::PageCount(tif.ToOpen());
  const common::HeldFile scratch(QFileInfo::exists(pdf.ToOpen()) ? FreePdfTarget(pdf.ToOpen(), mark) : QString());
  if (journal) {
    QJsonObject record{{"pdf", named(pdf)},     {"pages", pages},          {"scratch", named(scratch)},
                       {"file", namedTif},      {"aside", named(aside)},   {"mark", mark}};
    // The rename keeps the file: its device and inode tell our aside from
    // anything put under the name later.
    const QJsonObject id = FileIdRecord(tif);
    for (auto it = id.begin(); it != id.end(); ++it) record.insert(it.key(), it.value());
    journal->Start(step, doc.path, record);
  }
  const std::optional<common::FileId> tiff = common::EntryIdAt(tif.ToOpen());
  MoveAsideCounted(qm, tif, aside, failures);
  // The TIFF renamed aside here, under this step's own hidden name, as it is
  // after that rename: its identity for the removal once it is converted.
  // What is not the document renamed (a link at its name where it was
  // renamed from) is never read, named, and kept where it is.
  QString why;
  std::optional<common::FileIdentity> asideNow = TrustedAt(aside, Trust::Document, why);
  if (asideNow && (!tiff || asideNow->id != *tiff)) asideNow.reset();
  if (!why.isEmpty()) failures << why;
  const bool converted =
      asideNow && ConvertAside(qm, doc, tif, aside, pdf, mark, pages, journal, placed.In(namedTif), failures);
  if (converted) {
    RemoveAside(qm, aside, *asideNow);
    if (journal) journal->Finish(step, doc.path, {{"pdf", named(pdf)}});
  } else {
    PutBack(qm, tif, aside, asideNow, pages, failures);
    if (journal) journal->Finish(step, doc.path, {{"failed", true}});
  }
  return converted;
}

}  // namespace

bool ConvertFolderToPDF(QuillmarkState& qm, const QString&, ReleaseJournal* journal) {
  MainWindowPort& window = qm.services.window();
  PlacedPages placed(qm, journal);
  try {
    return !EachExportDoc(qm, [&](const ExportDoc& doc) {
      const QString tif = ChangeExtension(doc.path, QStringLiteral("TIF"));
      const auto done = journal ? journal->Done(QStringLiteral("pdf"), doc.path) : std::nullopt;
      // A conversion that removed its TIFF and was stopped before it was
      // marked done is finished from its record.
      const bool started = journal && journal->Started(QStringLiteral("pdf"), doc.path);
      // A TIFF document whose file is gone may have been converted by another
      // station that added pages to it: Convert looks.
      const bool tiffDocument = common::GetFileExtension(doc.path) == QStringLiteral("TIF");
      if (!done && (started || tiffDocument || QFileInfo::exists(qm.Held(tif).ToOpen()))) {
        bool converted = false;
        QStringList failures;
        try {
          converted = Convert(qm, doc, tif, journal, placed, failures);
        } catch (const std::exception&) {
          converted = false;
          if (journal) journal->Finish(QStringLiteral("pdf"), doc.path, {{"failed", true}});
        }
        for (const QString& failure : failures)
          qm.services.prompter().Message(qm.AsNamed(failure), QStringLiteral("Error converting to PDF"), common::MsgButtons::OK,
                                         common::MsgIcon::Critical);
        if (!converted) {
          const QString text = QStringLiteral("Failed to convert to PDF: ") + doc.path;
          const QString title = QStringLiteral("Error converting to PDF");
          // Nobody is there to choose: the document stays TIFF and the others
          // are still converted.
          qm.ReportLoss(QStringLiteral("%1 was not converted to PDF; it stays a TIFF file").arg(tif));
          if (qm.batch.AutomaticProcessing) {
            qm.services.prompter().Message(text, title, common::MsgButtons::OK, common::MsgIcon::Critical);
          } else if (qm.services.prompter().Message(text, title, common::MsgButtons::OKCancel,
                                                    common::MsgIcon::Critical) == common::MsgResult::Cancel) {
            qm.ReportLoss(QStringLiteral("the conversion to PDF was cancelled after %1: the documents after it "
                                         "stay TIFF")
                              .arg(doc.path));
            return false;
          }
        }
      }
      window.SetProgressValue(window.ProgressValue() + doc.pages);
      return true;
    });
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace quillmark

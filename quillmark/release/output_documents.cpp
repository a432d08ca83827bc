#include "quillmark/release/output_documents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_text.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/output_path.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {

using common::MsgButtons;
using common::MsgIcon;

// A failure as the boxes give it: its number, its description and the
// system's own reason.
QString Reason(const std::exception& e) {
  const common::QmError error = ToQmError(e);
  QString reason = QStringLiteral("%1 - %2").arg(error.number()).arg(error.description());
  if (!error.detail().isEmpty()) reason += QStringLiteral(" (") + error.detail() + ')';
  return reason;
}

QString MoveErrorText(const std::exception& e, const QString& source, const QString& target) {
  QString text = QStringLiteral("%1\nCurrent file is %2\nDestination is %3").arg(Reason(e), source, target);
  // What the operator can mend, after the box's own text.
  if (const QString cannot = common::WhyFolderCannotBeWritten(common::FolderOfEntry(target)); !cannot.isEmpty())
    text += QLatin1Char('\n') + cannot;
  return text;
}

// The pages are in the document, but a flush after they went in failed:
// whether they would outlast a power loss is not sure, which the user is
// told (once the document is let go) and the run's status shows.
void TellNotFlushed(BatchOutputs& outputs, const std::exception& e, const QString& document) {
  outputs.held.laterBoxes.push_back(DocumentWriteError(
      e, document, QStringLiteral("could not be flushed to disk: a power loss may still lose them")));
}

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
    outputs.files.unremoved.push_back({source, document});
    outputs.held.laterBoxes.push_back({QStringLiteral("%1\n%2 is released into %3, but could not be removed from the "
                                                      "temporary folder.  The next run removes it.")
                                           .arg(Reason(e), source, document),
                                       QStringLiteral("Error removing file"), MsgButtons::OK, MsgIcon::Critical});
  }
}

// A temporary of a text step, by the name its journal recorded: only a
// file the program made for itself (never another account's file, a link,
// or a hard link another account made to a file of the user's), and only
// the very file made where the journal has it. One that cannot go is left
// where it is, and named.
void RemoveOwnTemporaryOf(QuillmarkState& qm, const ReleaseJournal* journal, const common::HeldFile& temporary) {
  const QString why =
      common::RemoveOwnFile(temporary.ToOpen(), journal ? journal->MadeTemporary(qm.AsNamed(temporary)) : std::nullopt);
  if (!why.isEmpty()) qm.ReportNote(why);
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
  if (common::GetFileExtension(path) != kPdfType) return platform::imaging::PageCount(path);
  const int pages = platform::pdf::PdfPageCount(path);
  if (pages < 0) {
    throw common::QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), path);
  }
  return pages;
}

void RequirePlainDocument(const common::HeldFile& path) {
  const int fd = common::OpenInSharedFolder(path.ToOpen(), O_RDONLY);
  if (fd >= 0) ::close(fd);
}

void RequirePlainDocument(const QuillmarkState& qm, const QString& path) {
  try {
    RequirePlainDocument(qm.Held(path));
  } catch (const common::QmError& e) {
    throw AsNamed(qm, e);
  }
}

common::MessageRequest DocumentWriteError(const std::exception& e, const QString& document, const QString& after) {
  return {QStringLiteral("%1\nThe pages released into %2 are in it, but %3.").arg(Reason(e), document, after),
          QStringLiteral("Error writing document"), MsgButtons::OK, MsgIcon::Critical};
}

}  // namespace quillmark

#include "quillmark/engine/intake/copy_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/system/file_names.h"
#include "quillmark/engine/batch/batch_checks.h"
#include "quillmark/engine/batch/clear_temp_folder.h"
#include "quillmark/engine/batch/sort_folder.h"
#include "quillmark/engine/intake/check_cancel.h"
#include "quillmark/engine/intake/files_left.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/intake/intake_record.h"
#include "quillmark/engine/intake/side_files.h"
#include "quillmark/engine/intake/split_pages.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/pdf/pdf_conversion.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

bool IsImageType(const QString& extension) {
  static const QStringList images{"TIF", "JPG", "BMP", "GIF", "XIF", "WIF", "PCX", "DCX"};
  return images.contains(extension);
}

// One input file and where it goes.
struct InputFile {
  common::HeldFile source;
  QString dest;
  common::HeldFile side;  // the side file beside the source; may not exist
  // The side file stays in the input folder, its words going into no
  // output; the batch gets a copy of it.
  bool sideStays = false;
  struct stat read {};      // the source as intake found it
  struct stat sideRead {};  // the side file as it was taken
  bool hasSide() const { return QFileInfo::exists(side.ToOpen()); }
  // The side file as the intake record names what it takes.
  QString sideName() const { return hasSide() && !sideStays ? common::GetFileNamePart(side.ToOpen()) : QString(); }
  QString name() const { return common::GetFileNamePart(source.ToOpen()); }
  QString destSide() const {
    return common::JoinPath(common::GetFolderPart(dest), common::GetFileNamePart(side.ToOpen()));
  }
};

// Opens the input file the one way into a folder other accounts may write:
// a link, a pipe or anything else put under a page's name is refused, named
// with its owner, without being followed or waited on, and a file the user
// may not read is refused with the system's reason. Its status is kept for
// the removal that ends its taking. Clears the read-only attribute (the
// owner's write permission) through the same descriptor; true when it did.
bool OpenInput(InputFile& in) {
  const int fd = common::OpenInSharedFolder(in.source.ToOpen(), O_RDONLY);
  if (fd < 0) throw common::QmError::FromErrno(ENOENT, in.source.ToOpen());
  const bool cleared = ::fstat(fd, &in.read) == 0 && (in.read.st_mode & S_IWUSR) == 0 &&
                       ::fchmod(fd, (in.read.st_mode & 07777) | S_IWUSR) == 0;
  if (cleared) ::fstat(fd, &in.read);
  ::close(fd);
  return cleared;
}

// A move renames whatever is under the name: the input moves only while the
// name still holds the file intake read. A link or a pipe put there since
// is named and left where it is, never moved into the batch; another file
// is another input, and stays for the next batch.
void RequireStillRead(const InputFile& in) {
  struct stat now {};
  const QString& source = in.source.ToOpen();
  if (::lstat(common::NameBytes(source).constData(), &now) != 0) throw common::QmError::FromErrno(errno, source);
  if (common::StillTheFileRead(now, in.read)) return;
  if (const int fd = common::OpenInSharedFolder(source, O_RDONLY); fd >= 0) ::close(fd);
  throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), source,
                        QStringLiteral("replaced since intake read it; the new file stays for the next batch"));
}

// The side file's status as it is taken, for its removal.
void StampSide(InputFile& in) {
  ::lstat(common::NameBytes(in.side.ToOpen()).constData(), &in.sideRead);
}

// Records the taking of the input (RecordTaking) with the identities of
// its file and side file as they are now.
void RecordTakingOf(QuillmarkState& qm, InputFile& in, const QString& sideName, Taking how) {
  if (!sideName.isEmpty()) StampSide(in);
  RecordTaking(qm, in.name(), sideName, how, &in.read, sideName.isEmpty() ? nullptr : &in.sideRead);
}

// Copies the file and its side file into the temporary folder.
void CopyInto(InputFile& in) {
  CopyNewFile(in.source.ToOpen(), in.dest);
  if (in.hasSide()) {
    StampSide(in);
    CopyFileOver(in.side.ToOpen(), in.destSide());
  }
}

// Sets the input aside once its pages are in the batch. A move whose folder
// was not flushed after has been made: the input is aside (or its side file
// is, and the input follows it), never taken twice by the next batch.
void SetInputAside(const QuillmarkState& qm, const InputFile& in, bool withSide = true) {
  try {
    if (withSide)
      MoveAside(qm, in.source, in.read, in.side, &in.sideRead);
    else
      MoveAside(qm, in.source, in.read);
    return;
  } catch (const common::MovedNotFlushed&) {
  }
  if (!QFileInfo::exists(in.source.ToOpen())) return;
  try {
    MoveAside(qm, in.source, in.read);
  } catch (const common::MovedNotFlushed&) {
  }
}

// Indexing changes the page files themselves: a batch taken again must find
// its input as it was.
bool StraightensPages(const JobSettings& job) {
  return job.Deskew || job.Despeckle || job.RotateOddPages > 0 || job.RotateEvenPages > 0;
}

// Copies, or moves: the side file first, so the input file is gone only
// when both arrived. The input file's name is recorded first. What arrives
// is the user's own, whoever put the input there (TakeNewFile).
void CopyOrMove(QuillmarkState& qm, InputFile& in, bool pages = false) {
  if (qm.job.KeepOriginals) {
    RecordTakingOf(qm, in, in.sideName(), Taking::Copy);
    CopyInto(in);
    return;
  }
  if (pages && StraightensPages(qm.job)) {
    RecordTakingOf(qm, in, in.sideName(), Taking::Aside);
    CopyInto(in);
    SetInputAside(qm, in, !in.sideStays);
    return;
  }
  RequireStillRead(in);
  RecordTakingOf(qm, in, in.sideName(), Taking::Move);
  const bool hadSide = in.hasSide();
  if (hadSide) {
    StampSide(in);
    CopyFileOver(in.side.ToOpen(), in.destSide());
  }
  try {
    TakeNewFile(in.source.ToOpen(), in.read, in.dest);
  } catch (const common::MovedNotFlushed&) {
    // Only a folder flush failed after the rename: the file is in the batch.
  } catch (...) {
    // The copy in the job's own temporary folder, by its name (no other
    // account may write there): the text goes nowhere without its file.
    if (hadSide) common::RemoveInOwnFolder(in.destSide());
    throw;
  }
  if (hadSide && !in.sideStays) RemoveInputFile(in.side.ToOpen(), in.sideRead);
}

bool ShouldSplit(QuillmarkState& qm, const QString& extension, int pages) {
  const bool outputType = qm.OutputFileType().contains(extension, Qt::CaseInsensitive);
  return !(outputType && (!qm.job.SplitMultiPageInput || pages < 2));
}

void TakeImage(QuillmarkState& qm, InputFile& in, const QString& extension, const QString& destFolder,
               const QString& text) {
  // Every page is looked at before any is taken: a file whose later pages
  // cannot be read, or are too large to read, is turned away whole.
  platform::imaging::CheckPageFile(in.source.ToOpen());
  const int pages = platform::imaging::PageCount(in.source.ToOpen());
  if (!ShouldSplit(qm, extension, pages)) {
    CopyOrMove(qm, in, true);
    return;
  }
  // Split from a copy; the input leaves only when every page is written, and
  // waits beside the batch until its release begins.
  RecordTakingOf(qm, in, in.sideName(), qm.job.KeepOriginals ? Taking::Copy : Taking::Aside);
  CopyInto(in);
  try {
    SplitImageFile(qm, in.dest, in.name(), destFolder, text);
  } catch (...) {
    // The copies in the job's own temporary folder, by their names: no
    // other account may write there.
    common::RemoveInOwnFolder(in.dest);
    if (in.hasSide()) common::RemoveInOwnFolder(in.destSide());
    throw;
  }
  if (!qm.job.KeepOriginals) SetInputAside(qm, in, !in.sideStays);
}

// The page texts ConvertPdfToText wrote beside a split PDF go with the page
// images made from it, and with them into the text output: left behind they
// would outlive their PDF in the input folder, and the pages would lose the
// PDF's own text. Where their words go into no output (or the originals are
// kept) they stay in the input folder, named there, and the pages get
// copies to index by. A text that cannot go stays where it is.
void CarryPageTexts(QuillmarkState& qm, const common::HeldFile& held, const QStringList& pageFiles,
                    IntakeSurvey& survey) {
  const QString& source = held.ToOpen();
  const QString textPath = ChangeExtension(source, QStringLiteral("TXT"));
  const bool stay = qm.job.KeepOriginals || !SideTextsGoOut(qm);
  for (qsizetype p = 0; p < pageFiles.size(); ++p) {
    const QString text = common::FindPathNoCase(GetFilenameNumber(qm, textPath, qint32(p + 1)));
    // Only a document file under the name (common::IsSharedFile) is a text
    // of the PDF: a move would carry a link, a pipe, or a hard link another
    // account made to a file of the user's, into the batch. That stays
    // where it is, named.
    struct stat entry {};
    if (::lstat(common::NameBytes(text).constData(), &entry) != 0) continue;
    if (const QString why = common::WhyNotSharedFile(text, entry); !why.isEmpty()) {
      qm.ReportNote(why);
      continue;
    }
    const QString target = ChangeExtension(pageFiles[p], QStringLiteral("TXT"));
    if (!SideTextsGoOut(qm)) survey.textsLeft.insert(common::GetFileNamePart(text), common::GetFileNamePart(source));
    try {
      if (stay)
        CopyFileOver(text, target);
      else
        TakeNewFile(text, entry, target);
    } catch (const std::exception&) {
    }
  }
}

// False when the PDF could not be taken (ConvertPdfToTiff said why).
bool TakePdf(QuillmarkState& qm, InputFile& in, const QString& destFolder, IntakeSurvey& survey) {
  // The viewer shows PDF files, so a PDF stays whole unless split pages are asked for.
  if (!qm.job.SplitMultiPageInput) {
    CopyOrMove(qm, in);
    return true;
  }
  QStringList pageFiles;
  RecordTakingOf(qm, in, {}, qm.job.KeepOriginals ? Taking::Copy : Taking::Aside);
  if (!ConvertPdfToTiff(qm, in.source.ToOpen(), destFolder, &pageFiles)) return false;
  CarryPageTexts(qm, in.source, pageFiles, survey);
  if (!qm.job.KeepOriginals) SetInputAside(qm, in, false);
  return true;
}

// The type intake would turn the file into, when it converts it: a split
// PDF's pages are TIFF, an image of another type than the output's becomes
// the output type. Empty when the file keeps its type.
QString ConvertedType(QuillmarkState& qm, const QString& extension) {
  if (extension == QStringLiteral("PDF")) return qm.job.SplitMultiPageInput ? QStringLiteral("TIF") : QString();
  if (IsImageType(extension) && !qm.OutputFileType().contains(extension, Qt::CaseInsensitive))
    return qm.OutputFileType();
  return {};
}

// A file converted into a type the job does not list would never be seen
// again: it stays in the input folder, and the run says why.
bool LeftForItsConvertedType(QuillmarkState& qm, const common::HeldFile& source, const QString& extension) {
  const QString type = ConvertedType(qm, extension);
  if (type.isEmpty() || IsAllowedFileType(qm, type)) return false;
  const QString text = QStringLiteral(
                           "%1 was not taken: it would become %2 pages, which the job's file types to "
                           "process (%3) do not include.  It stays in the input folder.")
                           .arg(qm.AsNamed(source), type, qm.job.FileTypesToProcess);
  qm.services.prompter().Message(text, QStringLiteral("File Not Taken"), common::MsgButtons::OK,
                                 common::MsgIcon::Exclamation);
  qm.ReportLoss(text);
  return true;
}

void ShowCopyProgress(QuillmarkState& qm, qint16 i, qint16 last) {
  MainWindowPort& window = qm.services.window();
  window.SetProgressValue(std::round((i + 1) * 100.0 / (last + 1)));
  window.SetStatusPanel(2, QStringLiteral("Copying File %1 of %2").arg(i + 1).arg(last + 1));
}

// The error's number, its words and the system's, so the operator knows
// which file stayed where (a full disk names the copy that did not fit).
QString ErrorText(const common::QmError& error) {
  QString description = error.description();
  if (!error.detail().isEmpty() && !description.contains(error.detail()))
    description += QStringLiteral(" (") + error.detail() + ')';
  return QStringLiteral("%1 - %2").arg(error.number()).arg(description);
}

void ShowCopyError(QuillmarkState& qm, const QString& text) {
  qm.services.prompter().Message(qm.AsNamed(text), QStringLiteral("Error copying images to temp folder"),
                                 common::MsgButtons::OK, common::MsgIcon::Critical);
}

// A failure that every later file would meet too (the temporary folder's
// disk is full): intake ends there.
bool EndsIntake(const common::QmError& error) {
  return error.number() == common::kDiskFull;
}

// The run's line for an input file it did not take. The folder and the name
// are given apart: a name shown with escapes may hold a backslash.
QString NotTaken(const QString& folder, const QString& name, const QString& reason) {
  return QStringLiteral("%1/%2 was not taken into the batch (%3); it stays in %1").arg(folder, name, reason);
}

// One input file intake could not take: the file is its own error, it stays
// where it is for someone to look at, and the run says so; the batch goes on
// with the other files.
void KeepBadFile(QuillmarkState& qm, const QString& folder, const QString& name, const QString& reason) {
  ShowCopyError(qm, QStringLiteral("%1\n%2 was not taken into the batch; it stays in %3.").arg(reason, name, folder));
  qm.ReportLoss(NotTaken(folder, name, qm.AsNamed(reason)));
}

void EndOnError(QuillmarkState& qm, const std::exception& e) {
  ShowCopyError(qm, ErrorText(ToQmError(e)));
  MainWindowPort& window = qm.services.window();
  window.SetProgressVisible(false);
  window.SetProgressCaption(QStringLiteral("Copy Progress"), false);
  window.SetCancelBatchVisible(false);
}

// Files whose names are not valid text are left out of every listing; each
// is named here so it does not stay in the input folder unseen.
void KeepUndecodableNames(QuillmarkState& qm, const QString& sourceFolder) {
  for (const QString& name : platform::system::UndecodableFileNames(qm.Held(sourceFolder).ToOpen())) {
    if (!IsAllowedFileType(qm, common::GetFileExtension(name))) continue;
    KeepBadFile(qm, sourceFolder, name, QStringLiteral("The file name is not valid UTF-8; rename the file to take it"));
  }
}

// A pipe, a device or a link that leads nowhere under a page's name is not
// listed (opening it would wait, or fail): each is named here, with whose
// it is, and left where it is.
void KeepPlantedEntries(QuillmarkState& qm, const QString& sourceFolder) {
  const common::HeldFile folder = qm.Held(sourceFolder);
  for (const QString& name : QDir(folder.ToOpen()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
    if (!IsAllowedFileType(qm, common::GetFileExtension(name))) continue;
    const QString path = folder.Entry(name).ToOpen();
    if (QFileInfo(path).isFile()) continue;  // listed, and taken or named on its turn
    try {
      const int fd = common::OpenInSharedFolder(path, O_RDONLY);
      if (fd >= 0) ::close(fd);
    } catch (const std::exception& e) {
      KeepBadFile(qm, sourceFolder, name, ErrorText(ToQmError(e)));
    }
  }
}

// An input folder that cannot be listed would look empty, and a run that
// took nothing from it would end as if all went well: the operator is told
// which folder and why. False then.
bool InputFolderReadable(QuillmarkState& qm, const QString& folder) {
  const int fd = ::open(common::NameBytes(qm.Held(folder).ToOpen()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  const QString text = QStringLiteral("The input folder %1 cannot be read (%2); nothing was taken from it")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
  if (!qm.batch.AutomaticProcessing) ShowCopyError(qm, text);
  qm.ReportLoss(text);
  return false;
}

}  // namespace

qint16 CopyImages(QuillmarkState& qm, const QString& sourceFolder, const QString& destFolder) {
  MainWindowPort& window = qm.services.window();
  try {
    window.SetProgressCaption(QStringLiteral("Copy Progress"), true);
    window.SetProgressRange(0, 100);
    window.SetProgressVisible(true);
    window.SetCancelBatchVisible(true);

    // A temporary folder that may not be cleared is no place to put input.
    if (ClearTempFolder(qm, qm.TempFolder(), true) == ClearOutcome::Refused) return -1;
    qm.services.pump().Yield();
    if (qm.form.CancelRequested) return 0;

    qint16 last = 0;
    // Intake works in the input folder the run holds; texts and records name
    // it as the job does.
    const common::HeldFile heldSource = qm.Held(sourceFolder);
    if (common::CreateFolderPath(heldSource.ToOpen()) && InputFolderReadable(qm, sourceFolder)) {
      // Each input file's name is kept until the batch's release begins.
      common::CreateFolderPath(destFolder);
      BeginIntakeRecord(qm, sourceFolder);
      BatchFileList inputs;
      last = qint16(std::min<qint32>(SortFolder(qm, inputs, heldSource, 0), SHRT_MAX));
      if (qm.job.MaxFilesPerJob > 0 && last >= qm.job.MaxFilesPerJob) last = qint16(qm.job.MaxFilesPerJob - 1);
      IntakeSurvey survey;
      for (const BatchFileEntry& entry : inputs) survey.listed << entry[BatchFile::Name];
      survey.last = last;
      survey.lossesBefore = qm.RunLosses.size();

      for (qint16 i = 0; i <= last; ++i) {
        if (CheckCancel(qm)) return 0;
        ShowCopyProgress(qm, i, last);
        const QString name = inputs[size_t(i)][BatchFile::Name];
        InputFile in{heldSource.Entry(name), common::JoinPath(destFolder, name), {}};
        bool cleared = false;
        try {
          cleared = OpenInput(in);
        } catch (const std::exception& e) {
          KeepBadFile(qm, sourceFolder, name, ErrorText(ToQmError(e)));
          continue;
        }
        if (cleared) {
          qm.services.pump().Yield();
          if (qm.form.CancelRequested) return 0;
        }
        const QString extension = common::GetFileExtension(name);
        if (LeftForItsConvertedType(qm, in.source, extension)) continue;
        window.SetStatusPanel(1,
                              QStringLiteral("Source: ") + qm.AsNamed(in.source) + QStringLiteral(" Dest: ") + in.dest);

        in.side = SideFileOf(in.source);
        if (!in.hasSide() && WantsSideFile(qm, extension)) {
          window.SetStatusPanel(3, QStringLiteral("Extracting text from file"));
          WriteInputSideFile(qm, in.source, extension);
          qm.services.pump().Yield();
          window.SetStatusPanel(3, QString());
          if (qm.form.CancelRequested) return 0;
          in.side = SideFileOf(in.source);
        }
        const QString text = ReadSideText(in.side.ToOpen());
        if (in.hasSide() && !SideTextsGoOut(qm)) {
          in.sideStays = true;
          survey.textsLeft.insert(common::GetFileNamePart(in.side.ToOpen()), name);
        }

        try {
          if (extension == QStringLiteral("PDF")) {
            if (!TakePdf(qm, in, destFolder, survey))
              qm.ReportLoss(NotTaken(sourceFolder, name, QStringLiteral("its pages could not be converted")));
            else if (qm.job.SplitMultiPageInput)
              survey.pdfsAsPages << name;
          } else if (IsImageType(extension)) {
            TakeImage(qm, in, extension, destFolder, text);
          } else {
            CopyOrMove(qm, in);
          }
        } catch (const std::exception& e) {
          const common::QmError error = ToQmError(e);
          if (EndsIntake(error)) {
            qm.ReportLoss(QStringLiteral("intake stopped at %1 (%2); it and the files after it stay in %3")
                              .arg(qm.AsNamed(in.source), ErrorText(error), sourceFolder));
            throw;
          }
          KeepBadFile(qm, sourceFolder, name, ErrorText(error));
        }
      }
      KeepUndecodableNames(qm, sourceFolder);
      KeepPlantedEntries(qm, sourceFolder);
      ReportFilesLeft(qm, sourceFolder, survey);
    }
    window.ClearStatusBar();
    return last;
  } catch (const std::exception& e) {
    EndOnError(qm, e);
    return kIntakeStopped;
  }
}

}  // namespace quillmark

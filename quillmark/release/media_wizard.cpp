#include "quillmark/release/media_wizard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/names/connection_string.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/state/job_folder_hold.h"

namespace quillmark {
namespace {

const QString kDatabaseName = QStringLiteral("Quillmark.mdb");
const QString kStartUpFolder = QStringLiteral("CDFiles");
const QString kErrorTitle = QStringLiteral("Error Creating Media");

[[noreturn]] void FailOn(const QString& path) {
  const int err = errno;
  if (err != 0) throw common::QmError::FromErrno(err, path);
  throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), path);
}

// Copies through a temporary file beside the target, so a copy that fails
// part-way leaves the old file (or none) rather than half a file. Without
// `replace` an existing target is never touched.
void CopyFile(const QString& source, const QString& target, bool replace) {
  common::CopyFile(source, target, replace ? common::ExistingTarget::Replace : common::ExistingTarget::Refuse);
}

// Every file and sub-folder of `from` into `to` itself, replacing files of
// the same name. Linked folders are not followed, so a link cannot make the
// copy go round for ever.
void CopyFolderContents(const QString& from, const QString& to) {
  const QDir source(from);
  if (!source.exists())
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), from);
  const QFileInfoList entries =
      source.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString target = common::JoinPath(to, entry.fileName());
    if (entry.isDir()) {
      if (entry.isSymLink()) continue;
      errno = 0;
      if (!QFileInfo(target).isDir() && !QDir().mkdir(target)) FailOn(target);
      CopyFolderContents(entry.filePath(), target);
    } else {
      CopyFile(entry.filePath(), target, true);
    }
  }
}

QString Resolved(const QString& path) {
  return common::ResolvedPath(path);
}

bool IsSameOrInside(const QString& folder, const QString& outer) {
  if (outer.isEmpty()) return false;
  const QString a = Resolved(folder);
  const QString b = Resolved(outer);
  return a == b || a.startsWith(b.endsWith('/') ? b : b + '/');
}

QString GroupThousands(qint64 value) {
  QString digits = QString::number(value);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

bool Refuse(QuillmarkState& qm, const QString& text) {
  qm.services.prompter().Message(text, kErrorTitle, common::MsgButtons::OK, common::MsgIcon::Exclamation);
  return false;
}

// Steps 4 to 6 and the folders that would be copied into themselves: all
// before anything is copied. `output` is the output folder as it was judged.
bool MediaFolderAccepted(QuillmarkState& qm, const QString& media, const common::HeldFile& output) {
  const QString source = qm.job.DbSource;
  if (!NamesDatabaseFile(source))
    return Refuse(qm,
                  QStringLiteral("Data Source setting must be a path to a valid MS Access database to use the Media "
                                 "Wizard.  ODBC and OLEDB Data Sources are not supported."));
  if (!QFileInfo(source).isFile()) return Refuse(qm, QStringLiteral("Database file not found!"));
  if (common::ExistsNoCase(common::JoinPath(media, kDatabaseName)))
    return Refuse(qm, QStringLiteral("Database file already exists!  Please select an empty folder."));
  if (IsSameOrInside(media, output.ToOpen()) ||
      IsSameOrInside(media, common::JoinPath(qm.ProgramFolder, kStartUpFolder)))
    return Refuse(qm, QStringLiteral("The media folder cannot be inside the Output folder or the CDFiles folder."));
  return true;
}

void ShowStep(QuillmarkState& qm, const QString& caption, double value) {
  MainWindowPort& window = qm.services.window();
  window.SetProgressCaption(caption, true);
  window.SetProgressValue(value);
  qm.services.pump().Yield();
}

void ShowCopying(QuillmarkState& qm, bool on) {
  MainWindowPort& window = qm.services.window();
  window.SetBusyPointer(on);
  window.SetViewerVisible(!on);
  if (on) window.SetProgressRange(0, 3);
  window.SetProgressVisible(on);
  if (!on) window.SetProgressCaption(QString(), false);
}

// Step 8, the images from `output`, the output folder as it was judged.
// False when a media job configuration could not be written (its own
// message was shown).
bool CopyToMedia(QuillmarkState& qm, const QString& media, const common::HeldFile& output) {
  if (!QFileInfo(media).isDir())
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), media);
  ShowStep(qm, QStringLiteral("Copying database file (Step 1 of 3)"), 0);
  CopyFile(qm.job.DbSource, common::JoinPath(media, kDatabaseName), false);
  ShowStep(qm, QStringLiteral("Copying images from Output folder (Step 2 of 3)"), 1);
  CopyFolderContents(output.ToOpen(), media);
  ShowStep(qm, QStringLiteral("Copying startup files (Step 3 of 3)"), 3);
  CopyFolderContents(common::JoinPath(qm.ProgramFolder, kStartUpFolder), media);
  for (const char* drive : {"D", "E", "F", "G", "H", "I", "J"}) {
    if (!SaveMediaJobConfig(qm, QString::fromLatin1(drive), media)) return false;
  }
  return true;
}

}  // namespace

QString MediaSizeEstimate(const QString& folder) {
  qint64 bytes = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    bytes += it.fileInfo().size();
  }
  return GroupThousands(std::llround(double(bytes) / 1000000.0 + 25));
}

void MediaWizard(QuillmarkState& qm) {
  common::Prompter& prompter = qm.services.prompter();
  if (!qm.batch.JobIdle) {
    prompter.Message(QStringLiteral("Please finish or end current job before running the Media Wizard."),
                     QStringLiteral("Batch In Progress"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
    return;
  }
  if (prompter.Message(QStringLiteral("This will copy your Access database, Quillmark configuration, a startup page "
                                      "and all the images from your Output folder to the folder you select.  See the "
                                      "manual for configuration settings required by this process.  Continue?"),
                       QStringLiteral("Media Wizard"), common::MsgButtons::YesNo,
                       common::MsgIcon::Question) == common::MsgResult::No)
    return;
  common::FileDialogRequest request;
  request.title = QStringLiteral("Browse to media temp folder and click Save");
  request.filter = QStringLiteral("Access Database Files (*.mdb)|*.mdb");
  request.filterIndex = 1;
  request.fileName = kDatabaseName;
  const std::optional<QString> chosen = qm.services.dialogs().GetSaveFileName(request);
  if (!chosen) return;
  const QString media = common::GetFolderPart(*chosen);
  // The output folder is walked to once, a link on the way in a folder
  // others may change read now: what is measured and copied is the folder
  // judged here, wherever the link points by then.
  const JobFolderHold held(qm, qm.OutputFolder(), QStringLiteral("output"));
  if (!held.refusal().isEmpty()) {
    Refuse(qm, held.refusal() + QStringLiteral("  Nothing was copied."));
    return;
  }
  const common::HeldFile output = qm.Held(qm.OutputFolder());
  if (!MediaFolderAccepted(qm, media, output)) return;
  if (prompter.Message(QStringLiteral("Selected folder is ") + MediaSizeEstimate(output.ToOpen()) +
                           QStringLiteral("Mb.  Max CD capacity is 700Mb; DVD capacity is 4,400Mb.  Continue?"),
                       QStringLiteral("Verify Folder Size"), common::MsgButtons::YesNo) == common::MsgResult::No)
    return;

  bool done = false;
  ShowCopying(qm, true);
  try {
    done = CopyToMedia(qm, media, output);
  } catch (const std::exception& e) {
    // The window is put back before the message, so the operator is not
    // left with the hourglass and a stale progress bar.
    ShowCopying(qm, false);
    const common::QmError error = AsNamed(qm, ToQmError(e));
    prompter.Message(QStringLiteral("%1 - %2").arg(error.number()).arg(error.description()), kErrorTitle,
                     common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  ShowCopying(qm, false);
  if (!done) return;
  prompter.Message(
      QStringLiteral("Media wizard is complete.  Use your CD/DVD writing software and burn all the files in ") + media,
      QStringLiteral("Media Wizard Complete"), common::MsgButtons::OK, common::MsgIcon::Information);
}

}  // namespace quillmark

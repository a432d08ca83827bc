#pragma once
// The state of the running batch. The lists distinguish Empty (no list at
// all: before a batch and after it ends) from a list with no entries, as the
// code that tests them must.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "common/held_path.h"

namespace common {
class UniqueFd;
}

namespace platform::system {
class KernelLock;
class LockWaitNamingScope;
}

namespace quillmark {

// One file of the batch: 9 texts.
struct BatchFile {
  enum Element : int {
    Name = 0,   // file name with extension, without folder
    Extension,  // first three letters after the last ".", upper case
    TypeName,   // the file type's description
    Size,       // bytes, decimal
    Created,
    Modified,
    Accessed,
    SideText,  // whole text of the file's text side file
    Mark,      // "1" blank, separator or deleted page; "0" otherwise
  };
  static constexpr int kElementCount = 9;
};
using BatchFileEntry = std::array<QString, BatchFile::kElementCount>;
using BatchFileList = std::vector<BatchFileEntry>;

// One row of index values (one per field); a row that exists but has no
// values yet is an empty optional.
using IndexRow = std::optional<QStringList>;
using IndexValueList = std::vector<IndexRow>;

// One output document of the release.
struct ExportDoc {
  QString path;           // full output path as release wrote it
  qint16 pages = 0;       // pages released into it during this batch
  QString fieldValues;    // comma-separated values of its first file
  bool appended = false;  // it continued a file that existed before
  // The same values one by one, so a value holding a "," is still one value.
  QStringList usedValues;
};

// A page file and the barcodes read from it while scanning ("|"-joined).
struct ScannedBarcode {
  QString file;
  QString barcodes;
};

// What the batch wrote into its batch tracking row at its start, so the row
// is completed or deleted by exactly these values and never another
// station's row.
struct TrackingRowKey {
  QString batchId;
  QString user;
  QDateTime start;
  std::optional<QString> revision;
};

// The lock a station holds on the records checked out under its user ID
// ("Update" mode), so a second station logged in under that ID keeps away
// from them. Released when the last owner lets go of it.
class UserRecordsHold {
 public:
  virtual ~UserRecordsHold() = default;
  // Whether the lock is still this station's: another station may have
  // taken it for a stopped station's while this one could not refresh it.
  virtual bool StillHeld() const = 0;
  // What the operator is told once it is lost: whose the records are now.
  virtual QString LostText() const = 0;
};

struct BatchState {
  QString JobFilePath;
  bool SettingsChanged = false;
  bool HasAutonumberField = false;
  bool JobIdle = false;
  bool AutomaticProcessing = false;
  // The page shown, read, rescanned and edited: the file itself, reached
  // through the folder the batch holds where it lies in one, whatever its
  // name leads to later. What is shown or recorded of it is
  // QuillmarkState::AsNamed(CurrentFile).
  common::HeldFile CurrentFile;
  qint32 CurrentFileIndex = 0;
  qint32 LastFileIndex = 0;
  QString PreviousOutputFile;
  QString BatchFolder;
  QString CurrentBatchId;
  QString IndexLogPath;
  qint32 ScanPageCounter = 0;
  QDateTime BatchStartTime;
  // The batch's second came from its own clock, not from the log folder's
  // register (StartBatchAt): a station started in the same second may have
  // it too, so its batch ID marks nothing as this batch's alone.
  bool BatchSecondUnclaimed = false;
  // A wait of this batch for the log folder's lock ran out: its later
  // writes there try once (engine/batch/log_folder_lock.h).
  bool LogFolderWaitRanOut = false;
  QString LoginUserId;
  QString LoginPassword;
  // Counts the batches RunJob started, so a command that yielded can tell
  // whether the batch it began on is still the one in progress.
  quint64 BatchNumber = 0;
  // The batch ID of a release an earlier run left unfinished and this run
  // finished before its own batch; empty when there was none.
  QString FinishedEarlierBatch;

  std::optional<BatchFileList> BatchFiles;
  std::optional<IndexValueList> IndexValues;
  std::optional<std::vector<ExportDoc>> ExportDocs;
  std::optional<std::vector<ScannedBarcode>> ScannedBarcodes;
  // Set by WriteDBBatchStart, cleared when the row is completed or deleted.
  std::optional<TrackingRowKey> TrackingRow;
  // The user ID's lock while the batch works on its records; empty outside
  // an "Update" batch and where no folder can keep it.
  std::shared_ptr<UserRecordsHold> UserRecords;
  // The run's hold on the job's temporary folder, from the start of a batch
  // until it is idle again: one run of any program at a time works there.
  std::shared_ptr<platform::system::KernelLock> TempFolderRun;
  // The job's temporary folder as TempFolderIsSafe walked to it and judged
  // it, held open for the run: the run's hold is taken only while its path
  // still leads there.
  std::shared_ptr<common::UniqueFd> TempFolderChecked;
  // Its real path, each level judged: no account but this one and root may
  // put another folder at any level of it, so it leads to the folder
  // checked for the whole run. Empty with TempFolderChecked.
  QString TempFolderWalked;
  void LetGoOfTempFolder() {
    TempFolderRun.reset();
    TempFolderChecked.reset();
    TempFolderWalked.clear();
  }
  // The input, output and log folders as the run walked to them when it
  // started (a link on the way, in a folder others may change, read once),
  // held open until the batch is idle: the run works in each through its
  // descriptor, so nobody who points the link elsewhere later moves the
  // batch's reading or writing. `named` is the folder as the job names it.
  struct HeldFolder {
    QString named;
    std::shared_ptr<common::UniqueFd> fd;
  };
  std::vector<HeldFolder> JobFoldersHeld;
  // While they are held, the waits for a file's lock name it as the job does.
  std::shared_ptr<platform::system::LockWaitNamingScope> JobFoldersNamed;
  // The batch is idle: its temporary folder and the job's folders are let go.
  void LetGoOfRunFolders() {
    LetGoOfTempFolder();
    JobFoldersNamed.reset();
    JobFoldersHeld.clear();
  }
};

// What a running batch changes for itself only. A PDF job builds its batch as
// TIFF and converts at the end; the command line may name other folders and
// turn duplex scanning and the scanner's settings dialog on. Saving the job
// writes the job's own settings, never these.
struct BatchOverrides {
  std::optional<QString> OutputFileType;
  std::optional<bool> OutputIsPdf;
  std::optional<QString> InputFolder;
  std::optional<QString> OutputFolder;
  std::optional<bool> Duplex;
  std::optional<bool> ShowScanSettings;
};

// Variables of the main window that the engine reads and writes.
struct ViewerZoomState {
  qint32 fitMode = 0;  // 0 Full Page, 1 Page Width, 3 Actual Size
  qint32 percent = 0;  // 0: fit by mode
};

struct MainFormVariables {
  bool CancelRequested = false;
  // The batch Cancel button was pressed while the release held a document:
  // End Job runs once the release has let it go (`CancelForced`: without
  // asking).
  bool CancelWaiting = false;
  bool CancelForced = false;
  bool OcrDone = true;
  qint16 OcrWaitTicks = 0;
  // The OCR watchdog's tick (Timer1), milliseconds; tests shorten it.
  qint32 OcrWatchdogInterval = 15000;
  bool DisplayImages = false;
  std::vector<qint32> CarryForwardCounts;
  bool AutofillDone = false;
  ViewerZoomState ViewerZoom;
  // RunJob had to ask for the input or output folder: that choice serves
  // one batch and EndJob lets go of it.
  bool InputFolderBrowsed = false;
  bool OutputFolderBrowsed = false;
  // RunJob is on the stack (an End Job now ends the batch it runs).
  bool RunJobActive = false;
  // The operator answered Yes to "Clear Batch" for the batch in progress:
  // only then may its files be deleted. RunJob clears it for each batch.
  bool BatchEndConfirmed = false;
  // The field in the index panel's top row: the scroll value times
  // DisplayFields.
  qint16 FirstShownField = 0;
  // Where the list type-ahead of the field boxes has got to in the text;
  // a rebuilt panel starts it afresh.
  qint16 TypeAheadCaret = 0;
  // The first reading of the current page (barcodes, OCR, a zone) that
  // failed, naming the page and why: a batch released unseen stops on it.
  QString ReadingFailure;
  // Save Index refused a file (a box red, or a required one empty).
  bool ValidationFailed = false;
  // Save Index, Save All, Mark or Duplicate is on the stack: a press that
  // arrives while one of them yields is ignored.
  bool IndexCommandRunning = false;
  // The box that last got the focus: the viewer's "OCR to Field" and "Set
  // Field Coordinates" act on its field.
  qint16 FocusedFieldIndex = 0;
};

}  // namespace quillmark

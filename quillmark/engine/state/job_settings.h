#pragma once
// The settings of the job that Quillmark runs: everything its job file holds.
// Member names are the settings' own names; defaults are the New Job values
// that ResetJobConfig assigns (folders depend on the program folder and are
// set there).

#include <QString>
#include <QStringList>

namespace quillmark {

struct JobSettings {
  // Imprint (endorsement stamped on output pages).
  bool ImprintEnabled = false;
  QString ImprintText;
  bool ImprintFileName = false;
  bool ImprintPageNumbers = false;
  bool ImprintFromBottomRight = false;
  qint32 ImprintX = 0;
  qint32 ImprintY = 0;
  qint16 ImprintFontSize = 0;
  qint16 ImprintPageNumberLength = 0;
  QString ImprintSeparator = QStringLiteral(" - ");
  qint16 ImprintField = -1;
  bool ImprintDate = false;

  // Barcodes.
  bool BarcodeEnabled = false;
  qint32 BarcodeTypeMask = 0;
  QString BarcodeTypeSelection;
  bool DeleteBarcodePage = false;
  bool ReservedFlag23 = false;
  bool ReservedFlag24 = false;
  bool BarcodeWhileScanning = false;
  qint16 BarcodePagesToProcess = 0;  // 0 every page, 1 first page only, 2 pages with >1 barcode

  // Batch and files.
  QString InputFolder;
  QString OutputFolder;
  QString TempFolder;
  QString LogFolder;
  QString PreProcessCommand;
  QString PostProcessCommand;
  bool KeepOriginals = false;
  bool ProcessSubfolders = false;
  bool OutputIsPdf = false;
  bool PreIndexBatch = false;
  bool ScanBeforeProcessing = true;
  bool OutputMultiPage = true;
  bool ResaveConfigAfterBatch = false;
  bool Deskew = false;
  bool Despeckle = false;
  qint32 BlankPageMaxBytes = 0;
  qint16 MaxPagesPerOutputFile = 0;
  qint16 MaxFilesPerJob = 0;
  qint16 RotateEvenPages = 0;
  qint16 RotateOddPages = 0;
  bool SplitMultiPageInput = true;
  QString FileTypesToProcess = QStringLiteral("TIF,PDF,JPG,DOC,XLS,PPT,VSD,DWG,GIF,BMP");
  QString OutputFileType = QStringLiteral("TIF");

  // OCR: the zone being read (working copies of a field's zone) and the stage.
  bool OcrEnabled = false;
  bool FullPageOcr = false;
  QString OcrZoneTemplate;
  QString OcrZoneDictionary;
  qint32 OcrZoneX = 0;
  qint32 OcrZoneY = 0;
  qint32 OcrZoneWidth = 0;
  qint32 OcrZoneHeight = 0;
  bool ReservedFlag57 = false;
  bool ReservedFlag58 = false;
  bool OcrZoneFromBottomRight = false;
  bool OcrStripSpaces = false;
  QString OcrTrainingFile;

  // Logging.
  bool LoggingEnabled = true;
  QString ReservedText62;
  bool ReservedFlag63 = false;
  bool ReservedFlag64 = false;
  bool IndexLogFullPath = false;
  bool ReservedFlag66 = false;
  qint16 IndexLogIdField = 0;
  qint16 IndexLogInterval = 0;  // 0 None, 1 Year, 2 Month, 3 Day, 4 Hour, 5 Time
  qint16 BatchLogIdField = 0;
  qint16 BatchLogInterval = 0;
  QString BatchLogSource;
  QString IndexLogSource;
  bool LogQuotes = true;
  bool LogReverseFieldOrder = false;

  // Index entry.
  qint16 AuditField = -1;  // MaxFieldIndex + 1 is the pseudo-field "Batch"
  qint16 DefaultField = 0;
  qint16 AutonumberIncrement = 0;  // 0 every page, 1 blank pages, 2 barcodes, 3 end of batch, 4 every max pages
  QString FilenameSeparator = QStringLiteral(" - ");
  qint16 DisplayFields = 5;
  QString AutofillSource;
  QString AutofillTable;
  QString AutofillKeyColumn;
  qint16 AutofillKeyField = -1;
  QString AutofillKeyColumn2;
  qint16 AutofillKeyField2 = -1;
  bool ForceValuesInList = false;
  bool SkipBlankAutonumber = true;
  bool AppendOcrToField = false;
  bool StripCharsBefore = false;
  bool StripCharsAfter = false;
  bool IgnoreCommasInList = true;
  bool DisableZoomLocking = false;
  bool DisplayWhileProcessing = false;

  // Database.
  QString DbMode = QStringLiteral("Disabled");  // Disabled, Insert, Update, Retrieve, Match
  QString DbSource;
  QString DbTable;
  QString DbImageColumn;
  QString DbRevisionColumn;
  qint16 DbRevisionLevel = -1;
  bool DbRenameFiles = false;
  QString DbBatchIdColumn;
  QString DbBatchLogTable;
  QString DbFullTextColumn;
  QString DbPageCountColumn;
  QString SqlDateChar = QStringLiteral("#");
  bool SkipDbInsertOnAppend = false;
  bool RequireLogon = false;
  QStringList LoginUserList{QString()};

  // Settings the main window shows as menu checks and a combo box; the window
  // only displays them.
  bool mDuplex = false;            // "Scan in Duplex Mode"
  bool mSettings = true;           // "Display &TWAIN Settings"
  bool mScanMore = true;           // "Display Scan &More Prompt"
  bool mShowPrintSettings = true;  // "Show Print Settings"
  bool mShowEMailSettings = true;  // "Show E-Mail Settings"
  bool mEnableFieldZoom = false;   // "&Enable Field Zooming"
  QString cboAndOr = QStringLiteral("AND");
};

// Settings of the whole installation, read from Quillmark.ini at start-up and
// never saved with a job.
struct ProgramSettings {
  QString ConfigsFolder;
  QString AbortedBatchFolder = QStringLiteral("DELETE");
  QString PageBreakText = QStringLiteral("|--PAGE BREAK--|");
  qint16 TrimType = 28;
  QString OcrFileType = QStringLiteral("TEXT");  // TEXT, HTML or WORD
  bool OutputOcrText = true;
  QString BlankValueText = QStringLiteral("MISSING");
  QString AdminPassword;  // the password or a crypt(3) hash of it
  QString InvalidFileChar;
  bool NumberFirstFile = true;
  float MaxOcrErrPercent = 0;
  qint16 ScanMode = 1;  // 2 for "MEMORY"
  bool EnableOcrPrompt = true;
  bool EnableFileSending = true;
};

}  // namespace quillmark

#pragma once
// Scanning pages into the batch, and the Scan menu's commands, through the
// run's scanner (Services::scanner). Selecting the device is the window's:
// it shows the scanner layer's dialog and hands the choice to the scanner.

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Scans pages into BatchFolder (the input folder when none is set), one
// TIFF per page named from GetFilename(), never over an existing file; the
// numbering goes on through the passes that "Scan more pages?" adds. With
// BarcodeWhileScanning and BarcodeEnabled the barcodes of every page go
// into ScannedBarcodes. Failures end a pass with the pages written so far.
// The input folder is walked to and held for the scan (JobFolderHold): one
// the walk refuses is named to the operator, and nothing is scanned.
void ScanBatch(QuillmarkState& qm);

// Page-start: the name of the coming page, the first free one from
// ScanPageCounter on; the counter then points past it. The page is written
// where this gives, through the input folder when it is held
// (QuillmarkState::Held); the status panel shows the job's name for it.
common::HeldFile NextScanPageName(QuillmarkState& qm);
// Page-done: keeps the barcodes of the page just written, under the job's
// name for it.
void KeepScannedBarcodes(QuillmarkState& qm, const common::HeldFile& page);

// Scans one page over CurrentFile: the new page replaces the file only once
// it was scanned whole. Multi-page files are refused ("Feature Not
// Available"); failures are shown ("Error during rescan").
void RescanPage(QuillmarkState& qm);

// Scan to Input Folder: a batch scan into the input folder, no batch started.
void ScanToInputFolder(QuillmarkState& qm);

// The check marks of the Scan menu; Display TWAIN Settings goes to the
// scanner at once.
void ToggleScanSettings(QuillmarkState& qm);
void ToggleScanMore(QuillmarkState& qm);
void ToggleDuplex(QuillmarkState& qm);

// Add Pages to Batch (a hidden item) only says it is not there yet.
void AddPagesToBatch(QuillmarkState& qm);

}  // namespace quillmark

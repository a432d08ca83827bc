#pragma once
// The auto-indexer: index values from the pages themselves (file names,
// barcodes and the documents they start, recognised zones, OMR boxes,
// auto-fill, autonumbers, carry-forward and Fixed fields).

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Fills IndexValues for every file of BatchFiles, in list order. Returns 0
// when finished or cancelled (a cancel, or a batch ended during one of its
// yields, stops it before it touches a list again), 1 after an error that
// was shown ("Process Folder"); values already written stay.
qint16 ProcessFolder(QuillmarkState& qm, const QString& batchFolder);

// Auto-indexes one page (1-based page of image, as the viewer shows it)
// into the field boxes, which then show it; IndexValues is not changed. The
// page is straightened in its file first: a viewer that shows it loads it
// again.
void ProcessPage(QuillmarkState& qm, const common::HeldFile& image, int page = 1);

// Whether the job deskews, despeckles or turns the page at that 0-based
// position (DeskewAndRotate then writes it).
bool StraightensPage(const JobSettings& job, qint32 position);

// Deskews, despeckles and turns page `page` (1-based) of the file by the job
// settings, the front or back turn chosen by the 0-based position, and saves
// it back keeping the file's other pages. Failures leave the file as it was.
void DeskewAndRotate(QuillmarkState& qm, const common::HeldFile& file, qint32 position, int page = 1);

}  // namespace quillmark

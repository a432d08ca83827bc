#pragma once
// The evidence of what a placing step did, and only that: the mark each
// step puts on the pages it places (a private TIFF tag, a PDF page key),
// found again in the document, in the PDF another station converted it
// into, or in a TIFF such a conversion keeps aside. Writes the marks on
// batch files in the job's own temporary folder; reads documents and asides
// in the output folder without trusting another account's file there. Only
// the step that made a mark, or a run finishing its release, acts on it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/release/placement.h"

namespace quillmark {

class BatchOutputs;
class ReleaseJournal;

// The marks MarkBatchFiles put on batch files before anything was placed,
// by index, each taken once by the step that places its file.
struct PlacementEvidence {
  QHash<qint32, QString> premarks;
};

// A new mark for the step of batch file i: the batch, the file, and a
// number no other step has.
QString NewMark(const QuillmarkState& qm, qint32 i);

// Marks the pages of the batch files given, those no step placed yet, with
// the marks their steps will carry, all in one go before the first is
// placed: two flushes in all rather than two for each file as it is placed.
// A file not marked so is marked when it is placed.
void MarkBatchFiles(QuillmarkState& qm, BatchOutputs& outputs, const std::vector<qint32>& files);

// Puts the step's mark on every page of the batch file before it goes
// anywhere; a file of a kind that holds no mark is left as it is.
void MarkSource(const Placement& p, const QString& source);

// Whether the placing step of `source` went through, judged only by what
// that step alone leaves behind (see placement_evidence.cpp). Throws when
// the files cannot be read.
bool PlacedByThisStep(const QuillmarkState& qm, const Placement& p, const QString& source);

// A move a kill cut short: when it went through, the batch file left behind
// is removed, once the document that holds its pages is on disk.
bool MoveWentThrough(const QuillmarkState& qm, const Placement& p, const QString& source);

// The steps of this batch that placed marked pages, by the TIFF document
// they placed them in (named in its TIFF form), as its journal recorded them
// done, in batch order; each with the index of its batch file. Read in one
// pass, for a step that asks it of each document in turn.
QHash<QString, std::vector<Placement>> PlacementsByDocument(const QuillmarkState& qm, const ReleaseJournal& journal);

// The marks the placings put on their pages.
QStringList MarksOf(const std::vector<Placement>& placements);
// Every mark is on a page of the PDF; false for no marks.
bool MarksAllIn(const QString& pdf, const QStringList& marks);

}  // namespace quillmark

#pragma once
// How one batch file goes into its document, decided before anything moves:
// the file it goes to, whether it is moved, converted or appended, and the
// mark its step puts on its pages; recorded with its step in the release's
// journal, so a run that finishes the release knows what the step meant to
// do. Owns no state of the release's: a Placement is made per step.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class BatchOutputs;

// The file type the release compares extensions against.
inline const QString kPdfType = QStringLiteral("PDF");

struct Placement {
  enum class Action { Move, ConvertToJpeg, Append };
  QString target;
  Action action = Action::Move;
  bool perFile = false;  // the separate-file and numbered routes: one output file per batch file
  qint16 sourcePages = 1;
  qint32 documentTotal = 0;
  bool appended = true;
  // Numbered files of this document the page limit moved past.
  QStringList passed;
  // The step's own mark, put on every page it places (a private tag on a
  // TIFF page, a page-dictionary key in a PDF), by which a step cut short
  // knows its pages among any other station's, however alike.
  QString mark;
  // The mark was put on the batch file's pages before the release placed
  // anything (not kept in the journal: a resumed step marks again).
  bool premarked = false;
  // The batch file placed (not kept in the journal).
  qint32 index = 0;
};

// The placement as its step's start records it, and back.
QJsonObject ToJson(const Placement& p);
Placement FromJson(const QJsonObject& o);

// Where batch file i (at `source`) goes, as the output folder is and as the
// pages this station placed and holds will make it. Throws common::QmError
// for a file whose output path cannot be made, or a document's name that
// holds no document (a link, a pipe, a folder).
Placement Place(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& source);

// The first file Place tries for batch file i: its output path, the first
// numbered file under a page limit, the PDF of its name for a PDF. Empty
// where the output path is.
QString FirstTarget(QuillmarkState& qm, const BatchOutputs& outputs, qint32 i, const QString& source);

// The file an append writes: image pages always go into the TIFF.
QString AppendTarget(const QString& target, const QString& source);

// A PDF batch file put into a PDF document: written into it with the
// station's other PDF files of the document as it is let go.
bool JoinedLater(const Placement& p, const QString& source);

// A page whose link waits for the station's last page of the document (an
// append, or a PDF file joined later): it shows in no document before the
// journal is flushed as it is linked in, so its step's start need not be
// on disk before.
bool LinksHeld(const Placement& p, const QString& source);

// A new multi-page TIFF document of page files, which later pages of this
// station may follow: made beside its name (HeldDocument::newDocuments).
bool MadeBeside(const Placement& p, const QString& source);

}  // namespace quillmark

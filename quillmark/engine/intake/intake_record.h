#pragma once
// What intake took from the input folder, kept in the user's own folder for
// the job's temporary folder (JobStateFolder, never a folder other accounts
// may write), whichever job file runs there next, until
// the batch's release begins. A batch that never reached release (a kill during
// intake, OCR or indexing) is put back from it: each input file returns to
// the input folder under the name it had, and the whole batch is taken again
// in its order, so no document is ever released from part of a batch.
//
// One line per input file, flushed to disk before the file is taken: its
// name, its text side file and how it was taken ("move": the file itself is
// in the temporary folder; "aside": intake made page files from it and the
// file waits in the record's own folder; "copy": the input folder kept it).
// The first line names the input folder as the job spells it and, beside
// that, which folder it was (common::FolderIdentity): the batch goes back
// only into that very folder. A record an earlier version wrote, without
// it, is acted on by the name.

#include <QString>
#include <vector>

#include "common/file_identity.h"

struct stat;

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

enum class Taking { Move, Aside, Copy };

// The record's folder: in the user's own folder for the temporary folder of
// qm.
QString IntakeRecordFolder(const QuillmarkState& qm);
// Where the "aside" input files wait.
QString IntakeAsideFolder(const QuillmarkState& qm);

// Starts the record of a new batch taken from inputFolder into the job's
// temporary folder (an old record goes; input files it set aside are kept
// first, as KeepSetAsideInputs keeps them). Throws common::QmError, also
// when such a file could not be kept.
void BeginIntakeRecord(QuillmarkState& qm, const QString& inputFolder);
// Records that the input file `name` (and its side file, may be empty) is
// about to be taken; on disk before it returns. `read`, `sideRead`: their
// status as intake found them, whose identities the record keeps. Throws
// common::QmError.
void RecordTaking(const QuillmarkState& qm, const QString& name, const QString& sideName, Taking how,
                  const struct stat* read = nullptr, const struct stat* sideRead = nullptr);
// The input files (and side files) the record holds, by the identities it
// kept: its own put-back takes care of them, so the input folder's
// put-back by name leaves them alone. Empty without a record.
std::vector<common::FileId> IntakeHeldFiles(const QuillmarkState& qm);
// Moves an input file (and its side file, when `side` is given) into the
// aside folder. Without a record they are removed instead, each only while
// its name still holds the file intake read (`read`, `sideRead`: their
// status then). Throws.
void MoveAside(const QuillmarkState& qm, const common::HeldFile& source, const struct stat& read,
               const common::HeldFile& side = {}, const struct stat* sideRead = nullptr);

// The batch's release began, or the batch ended: the record and the input
// files set aside go.
void DropIntakeRecord(const QuillmarkState& qm);

// The input files set aside for a batch that will not be taken again are
// the user's originals: they go where an aborted batch's files go
// (KeepBatchFiles: the operator is told, and each is named in the run's
// losses). True when none is left aside.
bool KeepSetAsideInputs(QuillmarkState& qm);

// The batch ended before release and its pages have left the temporary
// folder: the PDF input files intake turned into page images (their text,
// metadata and outline are in no page) are kept as they came, in
// AbortedBatchDestination beside the pages ("DELETE": the input folder's
// Kept/<batch>), each named in a box and in the run's losses, saying
// whether its pages are there as images too. `pagesThere`: the pages were
// kept there, not deleted. True when no PDF is left aside (the record may
// go).
bool KeepInputsOfEndedBatch(QuillmarkState& qm, bool pagesThere);

// Intake stopped before it took the whole batch (a full disk, a failure, a
// cancel): what it took goes back into the input folder under the names the
// record gives, as PutBackUnreleasedBatch puts it back, what it made goes, and the record is dropped, without a
// question, so nothing of part of a batch is released. Each file that could
// not go back is named in the run's losses. False then.
bool PutBackStoppedIntake(QuillmarkState& qm);

// A batch that never reached release is in the temporary folder: puts every
// file the record names back into the input folder, by the names recorded
// (a name taken there again goes to Kept/<batch>, named): the user's own
// file there, or the very file intake took by the identity the record
// holds, whoever owns it; anything else under such a name is named and
// stays. Drops what intake and indexing made, and empties the temporary
// folder of all but what stayed, for the batch to be taken again. In the
// window the operator is asked first.
// Only into the very input folder the record names: where the input
// folder's name now leads elsewhere (or nowhere), nothing is put there;
// the record and the batch's files are left aside in the user's own state
// folder for the job, named at this and every later start (the folder
// recorded, where the name leads now, how to go on), and put back by the
// first start that finds the name leading to that folder again; the job
// runs on meanwhile. False when the files could not all go back (the batch
// stays where it is and the run says why).
bool PutBackUnreleasedBatch(QuillmarkState& qm);

}  // namespace quillmark

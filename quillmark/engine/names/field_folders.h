#pragma once

#include <QString>

#include "common/unique_fd.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Makes `folder`, a folder at or below `output` (the output folder), for
// documents of the operator's. The output folder is followed as configured
// and made when missing; every level below it is made by this account when
// missing and never entered through a link. A level that is a link, or that
// belongs to another account and that this account may write only because
// every account may (its "others" bits: any account could remove or swap
// the documents put there), is refused: throws common::QmError (75, the
// folder, why, naming its owner and mode). A level shared with this account
// through its group is used. A folder that is not below `output` is made as
// it is named.
void MakeOutputSubfolders(const common::HeldFile& output, const common::HeldFile& folder);

// The output folder as the first of a run of calls reached it (made when
// missing, its way judged by the one walk), open for the calls after it:
// a release puts many pages below one output folder, and a walk to it for
// each page judged nothing more, since the levels below are made and judged
// through the folder opened. Reached anew for another output folder, and
// again after a call that did not reach it.
struct ReachedOutputFolder {
  QString root;
  common::UniqueFd fd;
};

// The same, the output folder reached once for all calls that share
// `reached`.
void MakeOutputSubfolders(const common::HeldFile& output, const common::HeldFile& folder, ReachedOutputFolder& reached);

// The same for `folder`, as the job names it, at or below the run's output
// folder: made in the output folder the run holds; a refusal names the
// folder as the job does.
void MakeOutputSubfolders(const QuillmarkState& qm, const QString& folder);
void MakeOutputSubfolders(const QuillmarkState& qm, const QString& folder, ReachedOutputFolder& reached);

// Creates the output sub-folders named by the folder fields' values on the
// current file, one level per field (MakeOutputSubfolders), and returns them
// relative to the output folder ("/ACME/2005"; empty without folder fields).
// Throws QmError when a value cannot be made into a folder name inside the
// output folder, or when a level is refused; a level that cannot be made is
// left for the move into it to report.
QString CreateFieldFolders(QuillmarkState& qm);

}  // namespace quillmark

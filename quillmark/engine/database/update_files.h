#pragma once
// The file side of saving a record in "Update" mode, in the parts each owns,
// and the one table of which save leaves which evidence and who may act on
// it. No page is lost whatever fails or stops the program: the new file is
// built under a hidden temporary beside the target, put in place in one
// rename (over a file that is there, by an exchange that leaves the very
// file found under the aside's name) before the record is stored, and the
// record's old file removed only after the record names the new one.
//
//   update_targets.h        where the record's file goes, the stored path,
//                           the job folders, the sweep of stale temporaries
//   record_file_move.h      one move: Prepare, Place, Finish or Undo
//   save_marks.h            the mark in every page a save adds
//   untaken_saves.h         marks judged against the station's own table
//   kept_and_placed_files.h Replace's aside; files placed, kept and read,
//                           judged by their identity
//   save_notes.h            the note beside the record's own file
//   own_save_record.h       the station's own record of a save's steps
//   stopped_save_repair.h   a stopped save finished or undone from it
//   save_side_text.h        where a document's text file is
//   save_job.h              the job a mark or note names
//   save_paths.h            the paths a save acts on
//
// The evidence each kind of save leaves, and who may act on it:
//
//   save            pages it adds           Replace's old document   record's old file
//   --------------  ----------------------  -----------------------  -----------------------
//   Append          marked (TIFF pages for  -                        identity in own record
//                   any image, a PDF's)                              and in this account's note
//   Move, TIFF/PDF  marked                  -                        the same
//   Move, other     the placed file's       -                        the same
//                   identity, own record
//   Replace         the placed file's       aside ".~NAME.kept.      the same
//                   identity, own record    TOKEN.ext", its
//                                           identity in own record
//                                           and in this account's
//                                           note
//   any, its text   the text file placed    the old text's aside     -
//                   whole (identity in own  (identity in own record
//                   record and note)        and note)
//   older version   unmarked                aside, no identity       no identity: judged by
//                                                                    the record's change time
//
// A replaced document's aside goes back on every path that does not end
// with this save's own row, whoever owns the document; it is removed only
// once the stored row names the very file the save placed. A text is never
// taken out of a file by its content: it is put back or removed by the
// identities journaled, or left and named.
//
//   evidence                 written where              may lead to
//   -----------------------  -------------------------  ------------------------------------------
//   own save record          user's state folder, 0700  everything: finish (old file, text, note,
//                                                       aside go), store, or undo (aside put back,
//                                                       placed file or marked pages removed)
//   this account's own note  beside the record's file   the same for the documents it names, the
//                                                       old file only by the identity it holds
//   another account's note   beside the record's file   untaken marked pages of the reader's job,
//                                                       from among other pages, nothing else
//   a mark                   in the document's pages    untaken marked pages of the reader's job;
//                                                       a whole document or an aside only when the
//                                                       station holds the document to save into it
//   an aside, a temporary    beside the target          nothing by itself: removed or put back only
//                                                       by the own record's or note's identities
//                                                       (an aside without them: of the document's
//                                                       own account, from an older version)
//
// A mark or note line names its job (save_job.h) and is judged only by a
// station of that job, against its own table; a name that means another
// database on another machine or account is another job.
//
// Paths: what a save opens, makes, renames, removes or lists it reaches as
// the batch holds its folders (common::HeldFile; a repair, as the folders
// its record names are held); what it records, notes, stores or says is the
// job's spelling (plain QString), the files left spelt back so through
// QuillmarkState::AsNamed or SaveFoldersHeld::AsNamed.
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/own_save_record.h"
#include "quillmark/engine/database/record_file_move.h"
#include "quillmark/engine/database/save_job.h"
#include "quillmark/engine/database/save_marks.h"
#include "quillmark/engine/database/save_notes.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/database/save_side_text.h"
#include "quillmark/engine/database/stopped_save_repair.h"
#include "quillmark/engine/database/untaken_saves.h"
#include "quillmark/engine/database/update_targets.h"

#pragma once
// The text output of a document: each page's words in its own section of
// the document's text file beside it in the output folder (other stations
// write the same file, under its lock), written once by a step of its own
// whatever stops it, a section left empty where the words cannot go in (or,
// where the name may not be written in place, the words kept aside), and
// the batch files' text side files removed from the job's own temporary
// folder once their words are in. Owns what the text output of this
// release still owes and which texts failed.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "common/file_identity.h"
#include "common/qm_error.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class BatchOutputs;
class ReleaseJournal;

struct TextOutputs {
  // Text outputs, by path, whose sections of pages whose text failed are
  // not written yet (the batch files, by journal key): they go in empty
  // ahead of the next page's section, so every later page keeps its place.
  std::map<QString, QStringList> missingSections;
  // Batch files whose text could not go into the text output: their text
  // side files stay with the batch's unreleased files.
  QSet<qint32> textsFailed;
  // The text files of the batch's folder, by their names in capitals, as
  // listed once a release.
  struct SideTexts {
    QString folder;
    QHash<QString, QString> byName;
  };
  std::optional<SideTexts> sideTexts;
  // Text outputs, by path, whose name another account took: the file
  // name in the aborted-batch folder their pages' texts are kept under.
  std::map<QString, QString> keptTexts;
  // Of those, the sections the kept file holds so far: the next page's
  // section there.
  std::map<QString, qint32> keptSections;
  // Text outputs, by path, as this run's text step last left each: a file
  // still so is the one this run wrote, which the pages that follow add to
  // whatever mode the umask gave it.
  std::map<QString, common::FileIdentity> written;
};

// The page's text goes into its section of the document's text output;
// true once it is there, or when there is none to write (see
// text_output.cpp). `target`: the file the page went into; `perFile`: one
// of its own.
bool WriteTextOutput(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& target, bool perFile);

// Whether the release may write the text output at `path` (found in any
// letter case) in place, as it adds a page's text: the old text and the new
// go whole under a hidden name, which is renamed over the name. Nothing
// when the name is free or holds a regular file of one link that no mode
// bit lets every account write and that, when it is another account's, the
// user may write and replace. Else the refusal, naming the file, its owner
// and kind: a link, pipe or folder, a second link, a file every account may
// write, another account's file the user may not write (or not replace, in
// a sticky folder). Such a file is neither written nor read for its
// document, its full-text column included. Other failures throw
// common::QmError.
std::optional<common::QmError> RefusedTextName(const common::HeldFile& path);

// A document's text as its PDF pages and its row's full text take it.
// `bytes` when there is one to read; `refused` (naming the file) when the
// file at the text's name may not be read for the document; `path` the
// file read or refused; `keptIn`, when the text read is the one the text
// step kept where the batch's unreleased files go (its name was refused),
// that file, whose sections are the kept pages' (RecordedSection).
struct DocumentTextRead {
  common::HeldFile path;
  std::optional<QByteArray> bytes;
  std::optional<common::QmError> refused;
  QString keptIn;
};
// The text of the document at `document` (the path the run reaches it by,
// any extension): the very file this release's text step last wrote at the
// document's text name, whatever its mode, known by the identity the
// journal recorded when it was renamed into place, and read through the
// descriptor that showed it. Where the text step's latest page of the
// document was refused the name and kept its text where the batch's
// unreleased files go, that kept file, known the same way: the operator's
// own text, never what holds the name. Where the release wrote neither, or
// what is there now is not what it wrote, the text name is judged as the
// text output judges it (RefusedTextName), the spelling the text output
// writes (".txt") taken before any other letter case. Failures come back
// as refusals.
DocumentTextRead ReadDocumentText(const QuillmarkState& qm, const ReleaseJournal* journal,
                                  const common::HeldFile& document);

// The section of its text output (counted from 0) that the release wrote
// batch file i's text into, as its journal recorded it; nothing when its
// text is not in one. With `keptIn` (DocumentTextRead::keptIn), the
// section of that kept file the page's text went into instead.
std::optional<qint32> RecordedSection(const ReleaseJournal& journal, qint32 i, const QString& keptIn = {});

// The text side file of a batch file, when it has one of its own; empty
// otherwise.
QString SideTextOf(BatchOutputs& outputs, const QString& source);

// A batch file's text side file goes once the file is in its document and
// its words are in the text output, or go into none. One whose words could
// not go in stays.
void RemoveSideText(BatchOutputs& outputs, qint32 i, const QString& source);

// A page dropped whole takes its text side file with it.
void RemoveWithItsText(BatchOutputs& outputs, const QString& source);

}  // namespace quillmark

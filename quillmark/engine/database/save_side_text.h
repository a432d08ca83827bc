#pragma once
// The text side files of a save: where a document's text file is, and the
// record's own text, which a save adds to its document's text file through
// the same move as the document's pages (record_file_move.h): the new text
// written whole beside, renamed in, the old kept aside by identity. Evidence:
// none of its own; a save's text is taken back only by the identities its
// own record or this account's note journaled (TakeBackText), never by its
// content.
#include <QByteArray>
#include <QString>

#include "common/held_path.h"

namespace quillmark {

// The text side file beside a file; empty when there is none.
common::HeldFile ExistingSideFile(const common::HeldFile& path);

// The entry under the side file's name beside a file, whatever it is (a
// link or a pipe too, which the one way in then names rather than follows
// or waits on); empty when there is none or a folder.
common::HeldFile SideEntryOf(const common::HeldFile& path);

// The name a document's text side file has or gets.
common::HeldFile SideTargetOf(const common::HeldFile& document);

}  // namespace quillmark

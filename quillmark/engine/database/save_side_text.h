#pragma once
// The text side files of a save: the record's own text, which a save
// appends to its document's text file, and the last copy of it taken out
// again when the save is undone. Evidence: none of its own; the text a save
// appended is told by the save's own record ("text=") or the record's text
// file as it is, and taken out only together with the pages that carry the
// save's mark.
#include <QByteArray>
#include <QString>

namespace quillmark {

// The text `chunk` taken out of the side file once, its last copy: the text a
// save appended there. A side file left empty goes when `dropEmpty`, only
// while it is still the file read.
void RemoveSavedText(const QString& side, const QByteArray& chunk, bool dropEmpty);

// The text side file beside a file; empty when there is none.
QString ExistingSideFile(const QString& path);

// The entry under the side file's name beside a file, whatever it is (a
// link or a pipe too, which the one way in then names rather than follows
// or waits on); empty when there is none or a folder.
QString SideEntryOf(const QString& path);

// The text of a record's side file, which a save appends to the document's.
QByteArray SavedTextOf(const QString& file);

// The name a document's text side file has or gets.
QString SideTargetOf(const QString& document);

}  // namespace quillmark

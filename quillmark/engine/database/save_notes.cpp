#include "quillmark/engine/database/save_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <optional>

#include "common/file_move.h"
#include "common/file_trust.h"
#include "common/folder_trust.h"
#include "common/held_path.h"
#include "common/hidden_names.h"
#include "common/text_file.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/own_save_record.h"
#include "quillmark/engine/database/record_file_move.h"
#include "quillmark/engine/database/save_job.h"
#include "quillmark/engine/database/save_marks.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/database/save_side_text.h"

namespace quillmark {
namespace {

// This account's note beside a record's file.
common::HeldFile NoteOf(const common::HeldFile& file) {
  const QFileInfo info(file.ToOpen());
  return common::HeldFile(info.absolutePath() + u'/' +
                          common::HiddenName(QStringLiteral(".~"), info.fileName(),
                                             u'.' + QString::number(::geteuid()) + QStringLiteral(".qmsaves")));
}

// Every note beside a record's file, any account's (".~NAME.UID.qmsaves",
// and ".~NAME.qmsaves" as the older form named it).
HeldFiles NotesOf(const common::HeldFile& file) {
  const QFileInfo info(file.ToOpen());
  static const QRegularExpression note(QStringLiteral("^\\.~(.+?)(\\.[0-9]+)?\\.qmsaves$"));
  HeldFiles notes;
  for (const QString& name :
       QDir(info.absolutePath()).entryList({QStringLiteral(".~*.qmsaves")}, QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = note.match(name);
    // The older form has no account number: a name ending in digits is
    // whole there.
    const QString whole = name.mid(2, name.size() - 2 - QStringLiteral(".qmsaves").size());
    if (match.hasMatch() && (common::IsHiddenPartOf(match.captured(1), info.fileName()) ||
                             common::IsHiddenPartOf(whole, info.fileName())))
      notes << common::HeldFile(common::JoinPath(info.absolutePath(), name));
  }
  return notes;
}

// A note's lines, read only as a regular file of a shared folder: "JOB
// DOCUMENT" for each document a save of the record marked pages in (the
// older form's lines are a document alone), with, since saves judge the
// record's file by its identity, a tab and the identities the save read of
// the record's file and of its text side file ("JOB DOCUMENT\tFILE\tTEXT",
// TEXT empty when it had none). Nothing when it cannot be read: a link,
// empty, cut short (no line end at its end) or holding a line of neither
// form. `own` says whether it is a file this account made for itself
// (common/file_trust.h): only such a note's identities are taken.
struct NoteRead {
  QStringList lines;
  bool own = false;
};

std::optional<NoteRead> ReadNote(const common::HeldFile& heldNote) {
  const QString& note = heldNote.ToOpen();
  // A note holds a line or a few: anything larger is no note.
  constexpr qint64 kLargestNote = 1 << 20;
  QByteArray bytes;
  NoteRead read;
  try {
    const int fd = common::OpenInSharedFolder(note, O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Only a note no other account may write is this account's word.
    read.own = ::fstat(fd, &info) == 0 && common::IsOwnFile(info) &&
               common::OthersMayChangeFolder(fd, note, common::FolderUse::OwnEntries).Nobody();
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      return std::nullopt;
    }
    bytes = in.read(kLargestNote + 1);
    if (in.error() != QFileDevice::NoError || bytes.size() > kLargestNote) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (bytes.isEmpty() || !bytes.endsWith('\n')) return std::nullopt;
  static const QRegularExpression line(
      QStringLiteral("^([0-9a-f]{16} )?/[^\\t]+(\\t[0-9:]+\\t[0-9:]*(\\t[0-9A-Za-z]+(\\t[0-9:]*){3})?)?$"));
  read.lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
  for (const QString& text : read.lines)
    if (!line.match(text).hasMatch()) return std::nullopt;
  read.lines.removeDuplicates();
  return read;
}

// A note's line of `job`: the document, what the save read of the record's
// file and its text side file (nothing in a line of the older form), and
// the save's token with what it kept and placed (NotedSave; nothing in a
// line of the older forms).
struct NoteLine {
  QString document;
  std::optional<common::FileIdentity> file;
  std::optional<common::FileIdentity> side;
  QString token;
  NotedSave noted;
};

std::optional<NoteLine> NoteLineOf(const QString& line, const QStringList& jobs) {
  const QString job = line.section(u' ', 0, 0);
  if (job.size() != 16 || !jobs.contains(job)) return std::nullopt;
  const QStringList parts = line.mid(job.size() + 1).split(u'\t');
  NoteLine read{parts[0], {}, {}, {}, {}};
  if (parts.size() >= 3) {
    read.file = common::FileIdentity::FromText(parts[1]);
    read.side = common::FileIdentity::FromText(parts[2]);
  }
  if (parts.size() == 7) {
    read.token = parts[3];
    read.noted.keptDocument = parts[4];
    read.noted.textFound = parts[5];
    read.noted.textPlaced = parts[6];
  }
  return read;
}

// Whole identities in a field of a note: their parts with ':' alone between
// them, as a line of digits and ':' must hold them.
QString InNote(const QString& full) {
  return QString(full).replace(u'+', u':');
}

// A line that gives the whole identities of a save's line ("JOB DOCUMENT
// ...", which keeps the five fields that stations of earlier versions
// read): "DOCUMENT\t0\tPLACED\tTOKEN\tKEPT\tTEXTFOUND\tTEXTPLACED". Those
// stations take it for a line of the older form of no job, and pass it by.
QString ExtensionLine(const QString& document, const QString& token, const NotedSave& noted) {
  return document + QStringLiteral("\t0\t") + InNote(noted.documentPlaced) + u'\t' + token + u'\t' +
         InNote(noted.keptDocument) + u'\t' + InNote(noted.textFound) + u'\t' + InNote(noted.textPlaced);
}

// A second extension line, for what the first leaves out:
// "DOCUMENT\t0\t1\tTOKEN\tDOCUMENTTHERE\tTEXTTHERE\tREADEXTRA": the files
// the save found at the document's and its text's names, where it kept
// copies of them (the file system could not exchange), and the birth time,
// generation and modification time of the record's file and of its text as
// the save read them ("B:G:M:B:G:M", "0:0:0" for one not known), which a
// put-back removal of them keeps. Stations of earlier versions take it for
// an extension line that names no new document ("1" is no identity), whose
// files found are no others than the ones they hold, and whose last field
// is no identity: they pass it by, and drop it with the save's lines.
const QString kFoundLineKind = QStringLiteral("1");

QString ReadExtrasInNote(const std::optional<common::FileIdentity>& file,
                         const std::optional<common::FileIdentity>& side) {
  const auto extra = [](const std::optional<common::FileIdentity>& read) {
    return read && read->hasExtra() ? read->ExtraText() : QStringLiteral("0:0:0");
  };
  if (!(file && file->hasExtra()) && !(side && side->hasExtra())) return {};
  return extra(file) + u':' + extra(side);
}

QString FoundLine(const QString& document, const QString& token, const NotedSave& noted,
                  const std::optional<common::FileIdentity>& file, const std::optional<common::FileIdentity>& side) {
  return document + QStringLiteral("\t0\t") + kFoundLineKind + u'\t' + token + u'\t' + InNote(noted.documentThere) +
         u'\t' + InNote(noted.textThere) + u'\t' + ReadExtrasInNote(file, side);
}

// A read identity of five fields made whole with the extra parts a found
// line gives ("B:G:M", nothing where they are not known).
void WithExtra(std::optional<common::FileIdentity>& read, const QString& extra) {
  if (!read || extra == QStringLiteral("0:0:0")) return;
  if (const std::optional<common::FileIdentity> whole =
          common::FileIdentity::FromText(common::FileIdentity::JoinedText(read->ToText(), extra)))
    read = whole;
}

bool IsExtensionLine(const QString& line) {
  const QStringList parts = line.split(u'\t');
  return line.startsWith(u'/') && parts.size() == 7 && parts[1] == QStringLiteral("0");
}

// A field of a save's line made whole from its extension's, where the two
// name one file.
void MadeWhole(QString& field, const QString& extended) {
  const std::optional<common::FileIdentity> whole = common::FileIdentity::FromText(extended);
  if (whole && whole->ToText() == field) field = whole->ToFullText();
}

// A save's line with the whole identities its extension line gives.
void AddExtension(NoteLine& read, const QStringList& lines) {
  if (read.token.isEmpty()) return;
  for (const QString& line : lines) {
    if (!IsExtensionLine(line)) continue;
    const QStringList parts = line.split(u'\t');
    if (parts[0] != read.document || parts[3] != read.token) continue;
    if (parts[2] == kFoundLineKind) {
      const auto whole = [](const QString& field) {
        const std::optional<common::FileIdentity> identity = common::FileIdentity::FromText(field);
        return identity ? identity->ToFullText() : QString();
      };
      read.noted.documentThere = whole(parts[4]);
      read.noted.textThere = whole(parts[5]);
      if (const QStringList extras = parts[6].split(u':'); extras.size() == 6) {
        WithExtra(read.file, extras.mid(0, 3).join(u':'));
        WithExtra(read.side, extras.mid(3, 3).join(u':'));
      }
      continue;
    }
    if (const std::optional<common::FileIdentity> placed = common::FileIdentity::FromText(parts[2]))
      read.noted.documentPlaced = placed->ToFullText();
    MadeWhole(read.noted.keptDocument, parts[4]);
    MadeWhole(read.noted.textFound, parts[5]);
    MadeWhole(read.noted.textPlaced, parts[6]);
  }
}

// The documents of `jobs` among a note's lines.
QStringList DocumentsOf(const QStringList& lines, const QStringList& jobs) {
  QStringList documents;
  for (const QString& line : lines)
    if (const std::optional<NoteLine> read = NoteLineOf(line, jobs)) documents << read->document;
  return documents;
}

// A note's lines without those of `jobs` for `document`.
QStringList WithoutDocument(QStringList lines, const QStringList& jobs, const QString& document) {
  lines.removeIf([&](const QString& line) {
    if (IsExtensionLine(line)) return line.section(u'\t', 0, 0) == document;
    const std::optional<NoteLine> read = NoteLineOf(line, jobs);
    return read && read->document == document;
  });
  return lines;
}

// This account's note with `lines`, or none when there are none left:
// written whole under the one write-then-rename (common::FileReplacement),
// 0644 whatever the umask: every station that shares the folder must read
// it, and no other account may write it (ReadNote believes no other own
// note). The caller holds
// the record file's lock. Never fails: a note is a help to other stations,
// never a step of a save (the save's own record finishes it). A file under
// the note's name that is not this account's own is left alone.
void WriteOwnNote(const common::HeldFile& heldNote, const QStringList& lines) {
  const QString& note = heldNote.ToOpen();
  try {
    if (lines.isEmpty()) {
      common::RemoveFileInIf(common::GetFolderPart(note), common::GetFileNamePart(note), common::IsOwnFile);
      return;
    }
    if (const std::optional<struct stat> there = EntryStatusAt(heldNote); there && !common::IsOwnFile(*there)) return;
    common::FileReplacement replacement(note);
    replacement.device().write((lines.join(u'\n') + u'\n').toUtf8());
    replacement.SetMode(0644);
    replacement.Commit();
  } catch (const std::exception&) {
  }
}

// The old text a save whose row took it kept aside goes while the text
// file is still the very one the save placed (its old text is in it);
// otherwise it stays, named.
void DropKeptText(const NoteLine& taken, const common::HeldFile& document, HeldFiles& left) {
  if (taken.token.isEmpty() || taken.noted.textFound.isEmpty()) return;
  const common::HeldFile sideTarget = SideTargetOf(document);
  const common::HeldFile aside = SaveAsideName(sideTarget, taken.token);
  if (!common::EntryIdentityAt(aside.ToOpen())) return;
  if (!HoldsPlaced(sideTarget, taken.noted.textPlaced) ||
      RemoveJudged(aside, PlacedIdOf(taken.noted.textFound)) != 0)
    left << aside;
}

// Whether the old file a row's save took (`old`, as its image column names
// it) is the record's file `file`. Once that file is gone (a stop between
// the removal of the file and of its text), the column's name no longer
// leads to it, and names it relative to the job's folders.
bool NamesRecordFile(const QuillmarkState& qm, const common::HeldFile& reachedOld,
                     const common::HeldFile& reachedFile) {
  if (common::SameFile(reachedOld.ToOpen(), reachedFile.ToOpen())) return true;
  if (reachedOld.IsEmpty() || common::EntryIdentityAt(reachedFile.ToOpen())) return false;
  // Names are compared as the job spells them.
  const QString old = qm.AsNamed(reachedOld);
  const QString file = qm.AsNamed(reachedFile);
  QString relative = old;
  while (relative.startsWith(u'/')) relative.remove(0, 1);
  for (const QString& folder : {qm.InputFolder(), qm.OutputFolder()})
    if (!folder.isEmpty() && QDir::cleanPath(common::JoinPath(folder, relative)) == QDir::cleanPath(file)) return true;
  return QDir::cleanPath(old) == QDir::cleanPath(file);
}

// A copy a save kept under `aside` of the file it found at `target`, which
// is still there (never replaced): the copy goes, while it is the copy.
void RemoveUnusedCopy(const common::HeldFile& target, const common::HeldFile& aside, const QString& copy,
                      const QString& found) {
  if (copy.isEmpty() || found.isEmpty() || PlacedIdOf(copy) == PlacedIdOf(found)) return;
  if (HoldsPlaced(target, found) && HoldsPlaced(aside, copy)) RemoveJudged(aside, PlacedIdOf(copy));
}

}  // namespace

bool IsNoteName(const QString& name) {
  return name.startsWith(QStringLiteral(".~")) && name.endsWith(QStringLiteral(".qmsaves"));
}

void RemoveSaveFromNote(const common::HeldFile& file, const QString& document, const QString& mark) {
  if (file.IsEmpty() || document.isEmpty()) return;
  const common::HeldFile note = NoteOf(file);
  if (!common::EntryIdentityAt(note.ToOpen())) return;
  const std::optional<NoteRead> read = ReadNote(note);
  if (!read || !read->own) {
    // This account's own note that cannot be read helps nobody.
    WriteOwnNote(note, {});
    return;
  }
  SaveMark saved;
  const QString token = ReadSaveMark(mark, saved) ? saved.token : QString();
  QStringList rest = read->lines;
  rest.removeIf([&](const QString& line) {
    const QStringList parts = line.split(u'\t');
    // "JOB DOCUMENT...", or a line that starts with the document (an
    // extension line, or one of the older form).
    const QString named = line.startsWith(u'/') ? parts[0] : parts[0].section(u' ', 1);
    // By the job's spelling as the save wrote it (cleaned the one way): a
    // folder's name may lead elsewhere since, and the note must still lose
    // the line.
    if (common::CleanSpelling(named) != common::CleanSpelling(document)) return false;
    // The save's own lines, and one of the older forms that names no save.
    const QString lineToken = parts.size() == 7 ? parts[3] : QString();
    return lineToken.isEmpty() || token.isEmpty() || lineToken == token;
  });
  if (rest != read->lines) WriteOwnNote(note, rest);
}

void NoteMarkedSave(const QuillmarkState& qm, const RecordFileMove& move) {
  const common::HeldFile file = move.source();
  try {
    const platform::system::DocumentLock lock(file.ToOpen());
    const common::HeldFile note = NoteOf(file);
    const std::optional<NoteRead> read = ReadNote(note);
    QStringList lines = read && read->own ? read->lines : QStringList();
    const QString job = SaveJobIdentity(qm);
    const QStringList jobs = AcceptedSaveJobs(qm);
    const std::optional<common::FileIdentity> source = move.sourceRead();
    const std::optional<common::FileIdentity> side = move.sourceSideRead();
    // Without the record's file as read, a line of the older form: it leads
    // to the removal of nothing under the file's name.
    // The save works through the folders the batch holds; its note names
    // the document as the job does.
    const QString target = move.targetNamed();
    QString line = job + u' ' + target;
    if (source) line += u'\t' + source->ToText() + u'\t' + (side ? side->ToText() : QString());
    // What the save keeps and places, by identity: the one evidence that
    // lets this account's other stations put back what it kept, whoever
    // owns the document, and take back its text.
    // The five fields of each identity stand in the line itself; the whole
    // identities (birth time, generation, modification time, and the new
    // document placed) in an extension line after it, and the files found
    // where copies of them were kept, with the rest of what the save read of
    // the record's file and text, in a second one (FoundLine).
    SaveMark mark;
    QStringList added{line};
    if (source && ReadSaveMark(move.mark(), mark)) {
      const NotedSave noted = move.noted();
      using common::FileIdentity;
      added.front() += u'\t' + mark.token + u'\t' + FileIdentity::FieldsOf(noted.keptDocument) + u'\t' +
                       FileIdentity::FieldsOf(noted.textFound) + u'\t' + FileIdentity::FieldsOf(noted.textPlaced);
      added << ExtensionLine(target, mark.token, noted) << FoundLine(target, mark.token, noted, source, side);
    }
    if (std::all_of(added.begin(), added.end(), [&lines](const QString& each) { return lines.contains(each); }))
      return;
    WriteOwnNote(note, WithoutDocument(lines, jobs, target) << added);
  } catch (const std::exception&) {
    // the note helps other stations only; this save's own record finishes it
  }
}

HeldFiles RemoveUntakenSavesOfRecord(const QuillmarkState& qm, const common::HeldFile& file,
                                     const RecordImageOf& recordImage, const DocumentLocker& lock,
                                     const std::function<bool(const common::HeldFile&)>& named) {
  const HeldFiles notes = NotesOf(file);
  if (notes.isEmpty()) return {};
  const QStringList jobs = AcceptedSaveJobs(qm);
  const common::HeldFile own = NoteOf(file);
  HeldFiles unreadable;
  QStringList documents;
  // What this account's own saves read of the record's file, by document.
  std::map<QString, NoteLine> read;
  // The documents this account's own note names: only its word may finish a
  // save, put an aside back or remove a whole document.
  QStringList ownDocuments;
  {
    const platform::system::DocumentLock noteLock(file.ToOpen());
    for (const common::HeldFile& note : notes) {
      const std::optional<NoteRead> lines = ReadNote(note);
      if (!lines) {
        unreadable << note;
        continue;
      }
      documents << DocumentsOf(lines->lines, jobs);
      if (lines->own && note == own) ownDocuments << DocumentsOf(lines->lines, jobs);
      if (lines->own && note == own)
        for (const QString& line : lines->lines)
          if (std::optional<NoteLine> noted = NoteLineOf(line, jobs); noted && noted->file) {
            AddExtension(*noted, lines->lines);
            read[noted->document] = *noted;
          }
    }
  }
  documents.removeDuplicates();
  HeldFiles left;
  std::optional<NoteLine> taken;
  // A note names each document as the job does; it is reached where the
  // batch holds the folder.
  std::map<QString, common::HeldFile> reachedOf;
  for (const QString& named : documents) {
    const common::HeldFile document = qm.Held(named);
    reachedOf[named] = document;
    if (!InsideJobFolders(qm, document) || !IsPlainFile(document)) continue;
    // A save of this account's stopped in the folder the note means, which
    // the name no longer leads to: its record names that folder, and no
    // lock or page goes into the one there now.
    if (InFolderAStoppedSaveLost(qm, named)) continue;
    const std::unique_ptr<platform::system::DocumentLock> documentLock = lock(document);
    std::vector<common::HeldFile> takenFrom;
    const bool ownWord = ownDocuments.contains(named);
    if (const auto noted = read.find(named); ownWord && noted != read.end() && !noted->second.token.isEmpty()) {
      // A save stopped before its new document was exchanged with the one
      // there left it under the aside's name: it goes, by the identity this
      // account's note holds of it.
      const NotedSave& saved = noted->second.noted;
      const common::HeldFile aside = SaveAsideName(document, noted->second.token);
      if (HoldsPlaced(aside, saved.documentPlaced)) RemoveJudged(aside, PlacedIdOf(saved.documentPlaced));
      // Where the file system could not exchange, one stopped after the
      // copy of the document (or of its text) took the aside's name and
      // before the new file was renamed over it left that copy beside the
      // very file it found: the copy goes.
      RemoveUnusedCopy(document, aside, saved.keptDocument, saved.documentThere);
      const common::HeldFile sideTarget = SideTargetOf(document);
      RemoveUnusedCopy(sideTarget, SaveAsideName(sideTarget, noted->second.token), saved.textFound, saved.textThere);
    }
    left << RemoveUntakenSaves(qm, document, recordImage, &takenFrom,
                               ownWord ? TakeBack::Whole : TakeBack::MarkedPagesOnly);
    // That a row took a save of the record, and which file that save read,
    // only this account's own note can say.
    if (ownWord &&
        std::any_of(takenFrom.begin(), takenFrom.end(),
                    [&](const common::HeldFile& old) { return NamesRecordFile(qm, old, file); }) &&
        (!taken || !taken->file)) {
      const auto noted = read.find(named);
      taken = noted != read.end() ? noted->second : NoteLine{named, {}, {}, {}, {}};
    }
  }
  // A save of the record that its row took and that stopped before the
  // record's file went: the file and its text go now, unless a record names
  // the file still, and only while each is the very file the save read (as
  // this account's note says); anything else there is named.
  const platform::system::DocumentLock noteLock(file.ToOpen());
  // The file may be gone already (a stop between the two removals): its
  // text then goes alone.
  const bool fileThere = common::EntryIdentityAt(file.ToOpen()).has_value();
  if (taken && named && (!fileThere || IsPlainFile(file)) && InsideJobFolders(qm, file) && !named(file)) {
    RemoveWhatTheSaveRead(ExistingSideFile(file), taken->side, left);
    RemoveWhatTheSaveRead(file, taken->file, left);
    DropKeptText(*taken, reachedOf[taken->document], left);
  }
  // A save of the record may have noted another document meanwhile.
  if (notes.contains(own)) {
    if (const std::optional<NoteRead> lines = ReadNote(own); lines && lines->own) {
      QStringList rest = lines->lines;
      for (const QString& document : documents) rest = WithoutDocument(rest, jobs, document);
      WriteOwnNote(own, rest);
    } else {
      // This account's own note that cannot be read helps nobody.
      WriteOwnNote(own, {});
    }
  }
  return unreadable + left;
}

std::optional<NotedSave> OwnNotedSave(const QuillmarkState& qm, const common::HeldFile& file, const QStringList& jobs,
                                      const QString& document, const QString& token) {
  if (token.isEmpty()) return std::nullopt;
  const std::optional<NoteRead> note = ReadNote(NoteOf(file));
  if (!note || !note->own) return std::nullopt;
  for (const QString& line : note->lines) {
    const std::optional<NoteLine> read = NoteLineOf(line, jobs);
    // Two spellings of one document are told apart as the batch holds its
    // folders, never by where their names lead now.
    if (read && read->token == token &&
        (read->document == document ||
         common::SameFile(qm.Held(read->document).ToOpen(), qm.Held(document).ToOpen()))) {
      NoteLine whole = *read;
      AddExtension(whole, note->lines);
      return whole.noted;
    }
  }
  return std::nullopt;
}

std::vector<common::HeldFile> FilesWithNotes(const common::HeldFile& held) {
  static const QRegularExpression note(QStringLiteral("^\\.~(.+?)(\\.[0-9]+)?\\.qmsaves$"));
  std::vector<common::HeldFile> files;
  if (held.IsEmpty()) return files;
  const QString& folder = held.ToOpen();
  QStringList names;  // listed only when a note's name is shortened
  for (const QString& name :
       QDir(folder).entryList({QStringLiteral(".~*.qmsaves")}, QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = note.match(name);
    if (!match.hasMatch()) continue;
    if (names.isEmpty() && common::IsShortenedPart(match.captured(1))) names = QDir(folder).entryList(QDir::Files);
    const QString file = common::NameOfHiddenPart(match.captured(1), names);
    const common::HeldFile entry(common::JoinPath(folder, file));
    if (!file.isEmpty() && std::find(files.begin(), files.end(), entry) == files.end()) files.push_back(entry);
  }
  return files;
}

}  // namespace quillmark

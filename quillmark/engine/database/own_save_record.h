#pragma once
// The station's own record of a save's steps: the one evidence that can
// finish a stopped save whatever others wrote since. It lies in a folder of
// the user's own state folder for the job (made mode 0700), never in a
// folder other accounts may write; only this user's stations read it, and
// a kernel lock on it, held while its save runs, keeps another station of
// the same user and job from taking a running save for a stopped one. What
// it says is judged by stopped_save_repair.h.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/file_identity.h"
#include "common/folder_identity.h"

#include "platform/system/lock_file.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The record of a save's own steps, in a folder of the user's own state
// folder for the job (made mode 0700), never in a folder other accounts may
// write: what this station's next save needs to finish or undo a save of its
// own that was stopped. A kernel lock on it is held while its save runs, so
// that another station of the same user and job never takes a running save
// for a stopped one.
class OwnSaveRecord {
 public:
  // Writes the record for `target`, flushed, before anything is placed.
  // Throws common::QmError when the state folder refuses it.
  OwnSaveRecord(const QuillmarkState& qm, const QString& target, const QStringList& lines);
  // Lets go of the record's lock; a record the save did not mark Done stays.
  ~OwnSaveRecord();
  OwnSaveRecord(const OwnSaveRecord&) = delete;
  OwnSaveRecord& operator=(const OwnSaveRecord&) = delete;
  // Writes the record again with `lines`, flushed, when its save learned
  // more a repair needs. Throws common::QmError.
  void Rewrite(const QStringList& lines);
  // The save is over, finished or undone: its record goes.
  void Done();

 private:
  void Write(const QStringList& lines);
  QString path_;
  QString target_;
  std::unique_ptr<platform::system::KernelLock> lock_;
};

// What a save's own record says of its files, as RecordFileMove::Journal
// and the save wrote it ("source=", "kind=", "mark=", "image=",
// "key.", "placement=", "sourceIdentity=", "sourceTextIdentity="). A record
// of the older form lacks the identities (`identified` false) and a
// placement's last fields.
struct SaveRecordRead {
  struct Placement {
    QString target;
    QString aside;
    QString placedAs;
    QString found;  // the target as the save found it: what the aside holds once exchanged
                    // (a second name of it, from earlier versions)
    QString temp;   // the temporary the placed file was built under
    // Where the file system could not exchange: the copy of the target kept
    // aside; empty otherwise.
    QString copied;
    // What the aside holds once the target is placed.
    const QString& kept() const { return copied.isEmpty() ? found : copied; }
  };
  bool identified = false;
  // What the save read of the record's file and its text side file.
  std::optional<common::FileIdentity> sourceRead;
  std::optional<common::FileIdentity> sourceSideRead;
  QString source;
  QString image;
  QString mark;
  QString kind;
  QStringList key;
  std::vector<Placement> placements;
  // The folders the save worked in ("folder="): the job's spelling of each
  // and which folder it was. A record of the older form names none.
  struct Folder {
    QString named;
    common::FolderIdentity identity;
  };
  std::vector<Folder> folders;

  static SaveRecordRead Of(const QByteArray& record);
};

// The lines that name the folders a save of `files` (the job's spelling)
// works in: "folder=IDENTITY|NAMED", which folder each was as the batch
// holds it, beside the job's spelling of it. Stations of earlier versions
// pass the key by.
QStringList SaveFolderLines(const QuillmarkState& qm, const QStringList& files);

// The folders a save's record names, each opened (through the batch's hold,
// else by the level walker) and kept open once it proved to be the very
// folder the save was made in: what is done in them afterwards goes through
// those descriptors, so a link pointed elsewhere or a folder put at the name
// after the check never moves it.
class SaveFoldersHeld {
 public:
  SaveFoldersHeld(const QuillmarkState& qm, const SaveRecordRead& read);
  // Each folder the record names that its spelling does not lead to now, as
  // the batch holds it or by the name itself (a link pointed elsewhere, a
  // folder renamed away and another put at its name): the record stays,
  // and nothing is done in such a folder. One line each, for the user: the
  // folder recorded, where its name leads now, and how to go on.
  const QStringList& elsewhere() const { return elsewhere_; }
  // `path` (the job's spelling of a file right in one of the folders)
  // through the folder held; nothing when it is in none.
  std::optional<common::HeldFile> Held(const QString& path) const;
  // `text` with every path Held gave spelt as the job names it.
  QString AsNamed(QString text) const;

 private:
  struct Folder {
    QString named;
    std::shared_ptr<common::UniqueFd> fd;
  };
  std::vector<Folder> held_;
  QStringList elsewhere_;
};

// The folder of a job's save records: under the user's state folder, named
// after the job file and a hash of its full path.
QString OwnSaveRecordFolder(const QuillmarkState& qm);

// Whether `file` (the job's spelling) lies in a folder that a stopped save
// of this account recorded in its own save record and that its name, or
// the batch's hold, no longer leads to (SaveFoldersHeld::elsewhere): that
// save's record keeps it for later, and meanwhile nothing, not even a
// lock, is made in whatever folder the name leads to now.
bool InFolderAStoppedSaveLost(const QuillmarkState& qm, const QString& file);

// Each save record of the job that no running station holds: the target it
// was for, what it says and when it was written (its change time in
// nanoseconds), handed to `finish`, and removed when `finish` returns true.
// `rewrite` writes the record again whole (the steps of a repair that must
// outlive a stop), flushed; it throws when it cannot.
using StoppedSaveFinisher = std::function<bool(const QString& target, const QByteArray& record, qint64 writtenNs,
                                               const std::function<void(const QByteArray& record)>& rewrite)>;
void ForEachStoppedSave(const QuillmarkState& qm, const StoppedSaveFinisher& finish);

}  // namespace quillmark

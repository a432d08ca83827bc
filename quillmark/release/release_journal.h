#pragma once
// The release journal: what a release is about to do and what it has done,
// kept on disk in the user's own folder for the job's temporary folder
// (JobStateFolder, never a folder other accounts may write), so a release
// that a kill or a power loss cut short is finished by the station's next
// run in that folder, whichever job file it runs, each step
// exactly once. Only this program writes it: it is read back as it was
// written, and it names no command.
//
// It is two files: "batch.json", written whole before the first move (the
// job as it was, the batch list, the values and the documents each file goes
// to), and "steps.log", one line per step started or done. A step's start is
// flushed to disk before the step; its end goes to disk with the next start
// (or when the release closes), because a lost end is the same as a kill just
// before it, which the next run judges from the files. A torn last line is a
// step that never started; the next run cuts it off before it appends.

#include <QHash>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/text_file.h"
#include "platform/system/lock_wait.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The end of the hidden name under which a join into a PDF document keeps
// that document's old form while its new one goes in.
inline constexpr QLatin1StringView kReplacedSuffix{".qmreplaced"};

class ReleaseJournal {
 public:
  // The journal's folder: in the user's own folder for the job file and the
  // temporary folder of qm.
  static QString FolderOf(const QuillmarkState& qm);
  // Where a journal is written before it is renamed into place; what is there
  // is a journal never completely begun.
  static QString PartFolderOf(const QuillmarkState& qm);
  // A journal of the job is there, finished or not.
  static bool IsFor(const QuillmarkState& qm);
  // For each start, before a stopped release is finished: the journal of
  // one that recorded its output or log folder as a folder its name no
  // longer leads to (a link pointed elsewhere, the folder renamed away and
  // another put at its name) is set aside beside the journal's folder,
  // with the batch files it has not released (in a hidden folder of the
  // temporary folder), so that nothing of it is done in a folder it was
  // not released into and the job's new batches run meanwhile. One set
  // aside whose folders are the very ones again is put back, to be
  // finished now. A line for each still set aside, naming the folder, where
  // its name leads now and how to go on, for every start to say.
  static QStringList KeepAsideWhereMoved(QuillmarkState& qm);
  // A folder the journal recorded by the job's name and its identity
  // (common/folder_identity.h) that the name no longer leads to: its kind
  // ("output", "log"), its name, and where that leads now (empty when to no
  // folder). None for a journal that recorded no identity (an earlier
  // version's), finished by name as it always was.
  struct MovedFolder {
    QString kind;
    QString name;
    QString leadsTo;
  };
  // Walks to each folder recorded and holds it for the run (HoldJobFolder).
  QList<MovedFolder> MovedFolders(QuillmarkState& qm) const;
  // Removes what a stop left of a journal's closing (Close): the folder it
  // had renamed aside to empty it.
  static void RemoveClosed(const QuillmarkState& qm);

  // Writes the journal of the batch in qm and flushes it to disk; it appears
  // whole or not at all. Throws common::QmError.
  static ReleaseJournal Begin(QuillmarkState& qm);
  // Reads the journal in its folder. Throws common::QmError.
  static ReleaseJournal Open(const QString& folder);

  // Puts the batch the journal was begun with into qm, with the folders it
  // was released from and to. The job stays the one loaded (only its
  // Autonumber templates as the batch advanced them come from the journal's
  // copy); the job file is qm's.
  void Restore(QuillmarkState& qm) const;
  // The batch's ID as begun.
  QString batchId() const;
  // It was read from disk: a run before this one began it.
  bool resumed() const { return resumed_; }
  // Every step, the release's last included, is done.
  bool finished() const;

  // What was recorded when the step started or when it was done; nothing
  // when it has not.
  std::optional<QJsonObject> Started(const QString& step, const QString& key) const;
  std::optional<QJsonObject> Done(const QString& step, const QString& key) const;
  // The keys of a step that were started or done, in no order.
  QStringList Keys(const QString& step) const;
  // The paths of every temporary recorded.
  QStringList Temporaries() const { return temporaries_.keys(); }
  // What was recorded for each key of the step that is done with "failed",
  // in no particular order.
  QList<QJsonObject> Failed(const QString& step) const;
  // Records the step's start, flushed to disk before the call returns, and
  // its end, flushed with the next start. Throws common::QmError.
  void Start(const QString& step, const QString& key, const QJsonObject& data = {});
  // A start left to the next flush, for a step whose effect shows nowhere
  // before the caller calls Flush.
  void StartUnflushed(const QString& step, const QString& key, const QJsonObject& data = {});
  // Flushes what was recorded to disk. Throws common::QmError.
  void Flush();
  void Finish(const QString& step, const QString& key, const QJsonObject& data = {});
  // A step run at most once: skipped when it was ever started.
  void Once(const QString& step, const std::function<void()>& work);
  // A step that gives the same result when repeated: skipped only when it
  // was done, so one a kill cut short runs again.
  void UntilDone(const QString& step, const std::function<void()>& work);

  // Appends bytes to a file exactly once, under the file's lock: the step
  // records where its bytes go before it writes them, and a step started
  // before is done when its bytes are at that place; a torn append there is
  // cut back (under the lock) and written again. The file is flushed. A step
  // whose append failed (done with "failed") is taken up again the same way:
  // its bytes go in once, unless they are at the place it recorded.
  // `wait` bounds the wait for the lock (platform::system::DocumentLock).
  // `reachedAt`, when given, is where this run reaches the file (through
  // the folder it holds); `path` is what the journal records.
  void AppendOnce(const QString& step, const QString& key, const QString& path, const QByteArray& bytes,
                  std::chrono::milliseconds wait = platform::system::kLockWaitBound,
                  const common::HeldFile& reachedAt = {});

  // Records a hidden temporary that a step is about to make, or has made
  // (common::TemporaryWatch): its exact path, and the file's device and
  // inode once it exists, so a stop that leaves it behind is cleared by the
  // next run. The line reaches the system before the file does.
  void NoteTemporary(const common::TemporaryFile& file);
  // Removes the temporaries recorded by a run before this one that are
  // still there: each by its exact recorded name (common::RemoveOwnFile), only
  // a file the program made for itself and, where the journal has it, only
  // the very file it recorded; never one that merely looks like a
  // temporary. One that a step still under way names as its own (a text
  // output's, whose absence after its rename began shows the step done) is
  // left to that step; so are the documents a join kept aside
  // (kReplacedSuffix), which FinishJoinAsides judges. Returns why each that
  // stays was left, naming it,
  // its owner and kind, for the run to say. Each that stays is recorded
  // beside the journal for every later run (RemoveLeftTemporaries).
  QStringList RemoveStaleTemporaries() const;
  // The temporaries that a run before this one could not remove, recorded
  // in the job's state folder when they were left: each is removed as
  // RemoveStaleTemporaries removes it, and each still there is named again
  // (why it stays), run after run until it is gone. A document a join kept
  // aside (RecordLeftDocument) goes once the folder it was left in is the
  // one under its folder's name and the file there is the one left; while
  // that folder is not under the name it is named; gone from it, it is
  // recorded no more.
  static QStringList RemoveLeftTemporaries(const QuillmarkState& qm);
  // Records the document a join kept aside and could not remove, whoever
  // owns it: its path as recorded, `at` where the run reaches it, and the
  // file as it was left (its identity, the times of change aside), with
  // the identity of its folder, so that a later start removes it
  // (RemoveLeftTemporaries). Throws common::QmError.
  void RecordLeftDocument(const QString& path, const common::HeldFile& at, const common::FileIdentity& kept) const;
  // Where this run reaches a path the journal records (QuillmarkState::Held
  // of the run's state): the temporaries it removes are removed there.
  void ReachThrough(std::function<common::HeldFile(const QString&)> held) { held_ = std::move(held); }
  // The device and inode recorded for a temporary once it was made;
  // nothing when the journal has none.
  std::optional<common::FileId> MadeTemporary(const QString& path) const;

  // Marks the whole release done, then removes the journal's folder
  // (common::RemoveRecordFolder); nothing is recorded after. The temporaries
  // it names that are still there (a move's copy that could not be removed,
  // say) go, or are recorded for the later runs. Empty; else why the
  // journal's removal is not sure (its folder's flush failed), for the run
  // to say.
  [[nodiscard]] QString Close();

 private:
  void Start(const QString& step, const QString& key, const QJsonObject& data, common::AppendFlush flush);
  void Append(const QJsonObject& line, common::AppendFlush flush);

  QString folder_;
  QJsonObject batch_;
  QHash<QString, QJsonObject> started_;
  QHash<QString, QJsonObject> done_;
  // Each recorded temporary by path, with the last record of it.
  QHash<QString, QJsonObject> temporaries_;
  bool resumed_ = false;
  // Without a hold, each is reached by its name.
  std::function<common::HeldFile(const QString&)> held_ = [](const QString& path) { return common::HeldFile(path); };
};

}  // namespace quillmark

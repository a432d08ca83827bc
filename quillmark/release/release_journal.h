#pragma once
// The release journal: what a release is about to do and what it has done,
// kept on disk in a sub-folder of the batch's temporary folder (the folder
// listing takes only files for pages), so a release that a kill or a power
// loss cut short is finished by the next run, each step exactly once.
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
#include <QString>
#include <functional>
#include <optional>

#include "common/text_file.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class ReleaseJournal {
 public:
  // The journal's folder in a temporary folder.
  static QString FolderIn(const QString& tempFolder);
  // Where a journal is written before it is renamed into place; what is there
  // is a journal never completely begun.
  static QString PartFolderIn(const QString& tempFolder);
  // A journal is there, finished or not (or something under its name).
  static bool IsIn(const QString& tempFolder);

  // A journal is acted on only when it is this user's own and names the
  // loaded job: its folder and files belong to the running user and nobody
  // else may write them, it names the job file as it is now (by its hash)
  // and the temporary folder in use, its batch files are plain names there,
  // its folders are the job's, and every path its steps name lies, once
  // links are resolved, inside the job's output, temporary or log folder.
  // Opens it, or gives why it may not be; throws for no such reason.
  static std::optional<ReleaseJournal> OpenOwn(const QuillmarkState& qm, QString& why);

  // Writes the journal of the batch in qm and flushes it to disk; it appears
  // whole or not at all. Throws common::QmError.
  static ReleaseJournal Begin(QuillmarkState& qm);
  // Reads the journal in the temporary folder. Throws common::QmError.
  static ReleaseJournal Open(const QString& tempFolder);

  // Puts the batch the journal was begun with into qm. The job stays the
  // one loaded (only its Autonumber templates as the batch advanced them
  // come from the journal's copy); the job file is qm's.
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
  // Records the step's start, flushed to disk before the call returns, and
  // its end, flushed with the next start. Throws common::QmError.
  void Start(const QString& step, const QString& key, const QJsonObject& data = {});
  void Finish(const QString& step, const QString& key, const QJsonObject& data = {});
  // A step run at most once: skipped when it was ever started.
  void Once(const QString& step, const std::function<void()>& work);
  // A step that gives the same result when repeated: skipped only when it
  // was done, so one a kill cut short runs again.
  void UntilDone(const QString& step, const std::function<void()>& work);

  // Appends bytes to a file exactly once: a step started before finds the
  // size the file had then and adds only what is not there yet (a torn
  // append is cut back and written again). The file is flushed to disk.
  void AppendOnce(const QString& step, const QString& key, const QString& path, const QByteArray& bytes);

  // Hidden temporary files that a kill left beside a file a step wrote: the
  // move helper's copies and the page writer's ".NAME.XXXXXX" files.
  void RemoveStaleTemporaries() const;

  // Records the job file as a step of the release just wrote it, so the
  // journal still names the job the next run loads. On disk on return.
  void RecordJobFile(const QString& path);

  // Marks the whole release done, then removes the journal's folder.
  void Close();

  // Every file path the journal's steps name as their output.
  QStringList Outputs() const;

 private:
  void Append(const QJsonObject& line, common::AppendFlush flush);
  // Why the journal does not belong to the loaded job; empty when it does.
  QString Mismatch(const QuillmarkState& qm) const;

  QString folder_;
  QJsonObject batch_;
  QHash<QString, QJsonObject> started_;
  QHash<QString, QJsonObject> done_;
  bool resumed_ = false;
};

}  // namespace quillmark

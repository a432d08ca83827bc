#pragma once
// The file side of saving a record in "Update" mode: where the record's image
// file goes, the path the record stores for it, and the move itself, done so
// that the record and the file never disagree for long and no page is lost.
//
// The new file is first built under a temporary name in the target's folder
// (a copy of the record's file, or the existing target with the record's
// pages appended), text side files alike. Only after the record is stored is
// the temporary renamed into place and the record's old file removed. A
// failure before that leaves every file as it was.

#include <QString>
#include <functional>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Appends every page of source to target (the release's AppendImage without
// deleting the source); 0 done, anything else failed with target as it was.
using ImageAppender = std::function<qint32(const QString& source, const QString& target)>;

// The record's file name after its index values: under the output folder, in
// the folder-field sub-folders (created on every call), with the output
// type's extension. A name the values make that holds a folder is taken as
// it is (under the output folder unless it is a full path). `imageText` is
// the image column's text, whose file name serves when no name is made.
QString UpdateTargetName(QuillmarkState& qm, const QString& imageText);

// The path the image column stores: `path` without a leading output folder
// (letter case ignored; "/out/A/B.TIF" with output folder "/out" gives
// "/A/B.TIF"). An output folder of that name deeper in the path stays.
QString StoredImagePath(const QString& path, const QString& outputFolder);

// Throws common::QmError kPathFileAccessError unless the path lies
// inside the job's input or output folder: the program moves and deletes only
// files there, whatever a record names.
void RequireInsideJobFolders(const QuillmarkState& qm, const QString& path);

// One file move of a record save, in three steps: Prepare builds the new file
// under a temporary name, Commit puts it in place and removes the source; the
// destructor removes what an uncommitted move left.
class RecordFileMove {
 public:
  enum class Kind {
    Move,     // the target does not exist: it becomes the source
    Replace,  // the target exists and is replaced by the source
    Append,   // the target exists and gets the source's pages at its end
  };

  RecordFileMove(QString source, QString target, Kind kind, ImageAppender append = {});
  ~RecordFileMove();
  RecordFileMove(const RecordFileMove&) = delete;
  RecordFileMove& operator=(const RecordFileMove&) = delete;

  // Builds the temporaries; throws common::QmError with nothing changed.
  void Prepare();
  // Renames the temporaries into place, then removes the source and its side
  // file. Throws common::QmError saying where the pages are when a step fails.
  void Commit();

  const QString& target() const { return target_; }

 private:
  void RemoveTemporaries();

  QString source_;
  QString target_;
  Kind kind_;
  ImageAppender append_;
  QString temp_;
  QString sideTemp_;
  QString sideTarget_;
  bool committed_ = false;
};

}  // namespace quillmark

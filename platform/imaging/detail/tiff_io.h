#pragma once
// libtiff underneath the page files: open with our own error capture, read a
// directory into a Page, write a Page as a directory, copy a directory's
// compressed data as it stands, and rewrite a file through a temporary name.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "common/file_move.h"
#include "common/text_file.h"
#include "platform/imaging/page.h"
#include "platform/imaging/page_file.h"

typedef struct tiff TIFF;

namespace platform::imaging::detail {

class InPlaceIo;

// An open TIFF that keeps libtiff's last error message for the QmError it
// throws.
class TiffFile {
 public:
  // mode "r" or "w"; throws common::QmError when the file cannot be opened.
  // "rm" reads without mapping the file: for a file opened, read through once
  // and closed, as unmapping costs every thread of the program a flush of its
  // address cache; a file whose pages are visited out of order is mapped.
  TiffFile(const QString& path, const char* mode);
  // The file of UpdateInPlace, opened through its io.
  TiffFile(const QString& path, const char* mode, InPlaceIo& io);
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* get() const { return tif_; }
  const QString& path() const { return path_; }
  // Counted once for a file opened for reading, which does not change.
  int directoryCount() const;
  // Moves to page (0-based); throws when there is no such page.
  void SelectDirectory(int index);
  // Closes and reports a failure of the final flush.
  void Close();

  // Throws common::QmError with the last libtiff message and `what`.
  [[noreturn]] void Fail(const QString& what) const;
  // The same with our own reason in place of libtiff's message.
  [[noreturn]] void Reject(const QString& reason) const;
  // Fail(what) when libtiff reported an error since the file was opened (a
  // broken chain of pages is reported so, and counted short).
  void FailOnError(const QString& what) const;

  // libtiff's complaints (errors and warnings) since the last call, one a
  // line; decoding a damaged page reports its damage only here.
  QString TakeMessages();

  // Size of the file on disk when opened for reading; 0 otherwise.
  quint64 fileSize() const { return fileSize_; }

 private:
  static int OnError(TIFF*, void* self, const char* module, const char* format, va_list args);
  static int OnWarning(TIFF*, void* self, const char* module, const char* format, va_list args);

  QString path_;
  QString lastError_;
  QStringList messages_;
  quint64 fileSize_ = 0;
  bool reading_ = false;
  mutable int count_ = -1;
  TIFF* tif_ = nullptr;
};

using imaging::kMaxPagePixels;

// Checks the current directory's declared sizes before anything is allocated
// from them: the pixel count against kMaxPagePixels, every strip or tile
// against the file's real size, and the decoded size against what the stored
// data can expand to. Throws "Invalid file format" with the reason.
void CheckDeclaredSizes(TiffFile& in);

// The current directory of `in` as a page.
Page ReadDirectory(TiffFile& in);

// The current directory's resolution in dots per inch; 0 where it has none.
struct Resolution {
  int x = 0;
  int y = 0;
};
Resolution ReadResolution(TiffFile& in);

// The IJG quality a JPEG stream's (or tables') first quantization table was
// made with; 0 when it holds none.
int JpegQuality(const QByteArray& jpeg);

// A private tag a page carries: the mark of the step that placed it, so the
// step knows its own page later among pages that look the same. Copies of
// the page keep it.
inline constexpr unsigned kPageMarkTag = 65111;
// A second private tag beside the mark: what the step recorded of the text
// it wrote with the page. Readers that know only the mark pass it by.
inline constexpr unsigned kPageTextTag = 65112;
// The current directory's mark (or the text record under kPageTextTag).
QString ReadPageMark(TiffFile& in, unsigned tag = kPageMarkTag);
void WritePageMark(TiffFile& out, const QString& mark, unsigned tag = kPageMarkTag);

// The current directory's ImageDescription, empty when it has none.
QString ReadDescription(TiffFile& in);

// Writes `page` as a new directory of `out` with the page type and
// compression given; `description` is stored when not empty.
void WriteDirectory(TiffFile& out, const Page& page, PageType type, Compression compression,
                    const QString& description);

// Copies the current directory of `in` to a new directory of `out` without
// decoding. Returns false, writing nothing, when its compression or layout
// does not allow that. `description` replaces the page's own when set.
bool CopyDirectoryRaw(TiffFile& in, TiffFile& out, const QString* description);

// Copies the current directory of `in`, raw when possible, decoded and
// encoded again with its own type and compression otherwise.
void CopyDirectory(TiffFile& in, TiffFile& out, const QString* description = nullptr);

// Calls write() with a TIFF opened on a temporary file in path's folder and
// renames that file over path once write() returned and the file was closed,
// all under the file's document lock. With expectedPages >= 0 the new file is
// read back first and must hold that many pages, so a short write never
// replaces the old file. With ExistingTarget::Refuse a file that appeared at
// path meanwhile is kept and the write fails with "File already exists".
void ReplaceFile(const QString& path, const std::function<void(TiffFile& out)>& write, int expectedPages = -1,
                 common::ExistingTarget existing = common::ExistingTarget::Replace);

// Changes a TIFF where it lies, opened in libtiff's mode "a" (to add pages)
// or "r+" (to rewrite a directory), so only what is new is written. Nothing
// the file held before is overwritten until the new directories and data
// are on disk: libtiff's writes into the old part of the file (the pointers
// that link a new directory into the chain of pages) are held back, then
// made and flushed last. A failure before that cuts the file back to its old
// size, so it holds exactly what it held. Runs under the file's document
// lock, on the file that holds the name once the lock is taken. With
// `links` Later the held-back writes are made but not flushed: the caller
// flushes the file (common::SyncFile) before anything relies on them being
// on disk. Throws common::QmError.
void UpdateInPlace(const QString& path, const char* mode, const std::function<void(TiffFile& out)>& write,
                   common::AppendFlush links = common::AppendFlush::ToDisk);
// The same with the writes into the file's old part added to `held` (and
// read through it) instead of made; nothing is flushed. A failure cuts the
// file back and leaves `held` as it was. Throws common::QmError.
void UpdateHeld(const QString& path, const char* mode, const std::function<void(TiffFile& out)>& write,
                HeldLinks& held);
// Flushes the file, makes the held writes and flushes them.
void MakeHeld(const QString& path, HeldLinks& held);

// One file's part of UpdateManyInPlace: what became of its change, and
// whether a change not made may still be made another way (`otherWay`:
// libtiff could not write it where the file lies, or the file changed
// between the two halves). A failure the system gave (a read, write or
// flush refused, a lock held past the wait) is final: another way would
// only meet it again, or hide it from the caller.
struct ManyChange {
  FileChange change;
  bool otherWay = false;
};

// UpdateInPlace on many files with two flushes in all rather than two a
// file: the new part of every file is written, their file systems are
// flushed, then the held-back writes of every file are made and flushed
// together. write() gets the index of the path. Says for each path what
// became of its change; a file whose change failed holds what it held (a
// file found changed between the two halves, or whose linking write
// failed, may keep an unlinked new part at its end, which no reader sees).
std::vector<ManyChange> UpdateManyInPlace(const QStringList& paths, const char* mode,
                                          const std::function<void(int index, TiffFile& out)>& write);

}  // namespace platform::imaging::detail

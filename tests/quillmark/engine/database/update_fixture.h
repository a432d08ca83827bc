#pragma once
// What the "Update" save tests share: page files made by ImageMagick whose
// widths tell whose pages a file holds, read back with tiffinfo; rows read
// back with the database's own client; and a folder nobody may write into.

#include <QFile>
#include <QString>
#include <QStringList>

#include <ostream>

#include "quillmark/engine/database/kept_and_placed_files.h"
#include "tests/support/data_backends.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace update_testing {

// The user's state folder, where a station keeps the records of its own
// saves, inside the test's folder while the object lives.
class StateFolder {
 public:
  explicit StateFolder(const QString& path)
      : saved_(qgetenv("XDG_STATE_HOME")), had_(qEnvironmentVariableIsSet("XDG_STATE_HOME")) {
    qputenv("XDG_STATE_HOME", QFile::encodeName(path));
  }
  ~StateFolder() {
    if (had_)
      qputenv("XDG_STATE_HOME", saved_);
    else
      qunsetenv("XDG_STATE_HOME");
  }
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;

 private:
  QByteArray saved_;
  bool had_;
};

// A TIFF of `pages` white pages `width` pixels wide.
QString Pages(const QString& path, int pages, int width);
// The width of every page, by tiffinfo; empty when there is no file.
QStringList Widths(const QString& path);
// The rows of a query, one text a row joined by ";", by sqlite3 or psql.
QString ReadBack(const data_testing::Backend& backend, const QString& sql);
// `folder` made read-only; when the tests run as a user who writes anyway,
// a folder of a read-only file system instead. Returns the folder to use.
QString ReadOnlyFolder(const QString& folder);
// Makes `folder` writable again.
void Writable(const QString& folder);
// Temporary files a save leaves behind in a folder.
QStringList Leftovers(const QString& folder);
// The paths of files a save left, as the tests (which hold no folder) name
// them.
inline QStringList Spelt(const quillmark::HeldFiles& files) {
  QStringList paths;
  for (const common::HeldFile& file : files) paths << file.ToOpen();
  return paths;
}

}  // namespace update_testing

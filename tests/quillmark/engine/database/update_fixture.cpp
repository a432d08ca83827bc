/*
 * Builds page files and folder states for save tests and reads results back through command-line
 * tools rather than the code under test. A page's width acts as its identity: Pages sets it and
 * Widths returns it in page order.
 */
#include "tests/quillmark/engine/database/update_fixture.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "tests/support/imaging_tools.h"

namespace update_testing {

QString Pages(const QString& path, int pages, int width) {
  QStringList args;
  // Each xc:white is a separate input image, so convert writes one page per loop pass.
  for (int i = 0; i < pages; ++i) args << "-size" << QStringLiteral("%1x40").arg(width) << "xc:white";
  args << "-monochrome" << path;
  testing_support::Tool("convert", args);
  return path;
}

QStringList Widths(const QString& path) {
  QStringList widths;
  if (!QFile::exists(path)) return widths;
  // tiffinfo: "Image Width: 100 Image Length: 40"
  for (const QString& field : testing_support::TiffInfoField(path, "Image Width")) widths << field.section(u' ', 0, 0);
  return widths;
}

QString ReadBack(const data_testing::Backend& backend, const QString& sql) {
  const QString database =
      QRegularExpression(QStringLiteral("Database=([^;]*)")).match(backend.ConnectionString()).captured(1);
  QString out;
  if (backend.kind() == data_testing::Kind::SQLite) {
    out = testing_support::Tool("sqlite3", {database, sql});
  } else {
    // psql takes the password from this variable, which stays set in the test process afterwards.
    qputenv("PGPASSWORD", qgetenv("QM_PG_PASSWORD"));
    out = testing_support::Tool(
        "psql", {"-h", qEnvironmentVariable("QM_PG_HOST"), "-p", qEnvironmentVariable("QM_PG_PORT"), "-U",
                 qEnvironmentVariable("QM_PG_USER"), "-d", database, "-At", "-c", sql});
  }
  // Trimming first keeps the final newline from becoming a separator: "a\nb\n" gives "a;b".
  return out.trimmed().replace(u'\n', u';');
}

QString ReadOnlyFolder(const QString& folder) {
  chmod(QFile::encodeName(folder).constData(), 0555);
  QFile probe(folder + QStringLiteral("/probe"));
  // Root ignores the mode bits, so only a real attempt to create a file shows whether the folder
  // refuses writes.
  if (!probe.open(QIODevice::WriteOnly)) return folder;
  probe.remove();
  return QStringLiteral("/proc");
}

void Writable(const QString& folder) {
  chmod(QFile::encodeName(folder).constData(), 0755);
}

QStringList Leftovers(const QString& folder) {
  // Names starting with a dot are listed only with QDir::Hidden.
  return QDir(folder).entryList({".~*"}, QDir::Files | QDir::Hidden);
}

}  // namespace update_testing

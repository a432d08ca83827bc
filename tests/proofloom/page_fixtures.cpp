/*
 * Makes small numbered TIFFs with command-line tools and later reads back which numbered page
 * stands where in a file. Single pages are drawn once, kept in the test's folder and joined into
 * longer files; the same single pages later serve as the reference for recognising pages of an
 * edited file. Recognition therefore works only for numbers whose single page already exists in
 * that folder. Pages are counted from 1 here and turned into tiffcp's zero-based directory numbers
 * where the tool is called.
 */
#include "tests/proofloom/page_fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "platform/imaging/page_file.h"
#include "tests/support/imaging_tools.h"

namespace proofloom_testing {

using testing_support::RunTool;
using testing_support::Tool;

namespace {

QString KindName(Kind kind) {
  switch (kind) {
    case Kind::G4: return QStringLiteral("g4");
    case Kind::Lzw: return QStringLiteral("lzw");
    case Kind::Jpeg: return QStringLiteral("jpeg");
  }
  return {};
}

// The canvas is wider than high, so a quarter turn shows in the page size alone: 240x160 becomes
// 160x240.
void Draw(const QString& path, int number, Kind kind) {
  QStringList args{"-size",
                   "240x160",
                   "xc:white",
                   "-fill",
                   "black",
                   "-font",
                   "DejaVu-Sans",
                   "-pointsize",
                   "96",
                   "-draw",
                   QStringLiteral("text 30,120 '%1'").arg(number),
                   "-draw",
                   "rectangle 200,10 230,20",
                   "-units",
                   "PixelsPerInch"};
  switch (kind) {
    case Kind::G4:
      args << "-density"
           << "300"
           << "-monochrome"
           << "-compress"
           << "Group4";
      break;
    case Kind::Lzw:
      args << "-density"
           << "200"
           << "-colorspace"
           << "Gray"
           << "-depth"
           << "8"
           << "-compress"
           << "LZW";
      break;
    case Kind::Jpeg:
      args << "-density"
           << "150"
           << "-colorspace"
           << "Gray"
           << "-depth"
           << "8"
           << "-compress"
           << "JPEG";
      break;
  }
  // convert takes its last argument as the output file, so the path follows every option.
  args << path;
  Tool(QStringLiteral("convert"), args);
}

}  // namespace

QString NumberedPage(const testing_support::TempFolder& dir, int number, Kind kind) {
  const QString name = QStringLiteral("page%1-%2.tif").arg(number).arg(KindName(kind));
  const QString path = dir.file(name);
  // A page already in the folder is returned as it is, which keeps it fit as a reference for
  // PageNumbers.
  if (QFileInfo::exists(path)) return path;
  // ImageMagick takes half a second a page, so each page is drawn once per
  // run and copied into the test's folder.
  static testing_support::TempFolder drawn;
  const QString original = drawn.file(name);
  if (!QFileInfo::exists(original)) Draw(original, number, kind);
  QFile::copy(original, path);
  return path;
}

QString NumberedFile(const testing_support::TempFolder& dir, const QString& name, const QList<int>& numbers,
                     Kind kind) {
  QStringList args;
  // A repeated number reuses the same single page, so {1, 1} gives two equal pages.
  for (int n : numbers) args << NumberedPage(dir, n, kind);
  const QString path = dir.file(name);
  Tool(QStringLiteral("tiffcp"), args << path);
  return path;
}

// The ASSERT macros return from this function only; the calling test goes on after a failure here.
void DamagePage(const QString& path, int page) {
  // tiffinfo -s lists each page's strips as "0: [offset, size]".
  const QString info = Tool(QStringLiteral("tiffinfo"), {QStringLiteral("-s"), path});
  // Only strip 0 of each page matches, so the nth match belongs to page n however many strips a
  // page has.
  const QRegularExpression strip(QStringLiteral("^\\s+0: \\[\\s*(\\d+),\\s*(\\d+)\\]"),
                                 QRegularExpression::MultilineOption);
  auto match = strip.globalMatch(info);
  // Skips the matches of earlier pages: for page 3, two are passed over and the third is used.
  for (int i = 1; i < page && match.hasNext(); ++i) match.next();
  ASSERT_TRUE(match.hasNext()) << "no strip for page " << page;
  const auto found = match.next();
  // With offset 1000 and size 301 this gives 1000 + 150 = 1150, inside the strip's data.
  const qint64 at = found.captured(1).toLongLong() + found.captured(2).toLongLong() / 2;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.seek(at);
  char byte = 0;
  file.getChar(&byte);
  // Reading moved the position one byte on; without this second seek the following byte would be
  // overwritten.
  file.seek(at);
  file.putChar(char(~byte));
  // Closing writes out buffered data, so tiffcp below reads the changed byte.
  file.close();
  const auto copy = testing_support::RunTool(
      QStringLiteral("tiffcp"),
      {QStringLiteral("-c"), QStringLiteral("none"), QStringLiteral("%1,%2").arg(path).arg(page - 1),
       path + QStringLiteral(".check")});
  QFile::remove(path + QStringLiteral(".check"));
  ASSERT_TRUE(copy.err.contains(QStringLiteral("Fax4Decode"))) << copy.err.toStdString();
}

QString PageOf(const testing_support::TempFolder& dir, const QString& path, int page) {
  static int serial = 0;
  // The counter is shared by all folders and never reset, so an extract never takes the name of an
  // earlier one in the same run.
  const QString out = dir.file(QStringLiteral("extract%1.tif").arg(++serial));
  Tool(QStringLiteral("tiffcp"), {QStringLiteral("%1,%2").arg(path).arg(page - 1), out});
  // tiffcmp stops at a differing PageNumber without comparing pixels (and
  // exits 0), so the page's place in its old file is taken off.
  Tool(QStringLiteral("tiffset"), {"-u", "297", out});
  return out;
}

bool SamePage(const QString& a, const QString& b) {
  return testing_support::SameTiff(a, b);
}

// Compares every page with the numbered pages 1 to 12 found in the folder. A page with altered
// pixels, or one that came from elsewhere, counts as 0: replacing the second of five pages gives
// {1, 0, 3, 4, 5}.
QList<int> PageNumbers(const testing_support::TempFolder& dir, const QString& path, Kind kind) {
  // Both sides go through tiffcp, so strip sizes do not count. The numbered
  // pages of a folder never change, so each is extracted once.
  static std::map<QString, QList<std::pair<int, QString>>> extracted;
  // A reference, so extracts added below stay for later calls with the same folder and kind.
  QList<std::pair<int, QString>>& candidates = extracted[dir.path() + KindName(kind)];
  for (int n = 1; n <= 12; ++n) {
    const QString candidate = dir.file(QStringLiteral("page%1-%2.tif").arg(n).arg(KindName(kind)));
    // Checked on each call, because single pages may have been added to the folder since the last
    // one.
    const bool known = std::any_of(candidates.begin(), candidates.end(), [n](const auto& c) { return c.first == n; });
    if (!known && QFileInfo::exists(candidate)) candidates.append({n, PageOf(dir, candidate, 1)});
  }
  QList<int> numbers;
  const int pages = platform::imaging::PageCount(path);
  for (int page = 1; page <= pages; ++page) {
    const QString one = PageOf(dir, path, page);
    int found = 0;
    for (const auto& [n, candidate] : candidates) {
      if (SamePage(one, candidate)) {
        found = n;
        break;
      }
    }
    numbers << found;
  }
  return numbers;
}

}  // namespace proofloom_testing

// Hand-made hostile files as an operator might drop them into an input
// folder or carry them over from another machine: each must end in its own
// clear answer, inside a memory limit, never in a crash or a runaway.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/doctext/document_text.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/engine/state/program_ini.h"
#include "tests/quillmark/engine/names/names_fixture.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_UNDER_ASAN 1
// The address space limit cannot be used under AddressSanitizer, which maps
// terabytes of shadow memory up front; its own check of each allocation
// takes that place, and an allocation it refuses ends the child as a failure.
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=512:allocator_may_return_null=1";
}
#endif

using testing_support::TempFolder;

namespace {

// Extra address space a child may take beyond what it has at the fork: far
// below what any of these files asked for before its limit was put in.
constexpr rlim_t kChildBudget = 512u * 1024 * 1024;

#ifndef HOSTILE_UNDER_ASAN
rlim_t CurrentAddressSpace() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}
#endif

// How a child ended: `report` is what `work` returned, or the text of the
// QmError it threw; anything else (a signal, another exception) is a failure.
struct Outcome {
  bool clean = false;
  QString report;
};

Outcome RunLimited(const std::function<QString()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {false, QStringLiteral("no pipe")};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
#ifndef HOSTILE_UNDER_ASAN
    const rlimit limit{CurrentAddressSpace() + kChildBudget, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
#endif
    QByteArray report;
    int code = 0;
    try {
      report = work().toUtf8();
    } catch (const common::QmError& e) {
      report = e.description().toUtf8();
    } catch (const std::bad_alloc&) {
      report = "out of memory";
      code = 3;
    } catch (const std::exception& e) {
      report = QByteArray("unexpected exception: ") + e.what();
      code = 4;
    }
    (void)!write(fds[1], report.constData(), size_t(report.size()));
    _exit(code);
  }
  close(fds[1]);
  QByteArray report;
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, got);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return {false, QStringLiteral("killed by signal %1").arg(WTERMSIG(status))};
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, QString::fromUtf8(report)};
}

// ---- TIFF files written by hand, with tags that lie -----------------------

constexpr uint16_t kShort = 3, kLong = 4;
struct Tag {
  uint16_t tag;
  uint16_t type;
  uint32_t value;
};

void PutLe(QByteArray& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// A little-endian TIFF: `data` right after the header (offset 8), then one
// directory per page; every strip offset of the tags points at the data.
QByteArray TiffOf(const std::vector<std::vector<Tag>>& pages, const QByteArray& data) {
  QByteArray out("II*\0", 4);
  PutLe(out, 8 + uint64_t(data.size()), 4);
  out += data;
  for (size_t p = 0; p < pages.size(); ++p) {
    PutLe(out, pages[p].size(), 2);
    for (const Tag& t : pages[p]) {
      PutLe(out, t.tag, 2);
      PutLe(out, t.type, 2);
      PutLe(out, 1, 4);
      PutLe(out, t.value, 4);
    }
    const bool last = p + 1 == pages.size();
    PutLe(out, last ? 0 : uint64_t(out.size()) + 4, 4);
  }
  return out;
}

// A page as a scanner writes it, with the fields a test wants to lie about.
std::vector<Tag> PageTags(uint32_t width, uint32_t height, uint32_t byteCount, uint16_t samples = 1, uint16_t bits = 1,
                          uint16_t compression = 1, uint32_t rowsPerStrip = 0) {
  const uint16_t photometric = samples == 3 ? 2 : bits == 1 ? 0 : 1;
  std::vector<Tag> tags{{256, kLong, width},        {257, kLong, height},
                        {258, kShort, bits},        {259, kShort, compression},
                        {262, kShort, photometric}, {273, kLong, 8},
                        {277, kShort, samples},     {278, kLong, rowsPerStrip ? rowsPerStrip : height},
                        {279, kLong, byteCount}};
  return tags;
}

const QByteArray kStrip(80, '\0');  // 30 x 20 white pixels at one bit each
std::vector<Tag> GoodPage() {
  return PageTags(30, 20, 80);
}

enum class PageOp { Read, Append, Delete, DocumentText };

struct TiffCase {
  const char* name;
  std::vector<Tag> hostile;
  PageOp op;
  const char* reason;  // in the error text besides "Invalid file format"
};

class HostileTiff : public ::testing::TestWithParam<TiffCase> {};

TEST_P(HostileTiff, IsAnInvalidFileFormatWithItsReason) {
  const TiffCase& c = GetParam();
  TempFolder dir;
  const QString good = dir.Write("good.tif", TiffOf({GoodPage()}, kStrip));
  const QString bad = dir.Write("bad.tif", TiffOf({c.hostile}, kStrip));
  const QString twoPages = dir.Write("two.tif", TiffOf({GoodPage(), c.hostile}, kStrip));
  const Outcome outcome = RunLimited([&] {
    switch (c.op) {
      case PageOp::Read: platform::imaging::ReadPage(bad, 1); break;
      case PageOp::Append: platform::imaging::AppendPages(good, bad, 1, 1); break;
      case PageOp::Delete: platform::imaging::DeletePages(twoPages, 1, 1); break;
      case PageOp::DocumentText: platform::imaging::SetTiffDocumentText(bad, QStringLiteral("text")); break;
    }
    return QStringLiteral("no error");
  });
  ASSERT_TRUE(outcome.clean) << outcome.report.toStdString();
  EXPECT_TRUE(outcome.report.startsWith("Invalid file format")) << outcome.report.toStdString();
  EXPECT_TRUE(outcome.report.contains(c.reason)) << outcome.report.toStdString();
  // The files an operation failed on are as they were.
  EXPECT_EQ(platform::imaging::PageCount(good), 1);
  EXPECT_EQ(QFileInfo(twoPages).size(), TiffOf({GoodPage(), c.hostile}, kStrip).size());
}

// libtiff itself mends an impossible count of an uncompressed strip, but
// takes a compressed one as given.
const uint32_t kHugeCount = 3'400'000'000u;
const std::vector<Tag> kLyingFaxPage = PageTags(30, 20, kHugeCount, 1, 1, 4);
INSTANTIATE_TEST_SUITE_P(
    LyingTags, HostileTiff,
    ::testing::Values(TiffCase{"StripCountRead", kLyingFaxPage, PageOp::Read, "outside the file"},
                      TiffCase{"StripCountAppend", kLyingFaxPage, PageOp::Append, "outside the file"},
                      TiffCase{"StripCountDelete", kLyingFaxPage, PageOp::Delete, "outside the file"},
                      TiffCase{"StripCountDocumentText", kLyingFaxPage, PageOp::DocumentText, "outside the file"},
                      TiffCase{"HeightPast2To31", PageTags(30, 0x80000000u, 80, 1, 1, 1, 0xFFFFFFFFu), PageOp::Read,
                               "over the limit"},
                      TiffCase{"WidthPast2To31", PageTags(0x80000000u, 1, 80), PageOp::Append, "over the limit"},
                      TiffCase{"Rgb40000Square", PageTags(40000, 40000, 80, 3, 8), PageOp::Read, "over the limit"},
                      TiffCase{"Grey60000Square", PageTags(60000, 60000, 80, 1, 8), PageOp::Read, "over the limit"},
                      TiffCase{"RgbDeflateFromEightyBytes", PageTags(20000, 20000, 80, 3, 8, 32946), PageOp::Read,
                               "cannot hold"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- office packages that expand without bound -------------------------

using Parts = std::vector<std::pair<const char*, QByteArray>>;

QString WritePackage(const TempFolder& dir, const QString& name, const Parts& parts) {
  const QString path = dir.file(name);
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  std::vector<std::unique_ptr<QByteArray>> keep;  // libzip reads them when closing
  for (const auto& [partName, bytes] : parts) {
    keep.push_back(std::make_unique<QByteArray>(bytes));
    zip_source_t* source = zip_source_buffer(archive, keep.back()->constData(), keep.back()->size(), 0);
    EXPECT_GE(zip_file_add(archive, partName, source, ZIP_FL_OVERWRITE), 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

// Thousands of cells of a thousand blanks, each cell repeated 1,024 times:
// billions of characters from a package of a few kilobytes.
Parts RepeatedCellsOdt() {
  QByteArray cells;
  for (int i = 0; i < 2000; ++i)
    cells +=
        "<table:table-cell table:number-columns-repeated=\"1024\"><text:p><text:s text:c=\"1000\"/>x</text:p>"
        "</table:table-cell>";
  return {
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
      {"content.xml",
       "<?xml version=\"1.0\"?><office:document-content "
       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
       "<table:table><table:table-row>" +
           cells + "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>"}};
}

// One sheet of about 130,000 characters that the workbook lists 4,000 times.
Parts SheetListedOverAndOverXlsx() {
  const char* ns =
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  QByteArray sheets;
  for (int i = 0; i < 4000; ++i) sheets += "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>";
  QByteArray rows;
  for (int r = 1; r <= 130; ++r) rows += "<row><c t=\"s\"><v>0</v></c></row>";
  return {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
          {"xl/workbook.xml",
           QByteArray("<?xml version=\"1.0\"?><workbook ") + ns + "><sheets>" + sheets + "</sheets></workbook>"},
          {"xl/_rels/workbook.xml.rels",
           "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
           "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
          {"xl/sharedStrings.xml",
           QByteArray("<?xml version=\"1.0\"?><sst ") + ns + "><si><t>" + QByteArray(1000, 'w') + "</t></si></sst>"},
          {"xl/worksheets/sheet1.xml",
           QByteArray("<?xml version=\"1.0\"?><worksheet ") + ns + "><sheetData>" + rows + "</sheetData></worksheet>"}};
}

struct OfficeCase {
  const char* name;
  const char* file;
  std::function<Parts()> parts;
  qsizetype atLeast;  // characters of text kept
  qsizetype atMost;
};

class HostileOffice : public ::testing::TestWithParam<OfficeCase> {};

TEST_P(HostileOffice, GivesBoundedTextKeepingWhatWasRead) {
  const OfficeCase& c = GetParam();
  TempFolder dir;
  const QString path = WritePackage(dir, c.file, c.parts());
  const Outcome outcome = RunLimited([&] {
    const QString text = platform::doctext::DocumentText(path);
    return QStringLiteral("%1 %2").arg(text.size()).arg(text.left(1000).trimmed().left(5));
  });
  ASSERT_TRUE(outcome.clean) << outcome.report.toStdString();
  const qsizetype size = outcome.report.section(' ', 0, 0).toLongLong();
  EXPECT_GE(size, c.atLeast) << outcome.report.toStdString();
  EXPECT_LE(size, c.atMost) << outcome.report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Expanding, HostileOffice,
                         ::testing::Values(
                             // Cut at the limit of one document's text (its lines in CR LF).
                             OfficeCase{"RepeatedCells", "cells.ods", RepeatedCellsOdt, 1'000'000, 40'000'000},
                             // Read once: one sheet's 130 lines of 1,000 letters.
                             OfficeCase{"SheetListed4000Times", "sheets.xlsx", SheetListedOverAndOverXlsx, 130 * 1001,
                                        130 * 1002 + 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a byte-order mark before Windows-1252 text -------------------------

TEST(HostileText, MarkBeforeWindows1252IsDropped) {
  // The text functions themselves, then the two readers of such files.
  EXPECT_EQ(common::DecodeText("\xEF\xBB\xBF"
                               "Caf\xE9"),
            QStringLiteral("Caf\u00E9"));
  EXPECT_EQ(common::DecodeText("\xEF\xBB\xBF"
                               "Caf\xC3\xA9"),
            QStringLiteral("Caf\u00E9"));
}

TEST(HostileText, JobFileWithMarkAndOneAccentedLetterLoads) {
  TempFolder dir;
  QByteArray bytes = testing_support::ReadAll(QStringLiteral(QM_ENGINE_FIXTURES "/version42.qmc"));
  ASSERT_TRUE(
      bytes.contains("Gepr\xC3\xBC"
                     "ft"));
  bytes.replace(
      "Gepr\xC3\xBC"
      "ft",
      "Gepr\xFC"
      "ft");  // as an editor on Windows saves it
  const QString path = dir.Write("marked.qmc", "\xEF\xBB\xBF" + bytes);
  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
  quillmark::HeadlessMainWindow window;
  qm.services.Use(prompter);
  qm.services.Use(window);
  qm.ProgramFolder = dir.path();
  quillmark::StartJobModel(qm);
  prompter.Clear();
  QString p = path;
  EXPECT_TRUE(quillmark::LoadJobConfig(qm, p));
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{});
  EXPECT_EQ(qm.job.ImprintText, QStringLiteral("Gepr\u00FC"
                                               "ft"));
}

TEST(HostileText, SettingsFileWithMarkKeepsItsFirstKey) {
  TempFolder dir;
  dir.Write("Quillmark.ini",
            "\xEF\xBB\xBF"
            "DEFAULT: /configs/Caf\xE9\r\nBLANK_FIELD_STRING: NONE\r\n");
  quillmark::QuillmarkState qm;
  qm.ProgramFolder = dir.path();
  quillmark::LoadProgramIni(qm);
  EXPECT_EQ(qm.program.ConfigsFolder, QStringLiteral("/configs/Caf\u00E9"));
  EXPECT_EQ(qm.program.BlankValueText, QStringLiteral("NONE"));
}

// ---- names built from a job file's own settings -------------------------

struct NameCase {
  const char* name;
  const char* separator;
  const char* logSource;
  const char* invalidFileChar;
  const char* error;  // the setting the error names; null when the name is cleaned
};

class HostileNames : public names_testing::NamesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(HostileNames, LogAndPageNamesStayInTheirFolder) {
  const NameCase& c = GetParam();
  qm.job.FilenameSeparator = QString::fromUtf8(c.separator);
  qm.job.IndexLogSource = QString::fromUtf8(c.logSource);
  qm.program.InvalidFileChar = QString::fromUtf8(c.invalidFileChar);
  qm.job.IndexLogInterval = 3;
  const QString logFolder = QStringLiteral("/data/logs");
  const QString logName = quillmark::GetBatchName(qm, quillmark::kIndexLogName);
  const QString pageName = quillmark::GetFilenameNumber(qm, QStringLiteral("/data/in/Invoice.tif"), 2);
  if (c.error) {
    EXPECT_TRUE(logName.isEmpty()) << logName.toStdString();
    const auto texts = prompter.MessageTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts.front().contains(c.error)) << texts.front().toStdString();
    EXPECT_TRUE(texts.front().contains("Get Batch Name")) << texts.front().toStdString();
    return;
  }
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{});
  EXPECT_FALSE(logName.isEmpty());
  EXPECT_FALSE(logName.contains('/')) << logName.toStdString();
  EXPECT_EQ(QFileInfo(common::JoinPath(logFolder, logName)).absolutePath(), logFolder);
  EXPECT_TRUE(pageName.startsWith("/data/in/Invoice")) << pageName.toStdString();
  EXPECT_EQ(QFileInfo(pageName).absolutePath(), QStringLiteral("/data/in")) << pageName.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FromJobFiles, HostileNames,
                         ::testing::Values(NameCase{"SeparatorClimbsOut", "/../../", "", "", nullptr},
                                           NameCase{"LogSourceIsAPath", " - ", "../../../etc/cron.d/x", "_", nullptr},
                                           NameCase{"SeparatorWithControlCharacters", "\n/\x01", "Scan", "", nullptr},
                                           NameCase{"LogSourceIsParentFolder", " - ", "..", "", "IndexLogSource"},
                                           NameCase{"ReplacementIsASlash", "/", "", "/", "FilenameSeparator"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

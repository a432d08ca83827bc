/*
 * Drives one scanner through SANE: opens it, reads and sets its options, and turns what it sends
 * into page files. Open must come first; the settings dialog runs next, then the resolution is
 * read, and only then does StartPage begin a page for ReadPage to collect into a RawPage.
 * ScanPages repeats this for a feeder and reports a scan's failure in its result, while
 * ScanPageInto takes one page and throws. The open handle and the thread list taken before each
 * start are shared between these steps.
 */
#include "platform/scan/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <dirent.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/qm_error.h"
#include "platform/imaging/raw_page_file.h"

namespace platform::scan {
namespace {

// The kernel's IDs of the threads this process runs now, sorted.
std::vector<pid_t> ProcessThreads() {
  std::vector<pid_t> threads;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name)); tid > 0) threads.push_back(tid);
    ::closedir(tasks);
  }
  std::sort(threads.begin(), threads.end());
  return threads;
}

bool ThreadRuns(pid_t tid) {
  struct stat st {};
  return ::stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

// Many backends read a page in a thread of their own, started with the page,
// and cancel it asynchronously in the very call that hands over the page's
// last bytes. A cancel that lands while the thread is ending (inside the
// allocator or the dynamic loader) leaves their lock held by a thread that
// is gone, and the next thread the process starts, or the next call into the
// backend, never returns. Once every byte of the page is in the backend's
// hands the thread ends by itself: the last bytes are asked for only once
// the threads that came with the page's start have ended. Bounded, should
// one of them be a thread that lives on (another part of the program's, or
// a backend's that waits for the cancel); the page is then read as before.
void LetReaderThreadsEnd(const std::vector<pid_t>& before) {
  // A running process has at least one thread, so an empty list means it could not be read; every
  // thread would then look new, this one included, and the wait would last the full time.
  if (before.empty()) return;
  std::vector<pid_t> started;
  const std::vector<pid_t> now = ProcessThreads();
  // Threads 100 and 101 before and 100, 101 and 105 now leave only 105 to wait for.
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(started));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const pid_t tid : started)
    while (ThreadRuns(tid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SANE_Handle Handle(void* h) {
  return static_cast<SANE_Handle>(h);
}

QString StatusText(SANE_Status status) {
  return QString::fromUtf8(sane_strstatus(status));
}

QString UnitText(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL: return "pixel";
    case SANE_UNIT_BIT: return "bit";
    case SANE_UNIT_MM: return "mm";
    case SANE_UNIT_DPI: return "dpi";
    case SANE_UNIT_PERCENT: return "%";
    case SANE_UNIT_MICROSECOND: return "us";
    default: return {};
  }
}

// A SANE word is a plain integer whose meaning depends on the option's type; a fixed value counts
// in 1/65536, so the word 1671168 is 25.5.
QVariant WordValue(SANE_Value_Type type, SANE_Word word) {
  if (type == SANE_TYPE_BOOL) return word != SANE_FALSE;
  if (type == SANE_TYPE_FIXED) return SANE_UNFIX(word);
  return static_cast<int>(word);
}

SANE_Word ToWord(SANE_Value_Type type, const QVariant& value) {
  if (type == SANE_TYPE_BOOL) return value.toBool() ? SANE_TRUE : SANE_FALSE;
  if (type == SANE_TYPE_FIXED) return SANE_FIX(value.toDouble());
  return static_cast<SANE_Word>(value.toInt());
}

ScanOption Describe(SANE_Handle handle, int index, const SANE_Option_Descriptor* d) {
  ScanOption option;
  option.index = index;
  option.name = QString::fromUtf8(d->name ? d->name : "");
  option.title = QString::fromUtf8(d->title ? d->title : "");
  option.description = QString::fromUtf8(d->desc ? d->desc : "");
  // Holds only while ScanOption::Type lists its values in the order of SANE_Value_Type, from Bool
  // as 0 to Group as 5.
  option.type = static_cast<ScanOption::Type>(d->type);
  option.unit = UnitText(d->unit);
  option.active = SANE_OPTION_IS_ACTIVE(d->cap);
  option.settable = SANE_OPTION_IS_SETTABLE(d->cap);
  option.advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
  const bool wordType = d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED;
  // The descriptor gives a size in bytes: 16 bytes of four-byte words are four values. Strings
  // keep a count of one, whatever their length.
  if (wordType) option.valueCount = std::max<int>(1, d->size / static_cast<int>(sizeof(SANE_Word)));

  if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
    option.constraint = ScanOption::Constraint::Range;
    const auto* r = d->constraint.range;
    option.minimum = WordValue(d->type, r->min).toDouble();
    option.maximum = WordValue(d->type, r->max).toDouble();
    option.step = WordValue(d->type, r->quant).toDouble();
  } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
    option.constraint = ScanOption::Constraint::List;
    // The first word is the number of those that follow: {3, 100, 200, 300} gives three choices.
    for (int i = 1; i <= d->constraint.word_list[0]; ++i)
      option.choices << WordValue(d->type, d->constraint.word_list[i]);
  } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
    option.constraint = ScanOption::Constraint::List;
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) option.choices << QString::fromUtf8(*s);
  }

  // Inactive options have no value to read.
  if (!option.active || d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP || d->size <= 0) return option;
  // The extra zero byte ends a string even when the backend fills the whole size it declared.
  std::vector<char> buffer(static_cast<size_t>(d->size) + 1, '\0');
  if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
    return option;
  if (d->type == SANE_TYPE_STRING) {
    option.value = QString::fromUtf8(buffer.data());
  } else if (wordType) {
    const auto* words = reinterpret_cast<const SANE_Word*>(buffer.data());
    if (option.valueCount == 1) {
      option.value = WordValue(d->type, words[0]);
    } else {
      QVariantList list;
      for (int i = 0; i < option.valueCount; ++i) list << WordValue(d->type, words[i]);
      option.value = list;
    }
  }
  return option;
}

// Goes by the words in the source's name, as SANE has no flag for a feeder: "ADF Front" and
// "Automatic Document Feeder" match, "Flatbed" does not.
bool IsFeederSource(const QString& source) {
  static const QRegularExpression feeder("adf|feeder|automatic|duplex", QRegularExpression::CaseInsensitiveOption);
  return source.contains(feeder);
}

bool NamesDuplex(const QString& text) {
  return text.contains("duplex", Qt::CaseInsensitive);
}

}  // namespace

Scanner::~Scanner() {
  Close();
}

// Builds the error without throwing it, so that ScanPages can hand it back in its result.
common::QmError Scanner::Failure(const QString& error, int number) {
  return common::QmError(number, common::DescriptionOf(number) + ": " + error, {}, error);
}

void Scanner::Fail(const QString& error, int number) {
  throw Failure(error, number);
}

// An earlier device is closed first, and the members are set only after sane_open succeeded, so a
// failure leaves the scanner closed. With none selected the first device SANE lists is taken.
void Scanner::Open() {
  Close();
  if (!EnsureSane()) Fail("SANE cannot be initialised", common::kDeviceUnavailable);
  QString name = selected_;
  if (name.isEmpty()) {
    const QList<ScanDevice> devices = ListScanDevices();
    if (devices.isEmpty()) Fail("No scanner found", common::kDeviceUnavailable);
    name = devices.first().name;
  }
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(name.toUtf8().constData(), &handle);
  if (status != SANE_STATUS_GOOD)
    Fail("Cannot open scanner " + name + ": " + StatusText(status), common::kDeviceUnavailable);
  handle_ = handle;
  deviceName_ = name;
}

// Can be called with nothing open, and twice in a row: the cleared handle makes the second call
// leave the device alone. selected_ is kept, so Open finds the same scanner again.
void Scanner::Close() {
  if (handle_) {
    sane_cancel(Handle(handle_));
    sane_close(Handle(handle_));
  }
  handle_ = nullptr;
  deviceName_.clear();
}

// Asks the device afresh at each call, because setting one option may change the value, range or
// activity of others.
QList<ScanOption> Scanner::Options() const {
  QList<ScanOption> options;
  if (!handle_) return options;
  SANE_Int count = 0;
  // Option 0 holds the number of options, itself included.
  if (sane_control_option(Handle(handle_), 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
    return options;
  for (int i = 1; i < count; ++i) {
    if (const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle(handle_), i))
      options << Describe(Handle(handle_), i, d);
  }
  return options;
}

std::optional<ScanOption> Scanner::Option(const QString& name) const {
  for (const ScanOption& option : Options())
    if (option.name == name) return option;
  return std::nullopt;
}

void Scanner::SetOption(const QString& name, const QVariant& value) {
  if (!handle_) Fail("The scanner is not open", common::kDeviceUnavailable);
  const std::optional<ScanOption> option = Option(name);
  if (!option) Fail("The scanner has no option " + name, common::kInvalidArgument);
  const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle(handle_), option->index);
  if (!option->settable || !option->active) Fail("The option " + name + " cannot be set now", common::kInvalidArgument);
  SANE_Status status;
  if (d->type == SANE_TYPE_STRING) {
    std::vector<char> buffer(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
    const QByteArray text = value.toString().toUtf8();
    // Equal length is refused too, as the terminating zero needs a place: an option of 8 bytes
    // takes at most 7 bytes of UTF-8.
    if (text.size() >= static_cast<qsizetype>(buffer.size()))
      Fail("The value is too long for " + name, common::kInvalidArgument);
    std::copy(text.begin(), text.end(), buffer.begin());
    status = sane_control_option(Handle(handle_), option->index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
  } else if (d->type == SANE_TYPE_BUTTON) {
    status = sane_control_option(Handle(handle_), option->index, SANE_ACTION_SET_VALUE, nullptr, nullptr);
  } else {
    std::vector<SANE_Word> words(static_cast<size_t>(option->valueCount));
    // A single value becomes a list of one, so scalars and vectors share the count check below. An
    // option of four values refuses a list of three.
    const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    if (list.size() != option->valueCount)
      Fail("The option " + name + " takes " + QString::number(option->valueCount) + " values",
           common::kInvalidArgument);
    for (int i = 0; i < option->valueCount; ++i) words[static_cast<size_t>(i)] = ToWord(d->type, list[i]);
    status = sane_control_option(Handle(handle_), option->index, SANE_ACTION_SET_VALUE, words.data(), nullptr);
  }
  if (status != SANE_STATUS_GOOD) Fail("Cannot set " + name + ": " + StatusText(status), common::kInvalidArgument);
}

// Devices offer duplex in two ways: as a source whose name contains the word, or as a switch of
// its own named duplex.
bool Scanner::HasDuplex() const {
  if (const auto source = Option(SANE_NAME_SCAN_SOURCE))
    for (const QVariant& choice : source->choices)
      if (NamesDuplex(choice.toString())) return true;
  const auto duplex = Option("duplex");
  return duplex && duplex->type == ScanOption::Type::Bool && duplex->settable;
}

bool Scanner::Duplex() const {
  if (const auto duplex = Option("duplex"); duplex && duplex->type == ScanOption::Type::Bool && duplex->value.toBool())
    return true;
  const auto source = Option(SANE_NAME_SCAN_SOURCE);
  return source && NamesDuplex(source->value.toString());
}

// The switch is preferred over the source where it can be set, since it leaves the chosen source
// alone.
void Scanner::SetDuplex(bool on) {
  if (const auto duplex = Option("duplex"); duplex && duplex->type == ScanOption::Type::Bool && duplex->settable) {
    SetOption("duplex", on);
    return;
  }
  const auto source = Option(SANE_NAME_SCAN_SOURCE);
  const bool duplexNow = source && NamesDuplex(source->value.toString());
  if (!on) {
    if (!duplexNow) return;
    // Back to the single-sided feeder when there is one, else the first source.
    QString simplex = source->choices.value(0).toString();
    // With Flatbed, ADF and ADF Duplex this finds ADF; with only Flatbed and ADF Duplex it finds
    // nothing and Flatbed stays.
    for (const QVariant& choice : source->choices)
      if (IsFeederSource(choice.toString()) && !NamesDuplex(choice.toString())) {
        simplex = choice.toString();
        break;
      }
    SetOption(SANE_NAME_SCAN_SOURCE, simplex);
    return;
  }
  if (source)
    for (const QVariant& choice : source->choices)
      if (NamesDuplex(choice.toString())) {
        SetOption(SANE_NAME_SCAN_SOURCE, choice);
        return;
      }
  Fail("The scanner cannot scan both sides", common::kInvalidArgument);
}

bool Scanner::FeedsSeveralPages() const {
  const auto source = Option(SANE_NAME_SCAN_SOURCE);
  return source && IsFeederSource(source->value.toString());
}

// True means go on, also when no dialog is wanted or set; false means the user gave up. The dialog
// gets the scanner itself and may change options, so the callers read source and resolution after
// it.
bool Scanner::RunSettingsDialog() {
  if (!showSettings_ || !settingsDialog_) return true;
  return settingsDialog_(*this);
}

double Scanner::Resolution() const {
  for (const char* name : {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_X_RESOLUTION}) {
    if (const auto option = Option(name); option && option->active && option->IsScalar())
      return option->value.toDouble();
  }
  return 0;
}

bool Scanner::StartPage() {
  // Taken before sane_start, so that a reader thread started by it counts as new in
  // LetReaderThreadsEnd.
  threadsBeforePage_ = ProcessThreads();
  const SANE_Status status = sane_start(Handle(handle_));
  if (status == SANE_STATUS_GOOD) return true;
  // An empty feeder is no error here: it ends ScanPages quietly, while ReadPage and ScanPageInto
  // turn the false into a failure.
  if (status == SANE_STATUS_NO_DOCS) return false;
  Fail("The scanner did not start: " + StatusText(status));
}

// Reads every frame of the page: one frame for grey or RGB, three for a
// three-pass colour scanner, which are woven into RGB here.
void Scanner::ReadPage(imaging::RawPage& image, double dpi) {
  SANE_Handle handle = Handle(handle_);
  image = {};
  image.dpi = dpi;
  QByteArray planes[3];
  bool rgbFromPlanes = false;
  for (;;) {
    SANE_Parameters p;
    if (sane_get_parameters(handle, &p) != SANE_STATUS_GOOD) Fail("The scanner gave no page parameters");
    QByteArray data;
    std::vector<SANE_Byte> buffer(64 * 1024);
    const qsizetype whole = p.lines > 0 && p.bytes_per_line > 0 ? qsizetype(p.lines) * p.bytes_per_line : -1;
    for (;;) {
      // The page's last byte is read alone, once the reader thread is done
      // (see LetReaderThreadsEnd); a scanner that cannot say the page's size
      // is read as it comes.
      qsizetype ask = qsizetype(buffer.size());
      // Everything but the last byte is asked for first. For a page of 100000 bytes, with full
      // reads, the requests are 65536, 34463 and 1; a further one then meets the end of the frame.
      if (whole > 0 && data.size() < whole) {
        const qsizetype remaining = whole - data.size();
        if (remaining == 1) LetReaderThreadsEnd(threadsBeforePage_);
        ask = std::min(ask, std::max<qsizetype>(1, remaining - 1));
      }
      SANE_Int length = 0;
      const SANE_Status status = sane_read(handle, buffer.data(), static_cast<SANE_Int>(ask), &length);
      // A read may bring fewer bytes than asked, so only this status finishes the frame, not a
      // count.
      if (status == SANE_STATUS_EOF) break;
      if (status != SANE_STATUS_GOOD) Fail("Scanning failed: " + StatusText(status));
      data.append(reinterpret_cast<const char*>(buffer.data()), length);
    }
    if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0) Fail("The scanner gave an empty page");
    image.width = p.pixels_per_line;
    image.depth = p.depth;
    // Hand-held scanners only know the height at the end.
    image.height = static_cast<int>(data.size() / p.bytes_per_line);
    if (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB) {
      image.channels = p.format == SANE_FRAME_RGB ? 3 : 1;
      image.bytesPerLine = p.bytes_per_line;
      image.data = data;
    } else if (p.format >= SANE_FRAME_RED && p.format <= SANE_FRAME_BLUE && p.depth >= 8) {
      // Each pass brings one colour, and the passes may come in any order, as the format picks the
      // plane. Depths below 8 are refused because the weaving moves whole bytes.
      rgbFromPlanes = true;
      planes[p.format - SANE_FRAME_RED] = data;
      image.bytesPerLine = p.bytes_per_line;
    } else {
      Fail("The scanner sends a picture format this program cannot store");
    }
    // A three-pass scanner needs a new sane_start for each colour; running out of paper between
    // two of them is an error.
    if (p.last_frame) break;
    if (!StartPage()) Fail("The scanner did not start: " + StatusText(SANE_STATUS_NO_DOCS));
  }
  if (rgbFromPlanes) {
    const int sampleBytes = image.depth / 8;
    const int planeLine = image.bytesPerLine;
    // Height and line length are those of the last pass, so each plane must fill them; a colour
    // that never came is empty and fails here.
    for (const QByteArray& plane : planes)
      if (plane.size() < qsizetype(planeLine) * image.height) Fail("The scanner delivered an incomplete colour page");
    QByteArray rgb(qsizetype(planeLine) * 3 * image.height, '\0');
    // Green of pixel 2 goes to sample 2 * 3 + 1 = 7 of the row: at 8 bits byte 2 of the plane
    // lands in byte 7, at 16 bits bytes 4 and 5 land in 14 and 15.
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c)
          for (int b = 0; b < sampleBytes; ++b)
            rgb[qsizetype(y) * planeLine * 3 + (x * 3 + c) * sampleBytes + b] =
                planes[c][qsizetype(y) * planeLine + x * sampleBytes + b];
    image.channels = 3;
    image.bytesPerLine = planeLine * 3;
    image.data = rgb;
  }
  if (image.height <= 0) Fail("The scanner delivered an empty page");
}

// Pages already written stay counted in the result when a later one fails, so the caller learns
// both how far the scan came and why it stopped.
ScanRun Scanner::ScanPages(const PageStart& pageStart, const PageDone& pageDone) {
  ScanRun run;
  if (!handle_) {
    run.failure = Failure("The scanner is not open", common::kDeviceUnavailable);
    return run;
  }
  if (!RunSettingsDialog()) {
    run.cancelled = true;
    return run;
  }
  // Options cannot be read while the device is scanning.
  const bool feeder = FeedsSeveralPages();
  const double dpi = Resolution();
  try {
    for (int number = 1;; ++number) {
      // The feeder running empty is how a feeder scan ends.
      if (!StartPage()) break;
      // Asked only once the sheet has started, so no name is requested for a page that does not
      // exist. An empty path, or no callback, ends the scan after this page.
      const QString path = pageStart ? pageStart(number) : QString();
      imaging::RawPage image;
      // A page the caller does not want is still read to its end: cancelling
      // while the backend's reader thread is busy can leave that thread dead
      // inside the allocator, and the next call here never returns.
      ReadPage(image, dpi);
      if (path.isEmpty()) break;
      imaging::WriteRawPage(path, image);
      ++run.pagesWritten;
      if (pageDone) pageDone(path);
      // Without this a flatbed would scan the same sheet again and again.
      if (!feeder) break;
    }
  } catch (const common::QmError& e) {
    run.failure = e;
  }
  // Reached after the last page, an empty feeder or a failed page alike; SANE needs it to end the
  // scan before options are used again.
  sane_cancel(Handle(handle_));
  return run;
}

// Takes one page even from a feeder. False means only that the dialog was cancelled; a missing
// sheet throws.
bool Scanner::ScanPageInto(const QString& path) {
  if (!handle_) Fail("The scanner is not open", common::kDeviceUnavailable);
  if (path.isEmpty()) Fail("No file named for the page", common::kInvalidArgument);
  if (!RunSettingsDialog()) return false;
  const double dpi = Resolution();
  try {
    if (!StartPage()) Fail("The scanner did not start: " + StatusText(SANE_STATUS_NO_DOCS));
    imaging::RawPage image;
    ReadPage(image, dpi);
    imaging::WriteRawPage(path, image);
  } catch (...) {
    // Any exception has to end the scan first, or the device would be left in the middle of it.
    sane_cancel(Handle(handle_));
    throw;
  }
  sane_cancel(Handle(handle_));
  return true;
}

}  // namespace platform::scan

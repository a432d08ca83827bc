#pragma once
// Where a protocol client writes its session log: the editor's log box, or
// the hidden one of a run. Each message has a kind, shown in its colour.

#include <QString>
#include <vector>

namespace ferrywing {

enum class LogKind { Command, Reply, Status };

struct LogColour {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const LogColour&) const = default;
};

// What of a server's own text may stand in a line of the transfer log: at
// most `limit` characters, each control character shown as "?", so that no
// server can start a line of its own there.
QString LineSafe(const QString& text, qsizetype limit);

// command 0,0,64; reply 0,64,0; status 255,0,0.
LogColour ColourOf(LogKind kind);

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Inserts the text in the kind's colour at the end of the log.
  virtual void LogMessage(LogKind kind, const QString& text) = 0;
};

// A log box that is never shown: each message, its kind and its text, kept
// once.
class RecordingLog : public LogSink {
 public:
  struct Entry {
    LogKind kind;
    QString text;
  };
  void LogMessage(LogKind kind, const QString& text) override { entries.push_back(Entry{kind, text}); }
  // The messages' text, one after the other.
  QString Text() const;
  std::vector<Entry> entries;
};

// The session log of a run, which nobody reads whole: a run of 20,000 files
// would keep megabytes of requests and answers for nothing. It keeps the
// most recent text, at least kSessionTailKept characters of it (whole
// messages), and counts all that was written, so a box that shows it takes
// only what is new.
class SessionTail : public LogSink {
 public:
  static constexpr qsizetype kSessionTailKept = 64 * 1024;
  void LogMessage(LogKind kind, const QString& text) override;
  // The most recent text.
  QString text;
  // Every character written, dropped ones included.
  qint64 written = 0;
};

}  // namespace ferrywing

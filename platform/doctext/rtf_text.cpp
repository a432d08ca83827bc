/*
 * Turns the bytes of an RTF document into plain text in a single pass. Read walks the input, saves
 * the GroupState at each opening brace and restores it at the closing one, and hands whatever
 * follows a backslash to ControlSequence, which sorts it into symbols and words. Text reaches the
 * output by two routes: Byte gathers code-page bytes, and Text appends characters that are already
 * Unicode. Text flushes the gathered bytes first, which keeps the two routes in document order.
 */
#include "platform/doctext/rtf_text.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <vector>

namespace platform::doctext {
namespace {

// Windows-1252 for 0x80..0x9F, the code page RTF writers use by default;
// the undefined bytes stay as their C1 control code.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Groups whose content is not document text.
const QSet<QByteArray>& SkippedDestinations() {
  // Names are compared whole and case-sensitively. Of a field only the instruction is listed, so
  // the result the field displays still reaches the text.
  static const QSet<QByteArray> names{"fonttbl",
                                      "colortbl",
                                      "stylesheet",
                                      "info",
                                      "pict",
                                      "object",
                                      "listtable",
                                      "listoverridetable",
                                      "rsidtbl",
                                      "generator",
                                      "xmlnstbl",
                                      "themedata",
                                      "colorschememapping",
                                      "datastore",
                                      "latentstyles",
                                      "filetbl",
                                      "revtbl",
                                      "header",
                                      "headerl",
                                      "headerr",
                                      "headerf",
                                      "footer",
                                      "footerl",
                                      "footerr",
                                      "footerf",
                                      "footnote",
                                      "fldinst",
                                      "bkmkstart",
                                      "bkmkend",
                                      "nonshppict",
                                      "mmathPr",
                                      "pgdsctbl",
                                      "protusertbl"};
  return names;
}

// Control words that stand for a character or a break.
const QHash<QByteArray, QString>& CharacterWords() {
  // A tab follows each cell, the last one included: a row of a and b gives a, tab, b, tab, line
  // end. Words found neither here nor among the skipped destinations and not handled by
  // ControlWord itself are dropped, while the text after them stays.
  static const QHash<QByteArray, QString> words{{"par", "\n"},
                                                {"line", "\n"},
                                                {"sect", "\n"},
                                                {"page", "\n"},
                                                {"tab", "\t"},
                                                {"cell", "\t"},
                                                {"nestcell", "\t"},
                                                {"row", "\n"},
                                                {"emdash", QString(QChar(0x2014))},
                                                {"endash", QString(QChar(0x2013))},
                                                {"bullet", QString(QChar(0x2022))},
                                                {"lquote", QString(QChar(0x2018))},
                                                {"rquote", QString(QChar(0x2019))},
                                                {"ldblquote", QString(QChar(0x201C))},
                                                {"rdblquote", QString(QChar(0x201D))},
                                                {"emspace", " "},
                                                {"enspace", " "},
                                                {"qmspace", " "}};
  return words;
}

// The settings that end with their group. A nested group starts with a copy of the outer values,
// so everything inside a skipped group is skipped too.
struct GroupState {
  bool skip = false;
  int unicodeSkip = 1;  // \ucN: fallback characters that follow each \uN
};

class RtfReader {
 public:
  explicit RtfReader(const QByteArray& rtf) : in_(rtf) {}

  // Gives nothing when the input ends inside an open group, even if text was already gathered.
  // Bytes after the brace that closes the document group are not looked at.
  std::optional<QString> Read() {
    if (!in_.startsWith("{\\rtf")) return std::nullopt;
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      if (c == '{') {
        stack_.push_back(state_);
      } else if (c == '}') {
        if (stack_.empty()) return std::nullopt;
        FlushBytes();
        state_ = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) break;  // the document group has ended
      } else if (c == '\\') {
        ControlSequence();
      } else if (c != '\r' && c != '\n') {
        // Bare line ends only wrap the RTF source, so they never get here; breaks in the text come
        // from control words and symbols.
        Byte(static_cast<unsigned char>(c));
      }
    }
    if (!stack_.empty()) return std::nullopt;
    FlushBytes();
    return out_;
  }

 private:
  // Called with pos_ just past the backslash. A letter starts a control word with an optional
  // signed number; any other character is a symbol of its own.
  void ControlSequence() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    const qsizetype start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
    const QByteArray word = in_.mid(start, pos_ - start);
    std::optional<int> param;
    const qsizetype numberStart = pos_;
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
    // A number that does not fit an int, or a minus sign without digits, becomes 0, since toInt
    // gives 0 when it fails.
    if (pos_ > numberStart) param = in_.mid(numberStart, pos_ - numberStart).toInt();
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    ControlWord(word, param);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}': Byte(static_cast<unsigned char>(c)); break;
      case '~': Text(QString(QChar(0x00A0))); break;
      case '_': Text("-"); break;
      case '-': break;  // optional hyphen
      // The rest of the group is ignored whatever word follows; the closing brace brings back the
      // outer state.
      case '*': state_.skip = true; break;
      case '\'': {
        bool ok = false;
        // Two hex digits give one byte, which goes through Byte so that neighbouring bytes can
        // decode together and so that it counts as one fallback character. Digits that do not
        // parse are passed over without output.
        const int value = in_.mid(pos_, 2).toInt(&ok, 16);
        pos_ += 2;
        if (ok) Byte(static_cast<unsigned char>(value));
        break;
      }
      case '\r':
      // Of a CR LF pair only the CR is taken here; Read drops the LF, so the pair gives one break.
      case '\n': Text("\n"); break;  // a backslash before a line end is \par
      default: break;
    }
  }

  void ControlWord(const QByteArray& word, std::optional<int> param) {
    if (SkippedDestinations().contains(word)) {
      state_.skip = true;
    } else if (word == "ansicpg" && param) {
      // Bytes gathered so far belong to the previous code page and must be decoded before it
      // changes.
      FlushBytes();
      codePage_ = *param;
    } else if (word == "uc" && param) {
      state_.unicodeSkip = std::max(0, *param);
    } else if (word == "u" && param) {
      // The number is a signed 16-bit value, so code units above 32767 arrive negative: -3913 +
      // 65536 = 61623, or 0xF0B7. Each word adds one UTF-16 unit, and two in a row can form a
      // surrogate pair.
      const int code = *param < 0 ? *param + 65536 : *param;
      Text(QString(QChar(static_cast<char16_t>(code))));
      pendingSkip_ = state_.unicodeSkip;
    } else if (const auto it = CharacterWords().find(word); it != CharacterWords().end()) {
      Text(*it);
    }
  }

  // A code-page byte of the text; bytes are collected so that multi-byte
  // code pages decode whole characters.
  void Byte(unsigned char b) {
    // Tested before the skip flag, so that fallback characters inside a skipped group are counted
    // off there as well.
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    if (state_.skip) return;
    bytes_.append(static_cast<char>(b));
  }

  void Text(const QString& text) {
    FlushBytes();
    if (state_.skip) return;
    out_ += text;
  }

  // Decodes the gathered run as a whole. It has to run before anything else is appended to out_,
  // or the order of the text would change.
  void FlushBytes() {
    if (bytes_.isEmpty()) return;
    out_ += Decode(bytes_);
    bytes_.clear();
  }

  QString Decode(const QByteArray& bytes) const {
    if (codePage_ != 1252 && codePage_ > 0) {
      // Code page 1251, for example, is asked for as windows-1251. If there is no decoder for the
      // name, the bytes are read as Windows-1252 below.
      QStringDecoder decoder(codePage_ == 65001 ? QByteArray("UTF-8") : "windows-" + QByteArray::number(codePage_));
      if (decoder.isValid()) return decoder.decode(bytes);
    }
    QString text;
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      // Only 0x80 to 0x9F need the table: 0x93 is entry 19, the left double quote 0x201C.
      // Elsewhere the byte value equals the Unicode code point.
      text += b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return text;
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // A reference, not a copy: the caller's bytes must outlive the reader.
  const QByteArray& in_;
  qsizetype pos_ = 0;
  GroupState state_;
  std::vector<GroupState> stack_;
  int codePage_ = 1252;
  int pendingSkip_ = 0;
  QByteArray bytes_;
  QString out_;
};

}  // namespace

std::optional<QString> RtfText(const QByteArray& rtf) {
  return RtfReader(rtf).Read();
}

}  // namespace platform::doctext

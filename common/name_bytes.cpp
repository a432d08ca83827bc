#include "common/name_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace common {
namespace {

constexpr char16_t kFirstKept = 0xDC80;  // the byte 0x80's stand-in; 0x00..0x7F are always valid

// The length of the valid UTF-8 sequence at bytes[at] and its code point;
// 0 where none starts there (overlong forms and surrogates are no valid
// sequence, so no name decodes to a kept byte's stand-in).
int ValidSequence(const unsigned char* bytes, qsizetype size, qsizetype at, char32_t& point) {
  const unsigned char lead = bytes[at];
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  int length = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, point = lead & 0x1F, min = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, point = lead & 0x0F, min = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, point = lead & 0x07, min = 0x10000;
  else return 0;
  if (at + length > size) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = bytes[at + k];
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  if (point < min || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

bool IsKept(char16_t unit) {
  return unit >= kFirstKept && unit <= 0xDCFF;
}

// Whether name[at] stands for a kept byte: a low surrogate of the range not
// paired with the high surrogate before it (U+10080 is D800 DC80).
bool KeptAt(const QString& name, qsizetype at) {
  return IsKept(name[at].unicode()) && (at == 0 || !name[at - 1].isHighSurrogate());
}

// Hands each run of text between kept bytes to `text` and each kept byte's
// stand-in to `kept`, in order.
template <typename Text, typename Kept>
void ForEachRun(const QString& name, Text text, Kept kept) {
  qsizetype from = 0;
  for (qsizetype at = 0; at <= name.size(); ++at) {
    if (at < name.size() && !KeptAt(name, at)) continue;
    if (at > from) text(QStringView(name).mid(from, at - from));
    if (at < name.size()) kept(name[at].unicode());
    from = at + 1;
  }
}

// "\xFF".
QString Escaped(uint byte) {
  return QStringLiteral("\\x") + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString NameFromBytes(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype size = bytes.size();
  QString name;
  name.reserve(size);
  for (qsizetype at = 0; at < size;) {
    char32_t point = 0;
    const int length = ValidSequence(data, size, at, point);
    if (length == 0) {
      name.append(QChar(char16_t(kFirstKept + (data[at] - 0x80))));
      ++at;
      continue;
    }
    // Appended as UTF-16 units in place: a string made per character is
    // what made long names slow to read back.
    if (QChar::requiresSurrogates(point)) {
      name.append(QChar(QChar::highSurrogate(point)));
      name.append(QChar(QChar::lowSurrogate(point)));
    } else {
      name.append(QChar(char16_t(point)));
    }
    at += length;
  }
  return name;
}

QString NameFromBytes(const char* bytes) {
  return NameFromBytes(QByteArray(bytes, qsizetype(std::strlen(bytes))));
}

QByteArray NameBytes(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  ForEachRun(
      name, [&bytes](QStringView text) { bytes.append(text.toUtf8()); },
      [&bytes](char16_t kept) { bytes.append(char(0x80 + (kept - kFirstKept))); });
  return bytes;
}

QString CaseFoldedName(const QString& name) {
  QString folded;
  folded.reserve(name.size());
  ForEachRun(
      name, [&folded](QStringView text) { folded += text.toString().toCaseFolded(); },
      [&folded](char16_t kept) { folded += QChar(kept); });
  return folded;
}

bool IsTextName(const QString& name) {
  for (qsizetype at = 0; at < name.size(); ++at)
    if (KeptAt(name, at)) return false;
  return true;
}

QString ShownName(const QString& name) {
  QString shown;
  shown.reserve(name.size());
  for (qsizetype at = 0; at < name.size(); ++at) {
    const QChar c = name[at];
    const char16_t unit = c.unicode();
    if (KeptAt(name, at))
      shown += Escaped(uint(0x80 + (unit - kFirstKept)));
    else if (unit < 0x20 || unit == 0x7F)
      shown += Escaped(unit);
    else if (unit == u'\\')
      shown += QStringLiteral("\\\\");
    else
      shown += c;
  }
  return shown;
}

QString CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  // Linux marks a folder outside the process's root "(unreachable)...".
  if (buffer[0] != '/') return {};
  return NameFromBytes(buffer.data());
}

QString FullPath(const QString& path) {
  if (path.isEmpty() || path.startsWith(u'/')) return path;
  const QString folder = CurrentFolder();
  return folder.endsWith(u'/') ? folder + path : folder + u'/' + path;
}

QString WithKeptBytesShown(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  ForEachRun(
      text, [&shown](QStringView run) { shown += run; },
      [&shown](char16_t kept) { shown += Escaped(uint(0x80 + (kept - kFirstKept))); });
  return shown;
}

}  // namespace common

/*
 * Builds hidden file names that fit the byte limit and matches them back to the names they came
 * from. The shortened form keeps a prefix, "~" and a hash of the whole name. As the hash cannot be
 * reversed, readers recompute it from candidate names and compare it and the prefix.
 */
#include "common/hidden_names.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace common {
namespace {

// The pattern in IsShortenedPart spells this count out again, so both must change together.
constexpr qsizetype kHashDigits = 8;

QString HashOf(const QString& name) {
  return QString::fromLatin1(
      QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(kHashDigits));
}

// The longest start of `name` of whole characters within `bytes` bytes.
QString StartWithin(const QString& name, qsizetype bytes) {
  qsizetype used = 0;
  qsizetype end = 0;
  while (end < name.size()) {
    // A surrogate pair is taken whole, since half of one has no UTF-8 form.
    const qsizetype width = name[end].isHighSurrogate() && end + 1 < name.size() ? 2 : 1;
    const qsizetype size = name.mid(end, width).toUtf8().size();
    if (used + size > bytes) break;
    used += size;
    end += width;
  }
  return name.left(end);
}

}  // namespace

QString HiddenName(const QString& lead, const QString& name, const QString& tail) {
  const qsizetype tags = lead.toUtf8().size() + tail.toUtf8().size();
  if (tags + name.toUtf8().size() <= kFileNameMax) return lead + name + tail;
  // With 11 bytes of tags, 255 - 11 - 1 - 8 leaves 235 bytes for the start.
  const qsizetype room = std::max<qsizetype>(0, kFileNameMax - tags - 1 - kHashDigits);
  return lead + StartWithin(name, room) + u'~' + HashOf(name) + tail;
}

bool IsShortenedPart(const QString& part) {
  static const QRegularExpression shortened(QStringLiteral("~[0-9a-f]{8}$"));
  return shortened.match(part).hasMatch();
}

bool IsHiddenPartOf(const QString& part, const QString& name) {
  if (part == name) return true;
  if (!IsShortenedPart(part)) return false;
  const qsizetype start = part.size() - 1 - kHashDigits;
  return name.size() > start && name.startsWith(part.left(start)) && part.endsWith(HashOf(name));
}

QString NameOfHiddenPart(const QString& part, const QStringList& names) {
  if (!IsShortenedPart(part)) return part;
  // A longer name that shortens to `part` wins over one spelt exactly like it, whatever the list's
  // order.
  for (const QString& name : names)
    if (name != part && IsHiddenPartOf(part, name)) return name;
  // A name that ends like a shortened one may be a name of its own.
  return names.contains(part) ? part : QString();
}

std::optional<QString> AfterHiddenPart(const QString& rest, const QString& name) {
  if (rest.startsWith(name)) return rest.mid(name.size());
  const QString hash = u'~' + HashOf(name);
  // A match counts only if what precedes it starts `name`; otherwise the next occurrence is tried.
  for (qsizetype at = rest.indexOf(hash); at >= 0; at = rest.indexOf(hash, at + 1))
    if (at < name.size() && name.startsWith(rest.left(at))) return rest.mid(at + hash.size());
  return std::nullopt;
}

}  // namespace common

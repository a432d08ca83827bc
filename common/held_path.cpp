/*
 * Cleans path spellings by text alone, finds the rest of a path below a folder, and builds paths
 * that start at an open descriptor. SpeltAs goes the other way, putting a folder's readable
 * spelling back where a text holds the descriptor path. A rest from RestUnder is empty or starts
 * with a slash, so HeldPath can append it unchanged.
 */
#include "common/held_path.h"

#include "common/file_tools.h"
#include "common/folder_identity.h"

namespace common {

QString CleanSpelling(const QString& path) {
  QString cleaned;
  cleaned.reserve(path.size());
  for (qsizetype k = 0; k < path.size(); ++k) {
    const QChar c = path.at(k);
    if (c == QLatin1Char('/')) {
      if (cleaned.endsWith(QLatin1Char('/'))) continue;
      // Dropping the dot leaves the slash before it, so "/a/./b" becomes "/a/b"; ".." is kept,
      // since through a link it may lead elsewhere than the text suggests.
      if (cleaned.endsWith(QLatin1String("/."))) {
        cleaned.chop(1);
        continue;
      }
    }
    cleaned.append(c);
  }
  if (cleaned.endsWith(QLatin1String("/."))) cleaned.chop(1);
  while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/'))) cleaned.chop(1);
  return cleaned;
}

std::optional<QString> RestUnder(const QString& folder, const QString& path) {
  const QString base = CleanSpelling(folder);
  const QString full = CleanSpelling(path);
  if (base.isEmpty()) return std::nullopt;
  if (full == base) return QString();
  if (base == QLatin1String("/")) return full.startsWith(QLatin1Char('/')) ? std::optional<QString>(full) : std::nullopt;
  // The slash test keeps "/ab" from counting as under "/a". Equal spellings returned above, so
  // full is longer than base and at() stays in range.
  if (full.startsWith(base) && full.at(base.size()) == QLatin1Char('/')) return full.mid(base.size());
  return std::nullopt;
}

HeldFile HeldFile::Entry(const QString& name) const {
  return HeldFile(path_ + QLatin1Char('/') + name);
}

HeldFile FindPathNoCase(const HeldFile& path) {
  return HeldFile(FindPathNoCase(path.ToOpen()));
}

HeldFile HeldPath(int fd, const QString& rest) {
  return HeldFile(DescriptorPath(fd) + rest);
}

QString SpeltAs(QString text, int fd, const QString& named) {
  const QString prefix = DescriptorPath(fd);
  const QString spelt = CleanSpelling(named);
  qsizetype at = 0;
  while ((at = text.indexOf(prefix, at)) >= 0) {
    const qsizetype end = at + prefix.size();
    // A further digit means another descriptor: "/proc/self/fd/1" also begins "/proc/self/fd/12".
    if (end < text.size() && text.at(end).isDigit()) {
      at = end;
      continue;
    }
    // The root folder spelt "/" is followed by a rest that starts with "/".
    const QString name = spelt == QLatin1String("/") && end < text.size() && text.at(end) == QLatin1Char('/')
                             ? QString()
                             : spelt;
    text.replace(at, prefix.size(), name);
    at += name.size();
  }
  return text;
}

}  // namespace common

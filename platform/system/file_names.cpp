/*
 * Finds the regular files of a folder whose names do not decode as text, and renders such names
 * readably. The folder is read and each file examined by raw bytes; only the result is turned into
 * text, with escapes.
 */
#include "platform/system/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringDecoder>

#include "common/name_bytes.h"

namespace platform::system {

QString ShowFileNameBytes(const QByteArray& name) {
  QString shown;
  for (qsizetype at = 0; at < name.size();) {
    // The shortest sequence from here that is one whole character (UTF-8 takes up to four bytes).
    qsizetype taken = 0;
    // The bytes 41 FF C3 A9 give "A", then "\xFF" because no length starting at FF decodes, then
    // one character from C3 A9 together.
    for (qsizetype length = 1; length <= 4 && at + length <= name.size() && taken == 0; ++length) {
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString character = decoder.decode(name.mid(at, length));
      if (!decoder.hasError() && !character.isEmpty()) {
        shown += character;
        taken = length;
      }
    }
    if (taken == 0) {
      shown += QStringLiteral("\\x") + QString::number(uchar(name[at]), 16).toUpper().rightJustified(2, u'0');
      taken = 1;
    }
    at += taken;
  }
  return shown;
}

QStringList UndecodableFileNames(const QString& folder) {
  QStringList names;
  const QByteArray path = common::NameBytes(folder);
  DIR* dir = opendir(path.constData());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (common::IsTextName(common::NameFromBytes(name))) continue;
    struct stat info;
    // stat follows links, so a link to a regular file is listed and a dangling one is skipped.
    if (stat((path + '/' + name).constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names << ShowFileNameBytes(name);
  }
  closedir(dir);
  names.sort();
  return names;
}

}  // namespace platform::system

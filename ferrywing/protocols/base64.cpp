/*
 * Converts bytes, Latin-1 text and whole files to Base64 and back. The text and file methods are
 * wrappers: the bit work is done in EncodeArr and DecodeArr, which share one alphabet, used
 * directly for encoding and through a reverse table for decoding. Failed reads while encoding give
 * an empty text, while decoding reports its failures by throwing.
 */
#include "ferrywing/protocols/base64.h"

#include <unistd.h>

#include <QFile>
#include <array>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "ferrywing/protocols/source_file.h"

namespace ferrywing {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of 4, so a break never splits a group; one full line carries 3750 bytes.
constexpr qsizetype kLineLength = 5000;

constexpr std::array<quint8, 256> MakeReverse() {
  std::array<quint8, 256> table{};
  for (int i = 0; i < 64; ++i) table[quint8(kAlphabet[i])] = quint8(i);
  return table;
}
constexpr std::array<quint8, 256> kReverse = MakeReverse();

}  // namespace

QString fwBase64::EncodeArr(const QByteArray& bytInput) const {
  if (bytInput.isEmpty()) return QString();
  const auto* in = reinterpret_cast<const quint8*>(bytInput.constData());
  const qsizetype n = bytInput.size();
  QByteArray out;
  out.reserve((n + 2) / 3 * 4);
  qsizetype i = 0;
  // Three bytes become four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5, 46, so "TWFu".
  for (; i + 3 <= n; i += 3) {
    out.append(kAlphabet[in[i] >> 2]);
    out.append(kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)]);
    out.append(kAlphabet[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)]);
    out.append(kAlphabet[in[i + 2] & 63]);
  }
  if (n - i == 2) {
    out.append(kAlphabet[in[i] >> 2]);
    out.append(kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)]);
    out.append(kAlphabet[(in[i + 1] & 15) << 2]);
    out.append('=');
  } else if (n - i == 1) {
    out.append(kAlphabet[in[i] >> 2]);
    out.append(kAlphabet[(in[i] & 3) << 4]);
    out.append("==");
  }
  if (out.size() <= kLineLength) return QString::fromLatin1(out);
  QByteArray lines;
  lines.reserve(out.size() + out.size() / kLineLength * 2);
  for (qsizetype at = 0; at < out.size(); at += kLineLength) {
    const QByteArray run = out.mid(at, kLineLength);
    lines.append(run);
    // Only full runs get a break: 10000 characters end with CR LF, but exactly 5000 have already
    // returned without one.
    if (run.size() == kLineLength) lines.append("\r\n");
  }
  return QString::fromLatin1(lines);
}

QByteArray fwBase64::DecodeArr(const QString& sInput) const {
  QByteArray text = sInput.toLatin1();
  text.replace("\r\n", "");
  text.replace("=", "");
  if (text.isEmpty()) {
    throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument), QString(),
                          QStringLiteral("There is no Base64 text to decode."));
  }
  // The "=" signs must be gone by now, or each would be decoded as a zero value.
  for (char& c : text) c = char(kReverse[quint8(c)]);
  const auto* v = reinterpret_cast<const quint8*>(text.constData());
  const qsizetype n = text.size();
  QByteArray out;
  out.reserve(n / 4 * 3 + 2);
  qsizetype i = 0;
  for (; i + 4 <= n; i += 4) {
    // The cast to char drops the bits above the low eight.
    out.append(char((v[i] << 2) | (v[i + 1] >> 4)));
    out.append(char(((v[i + 1] & 15) << 4) | (v[i + 2] >> 2)));
    out.append(char(((v[i + 2] & 3) << 6) | v[i + 3]));
  }
  // Two leftover characters give one byte and three give two: "TWE" (19, 22, 4) gives 77 and 97. A
  // single one holds only 6 bits and is dropped.
  if (n - i >= 2) out.append(char((v[i] << 2) | (v[i + 1] >> 4)));
  if (n - i == 3) out.append(char(((v[i + 1] & 15) << 4) | (v[i + 2] >> 2)));
  return out;
}

QString fwBase64::Encode(const QString& sInput) const {
  if (sInput.isEmpty()) return QString();
  return EncodeArr(sInput.toLatin1());
}

QString fwBase64::Decode(const QString& sInput) const {
  // Empty text returns here because DecodeArr would throw on it; "=" alone still throws.
  if (sInput.isEmpty()) return QString();
  return QString::fromLatin1(DecodeArr(sInput));
}

QString fwBase64::EncodeFromFile(const QString& sFileName) const {
  // Opened as the clients open what they send: a link put under the name
  // is not followed, and a pipe does not hold the caller.
  QString error;
  const int fd = OpenSourceFile(sFileName, error);
  if (fd < 0) return QString();
  QFile file;
  // The file object closes the descriptor only once this open succeeds; until then it must be
  // closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return QString();
  }
  const QByteArray bytes = file.readAll();
  // A short read gives the empty text rather than the encoding of part of the file.
  if (bytes.size() != file.size()) return QString();
  return EncodeArr(bytes);
}

void fwBase64::DecodeToFile(const QString& sInput, const QString& sFileName) const {
  if (QFile::exists(sFileName)) {
    throw common::QmError(common::kBase64FileExists, common::DescriptionOf(common::kBase64FileExists), sFileName);
  }
  // Decoded before the file is created, so text that cannot be decoded leaves no empty file
  // behind.
  const QByteArray bytes = DecodeArr(sInput);
  QFile file(sFileName);
  // NewOnly: a file that appeared since the check is not overwritten either.
  // It makes a new entry or none (O_CREAT | O_EXCL): a link or a pipe put at
  // the name is neither followed nor opened, so the name is safe to use.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), sFileName,
                          file.errorString());
  }
}

}  // namespace ferrywing

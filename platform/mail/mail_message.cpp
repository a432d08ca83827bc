#include "platform/mail/mail_message.h"

#include <QLocale>
#include <QRandomGenerator>

#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"

namespace platform::mail {
namespace {

constexpr qsizetype kBase64LineLength = 76;
// Raw bytes an RFC 2047 word may carry so the word stays within 75 characters.
constexpr qsizetype kEncodedWordBytes = 45;

bool IsPlainAscii(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
  }
  return true;
}

QByteArray Base64Lines(const QByteArray& bytes) {
  const QByteArray encoded = bytes.toBase64();
  QByteArray out;
  out.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2 + 2);
  for (qsizetype at = 0; at < encoded.size(); at += kBase64LineLength) {
    out += encoded.mid(at, kBase64LineLength) + "\r\n";
  }
  return out;
}

// RFC 2047 words, each whole UTF-8 characters, folded onto lines of their own.
QByteArray EncodedWords(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  QByteArrayList words;
  qsizetype start = 0;
  while (start < utf8.size()) {
    qsizetype end = std::min(start + kEncodedWordBytes, utf8.size());
    // Never cut inside a character: continuation bytes are 10xxxxxx.
    while (end < utf8.size() && end > start + 1 && (uchar(utf8[end]) & 0xc0) == 0x80) --end;
    words.append("=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=");
    start = end;
  }
  return words.join("\r\n ");
}

QByteArray HeaderText(const QString& text) {
  return IsPlainAscii(text) ? text.toLatin1() : EncodedWords(text);
}

// A file name as a MIME parameter: quoted when plain, RFC 2231 otherwise,
// every byte of the name kept. A name that is no UTF-8 goes as ISO-8859-1,
// where each byte is a character of its own: two names never arrive as one.
QByteArray FileNameParameter(const char* name, const QString& fileName) {
  if (IsPlainAscii(fileName) && !fileName.contains('"') && !fileName.contains('\\')) {
    return QByteArray(name) + "=\"" + fileName.toLatin1() + "\"";
  }
  const QByteArray bytes = common::NameBytes(fileName);
  const QByteArray charset = common::IsTextName(fileName) ? "UTF-8" : "ISO-8859-1";
  return QByteArray(name) + "*=" + charset + "''" + bytes.toPercentEncoding();
}

// The name after the path's last "/", as the system gave it.
QString FileNamePart(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Every line break of the text, whichever of CR LF, LF CR, CR or LF, as CR LF.
QByteArray WithCrLf(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 16);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    out += QLatin1String("\r\n");
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
  }
  return out.toUtf8();
}

}  // namespace

void CheckHeaderText(const QString& text) {
  if (text.contains('\r') || text.contains('\n') || text.contains(QChar(0))) {
    throw common::QmError(common::kMailHeaderInvalid, common::DescriptionOf(common::kMailHeaderInvalid), {},
                          QString(text).replace('\r', ' ').replace('\n', ' ').replace(QChar(0), ' '));
  }
}

QByteArray ComposeMessage(const MailMessage& message, const QDateTime& date) {
  CheckHeaderText(message.from);
  CheckHeaderText(message.subject);
  for (const QString& to : message.to) CheckHeaderText(to);

  const QByteArray boundary = "=_part_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "_" +
                              QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  QByteArray out;
  out += "Date: " + QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
         " +0000\r\n";
  out += "From: " + message.from.toUtf8() + "\r\n";
  out += "To: " + message.to.join(QStringLiteral(", ")).toUtf8() + "\r\n";
  out += "Subject: " + HeaderText(message.subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";

  out += "--" + boundary + "\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  out += Base64Lines(WithCrLf(message.body));
  for (qsizetype k = 0; k < message.attachments.size(); ++k) {
    const QString& path = message.attachments[k];
    const QString fileName = FileNamePart(path);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: application/octet-stream; " + FileNameParameter("name", fileName) + "\r\n";
    out += "Content-Disposition: attachment; " + FileNameParameter("filename", fileName) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += Base64Lines(k < message.attachmentData.size() ? message.attachmentData[k] : common::ReadFileBytes(path));
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace platform::mail

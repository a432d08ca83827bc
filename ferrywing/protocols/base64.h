#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648). Encoding
// breaks lines after every 5000 characters; decoding is lenient: line
// breaks and every "=" are dropped and any other character outside the
// alphabet counts as "A".

#include <QByteArray>
#include <QString>

namespace ferrywing {

class fwBase64 {
 public:
  QString EncodeArr(const QByteArray& bytInput) const;
  // Throws common::QmError when nothing is left after the removals.
  QByteArray DecodeArr(const QString& sInput) const;
  // Texts go to bytes one Latin-1 character per byte, and back.
  QString Encode(const QString& sInput) const;
  QString Decode(const QString& sInput) const;
  // The empty text when the file cannot be read.
  QString EncodeFromFile(const QString& sFileName) const;
  // Throws common::QmError: "File already exists." when the file is there,
  // the file's own error when it cannot be written.
  void DecodeToFile(const QString& sInput, const QString& sFileName) const;
};

}  // namespace ferrywing

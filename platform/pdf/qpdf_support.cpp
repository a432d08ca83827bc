#include "platform/pdf/qpdf_support.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QIODevice>
#include <cerrno>
#include <cstdio>

#include "common/file_move.h"
#include "common/name_bytes.h"
#include "common/text_file.h"

namespace platform::pdf {

common::QmError ToQmError(const std::exception& error) {
  const QString text = QString::fromStdString(error.what());
  if (const auto* system = dynamic_cast<const QPDFSystemError*>(&error)) {
    return common::QmError(common::QmError::FromErrno(system->getErrno()).number(), text);
  }
  if (dynamic_cast<const QPDFExc*>(&error)) return common::QmError(common::kInvalidFileFormat, text);
  return common::QmError(common::kInternalError, text);
}

namespace {

// The writer's output straight into the file being replaced. Collecting the
// whole document in memory first cost two copies of every page's image and
// most of the conversion's time; the replacement still checks every write,
// so a full disk fails the write instead of committing a short file.
class DevicePipeline : public Pipeline {
 public:
  explicit DevicePipeline(QIODevice& device) : Pipeline("output file", nullptr), device_(device) {
    buffer_.reserve(kChunk);
  }
  // The writer sends its structure a few bytes at a time: gathered into
  // chunks rather than one system call each.
  void write(unsigned char const* data, size_t len) override {
    if (buffer_.size() + qsizetype(len) > kChunk) Flush();
    if (qsizetype(len) >= kChunk) {
      device_.write(reinterpret_cast<const char*>(data), qint64(len));
      return;
    }
    buffer_.append(reinterpret_cast<const char*>(data), qsizetype(len));
  }
  void finish() override { Flush(); }
  void Flush() {
    if (buffer_.isEmpty()) return;
    device_.write(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr qsizetype kChunk = 256 * 1024;
  QIODevice& device_;
  QByteArray buffer_;
};

}  // namespace

common::QmError PdfNotFound(const QString& path) {
  return common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound) + ": " + path, path);
}

bool ReadPdfFileIfThere(QPDF& document, const QString& path) {
  const int fd = common::OpenInSharedFolder(path, O_RDONLY);
  if (fd < 0) return false;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    throw common::QmError::FromErrno(error, path);
  }
  // Damage qpdf can work round is no news to the operator; what it cannot is
  // thrown. qpdf closes the file with the document.
  document.setSuppressWarnings(true);
  WithQmErrors([&] { document.processFile(common::NameBytes(path).constData(), file, true); });
  return true;
}

void ReadPdfFile(QPDF& document, const QString& path) {
  if (!ReadPdfFileIfThere(document, path)) throw PdfNotFound(path);
}

void WritePdfTo(QPDF& document, common::FileReplacement& file) {
  WithQmErrors([&] {
    DevicePipeline out(file.device());
    QPDFWriter writer(document);
    writer.setOutputPipeline(&out);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    out.Flush();
  });
}

void WritePdfFile(QPDF& document, const QString& path, common::ExistingTarget existing) {
  common::FileReplacement file(path);
  WritePdfTo(document, file);
  try {
    file.Commit(existing);
  } catch (const common::QmError& e) {
    // The temporary gone, the rename was made: only the folder's flush failed.
    if (QFile::exists(file.temporaryPath())) throw;
    throw common::MovedNotFlushed(e.number(), e.description(), e.path(), e.detail());
  }
}

}  // namespace platform::pdf

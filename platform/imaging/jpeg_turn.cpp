/*
 * Turns JPEG data by handing the compressed stream to tjTransform, either for a file or for a byte
 * array. Both ways read the header, check that the sides are whole coding blocks, and ask for a
 * perfect transform, which fails rather than leave an edge unturned. The file version keeps one
 * lock from the read to the replacement and tells unreadable files (an exception) from unsuitable
 * ones (false); the in-memory version answers every failure with an empty array.
 */
#include "platform/imaging/jpeg_turn.h"

#include <turbojpeg.h>

#include <QFile>
#include <memory>

#include "common/file_move.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/system/document_lock.h"

namespace platform::imaging {

namespace {

struct Handle {
  tjhandle handle = tjInitTransform();
  ~Handle() {
    if (handle) tjDestroy(handle);
  }
};

// The library counts its rotations clockwise, so a left turn is the 270 degree one.
int OperationOf(JpegTurn turn) {
  switch (turn) {
    case JpegTurn::Right: return TJXOP_ROT90;
    case JpegTurn::Left: return TJXOP_ROT270;
    case JpegTurn::Half: return TJXOP_ROT180;
    case JpegTurn::MirrorAcross: return TJXOP_HFLIP;
    case JpegTurn::MirrorDown: return TJXOP_VFLIP;
    case JpegTurn::Transpose: return TJXOP_TRANSPOSE;
    case JpegTurn::Transverse: return TJXOP_TRANSVERSE;
  }
  return TJXOP_NONE;
}

// The range test must come first, as subsampling indexes both tables. With 4:2:0 the block unit is
// 16 by 16: 1600 by 1200 passes (1200 is 75 units), 1600 by 1080 does not (67.5).
bool AlignedToBlocks(int width, int height, int subsampling) {
  return subsampling >= 0 && subsampling < TJ_NUMSAMP && width % tjMCUWidth[subsampling] == 0 &&
         height % tjMCUHeight[subsampling] == 0;
}

}  // namespace

QByteArray TurnJpegDataLosslessly(const QByteArray& data, JpegTurn turn) {
  Handle tj;
  if (!tj.handle) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  const auto size = static_cast<unsigned long>(data.size());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj.handle, bytes, size, &width, &height, &subsampling, &colourspace) != 0 ||
      !AlignedToBlocks(width, height, subsampling)) {
    return {};
  }
  tjtransform transform{};
  transform.op = OperationOf(turn);
  transform.options = TJXOPT_PERFECT;
  // A null buffer with size 0 lets tjTransform allocate the output, which then has to be released
  // with tjFree.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const int failed = tjTransform(tj.handle, bytes, size, 1, &out, &outSize, &transform, 0);
  QByteArray turned;
  // QByteArray copies the bytes here, so the library's buffer can be freed right after.
  if (failed == 0 && out) turned = QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize));
  if (out) tjFree(out);
  return turned;
}

bool TurnJpegLosslessly(const QString& path, JpegTurn turn) {
  const system::DocumentLock lock(path);
  QFile in;  // the one way in: a link or pipe at the name is refused
  if (!common::OpenSharedFileForReading(in, path)) {
    throw common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound) + ": " + path, path);
  }
  const QByteArray data = in.readAll();
  // The data are in memory by now; closing keeps this function from holding the file open while it
  // is replaced.
  in.close();
  Handle tj;
  if (!tj.handle) throw common::QmError(common::kInternalError, QString::fromUtf8(tjGetErrorStr()));
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj.handle, reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<unsigned long>(data.size()), &width, &height, &subsampling, &colourspace) != 0) {
    throw common::QmError(
        common::kInvalidFileFormat,
        QStringLiteral("Invalid file format: %1 (%2)").arg(path, QString::fromUtf8(tjGetErrorStr2(tj.handle))), path);
  }
  if (subsampling < 0 || subsampling >= TJ_NUMSAMP || width % tjMCUWidth[subsampling] != 0 ||
      height % tjMCUHeight[subsampling] != 0) {
    return false;
  }
  tjtransform transform{};
  transform.op = OperationOf(turn);
  transform.options = TJXOPT_PERFECT;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (tjTransform(tj.handle, reinterpret_cast<const unsigned char*>(data.constData()),
                  static_cast<unsigned long>(data.size()), 1, &out, &outSize, &transform, 0) != 0) {
    if (out) tjFree(out);
    return false;
  }
  // From here the buffer frees itself, also when writing the replacement throws.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, [](unsigned char* p) { tjFree(p); });
  common::FileReplacement file(path);
  file.device().write(reinterpret_cast<const char*>(out), qint64(outSize));
  file.Commit();
  return true;
}

}  // namespace platform::imaging

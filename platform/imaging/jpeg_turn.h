#pragma once
// Turning a JPEG file without decoding it (libjpeg-turbo's lossless
// transform), so turning a photo four times gives back its pixels.

#include <QByteArray>
#include <QString>

namespace platform::imaging {

// The quarter turns, and the mirror images: left and right swapped, top
// and bottom swapped, and about either diagonal.
enum class JpegTurn { Right, Left, Half, MirrorAcross, MirrorDown, Transpose, Transverse };

// Turns the JPEG file at path in place (a temporary file renamed over it).
// False, with the file untouched, when the picture's size is not a whole
// number of its coding blocks: the turn would then lose its edge, and the
// caller decodes and encodes it instead. Throws common::QmError when the
// file cannot be read or written.
bool TurnJpegLosslessly(const QString& path, JpegTurn turn);

// The same turn of a whole JPEG stream in memory (a TIFF page's strip with
// its tables): the turned stream, or an empty one when its size is not a
// whole number of its coding blocks or it cannot be read.
QByteArray TurnJpegDataLosslessly(const QByteArray& data, JpegTurn turn);

}  // namespace platform::imaging

#pragma once
// The Qt platform a program with windows starts on. A display named in the
// environment may be gone (a run scheduled from a session that has ended),
// and Qt would abort on it, where the program should rather go on drawing
// nowhere or say that it needs a display.

#include <QByteArray>
#include <QString>

namespace common {

// The platforms asked for (or the desktop's own when none was), each tried in
// turn, and then the one that draws nowhere.
QByteArray WithOffscreenFallback(QByteArray platform);

// Qt's platforms that draw nowhere: nobody can see a box there, let alone
// answer it.
bool DrawsNowhere(const QString& platformName);

// Whether every platform asked for (QT_QPA_PLATFORM, ';'-separated) draws
// nowhere: a run asked so shows nothing, whichever of them Qt takes.
bool AsksOnlyToDrawNowhere(const QByteArray& askedPlatforms);

}  // namespace common

/*
 * Builds and judges the ';'-separated platform lists that Qt tries in order.
 */
#include "common/display_platform.h"

#include <QList>
#include <QtGlobal>

namespace common {

QByteArray WithOffscreenFallback(QByteArray platform) {
  if (platform.isEmpty()) platform = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "wayland;xcb";
  // A list that already names offscreen keeps its order and gets no second entry.
  if (platform.split(';').contains("offscreen")) return platform;
  return platform + ";offscreen";
}

bool DrawsNowhere(const QString& platformName) {
  return platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal");
}

bool AsksOnlyToDrawNowhere(const QByteArray& askedPlatforms) {
  // Stays false for an empty list or bare semicolons, so asking for nothing is not asking to draw
  // nowhere; "offscreen;xcb" fails at xcb.
  bool any = false;
  for (const QByteArray& platform : askedPlatforms.split(';')) {
    if (platform.trimmed().isEmpty()) continue;
    if (!DrawsNowhere(QString::fromLatin1(platform.trimmed()))) return false;
    any = true;
  }
  return any;
}

}  // namespace common

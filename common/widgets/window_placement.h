#pragma once
// A main window's place on the screen as the programs keep it between runs.
// Qt moves a window by its outer corner but sizes it by its inner area, so a
// placement read back must be applied in the measure it was saved in: a
// saved outer size restored as the inner size grows the window by its frame
// at every start. A placement from a larger screen (a laptop that was on a
// big monitor) is fitted into the screen the window is on.

#include <QMargins>
#include <QRect>
#include <QWidget>

namespace common {

// The window's outer rectangle, frame included, in pixels.
QRect OuterRect(QWidget& window);

// The window frame's widths on each side; known once the window system has
// the window, so this makes the platform window when there is none yet.
QMargins FrameMargins(QWidget& window);

// `outer` moved and, where it is larger, shrunk to lie within `area`.
QRect FitIntoArea(const QRect& outer, const QRect& area);

// Gives the window the outer rectangle `outer`, fitted into the available
// area of the screen that holds most of it (the primary screen otherwise).
void PlaceWindow(QWidget& window, const QRect& outer);

}  // namespace common

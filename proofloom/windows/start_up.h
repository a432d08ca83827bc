#pragma once
// The viewer's start: the start folder from the arguments, then the window
// loads and shows.

#include <QStringList>

namespace proofloom {

class frmThumbnail;
struct ProofloomState;

// Reads the start folder from the arguments (element 0 the program), loads
// the window and shows it.
void RunProofloom(ProofloomState& state, frmThumbnail& window, const QStringList& arguments);

}  // namespace proofloom

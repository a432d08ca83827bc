/*
 * Stores the start folder in the state before Form_Load runs, and shows the window only once
 * loaded.
 */
#include "proofloom/windows/start_up.h"

#include "proofloom/engine/command_line.h"
#include "proofloom/windows/main_window.h"

namespace proofloom {

void RunProofloom(ProofloomState& state, frmThumbnail& window, const QStringList& arguments) {
  state.StartFolder = StartFolder(arguments.mid(1));
  window.Form_Load();
  window.show();
}

}  // namespace proofloom

#include "ferrywing/engine/transfer_run.h"

#include "ferrywing/engine/ferrywing_state.h"

namespace ferrywing {

// The transfer run comes with the protocol clients; until then a run says
// plainly that nothing was sent, so a scheduled "/run" never passes for done.
void RunTransfer(FerrywingState& app) {
  ReportError(app,
              QStringLiteral("Transfer Error: this build of Ferrywing cannot run transfers yet; nothing was sent."));
}

}  // namespace ferrywing

#pragma once
// The transfer run of a project.

namespace ferrywing {

struct FerrywingState;

// Runs every transfer of theProject in order. Failures are shown as errors.
void RunTransfer(FerrywingState& app);

}  // namespace ferrywing

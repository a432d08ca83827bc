#pragma once
// The boxes of a run the scheduler started: nobody is there to read or
// close one, and cron's mail may go nowhere, so each box is answered at once
// as without a display (its text on standard error, an error remembered)
// and its text also goes into the project's transfer log, where the
// administrator looks for what became of the run.

#include "common/prompter.h"
#include "ferrywing/engine/ferrywing_state.h"

namespace ferrywing {

class RunLogPrompter : public common::UnattendedPrompter {
 public:
  explicit RunLogPrompter(FerrywingState& app) : app_(app) {}

  common::MsgResult Message(const common::MessageRequest& request) override;
  std::optional<QString> Input(const common::InputRequest& request) override;
  using Prompter::Message;

 private:
  // Appends the box's line, as standard error has it, to the log of the
  // project as it stands when the box comes; nothing when logging is off.
  void Log(const QString& title, const QString& text);

  FerrywingState& app_;
};

}  // namespace ferrywing

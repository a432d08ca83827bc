#pragma once

#include <QPointer>
#include <QWidget>

#include "common/prompter.h"

namespace common {

// Message and input boxes as Qt dialogs, owned by the given window. While
// this process holds a lock on a shared document no box may wait for the
// operator (another station waits for as long as it stands): the box is
// answered as a run without a display answers it, and shown, never dropped,
// as soon as the locks are let go.
class QtPrompter : public Prompter {
 public:
  explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
  MsgResult Message(const MessageRequest& request) override;
  std::optional<QString> Input(const InputRequest& request) override;
  using Prompter::Message;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace common

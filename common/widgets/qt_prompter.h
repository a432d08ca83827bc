#pragma once

#include <QPointer>
#include <QWidget>

#include "common/prompter.h"

namespace common {

// Message and input boxes as Qt dialogs, owned by the given window.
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

#pragma once
// Message boxes and input boxes, asked for by engine code that never touches a
// widget. The windows install the Qt prompter; tests a scripted one; runs
// without a display the unattended one.

#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace common {

enum class MsgButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgResult { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageRequest {
  QString text;
  QString title;
  MsgButtons buttons = MsgButtons::OK;
  MsgIcon icon = MsgIcon::None;
  int defaultButton = 0;  // 0 the first button, 1 the second, 2 the third
};

struct InputRequest {
  QString prompt;
  QString title;
  QString defaultText;
};

// The default button of a Yes/No question whose Yes throws something away
// (files, a batch's indexes): Enter answers No.
constexpr int kNoByDefault = 1;

// The buttons of a box in their order, and the answer a box gives when the
// user just presses Enter.
std::vector<MsgResult> ButtonsOf(MsgButtons buttons);
MsgResult DefaultAnswer(const MessageRequest& request);
// The answer of a run without a display: Cancel where the box has it, else
// No, else Abort, else its default.
MsgResult UnattendedAnswer(const MessageRequest& request);
// The box on standard error ("Title: text"), its line breaks (CR, LF or
// both) as newlines.
void WriteToStandardError(const QString& title, const QString& text);

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual MsgResult Message(const MessageRequest& request) = 0;
  // The text entered; empty when the box was cancelled.
  virtual std::optional<QString> Input(const InputRequest& request) = 0;

  // Shorthand for a box.
  MsgResult Message(const QString& text, const QString& title, MsgButtons buttons = MsgButtons::OK,
                    MsgIcon icon = MsgIcon::None, int defaultButton = 0);
};

// For tests: answers from a queue and records every box it was asked. A box
// asked for while this process holds a lock on a shared document ends the
// test program at once, naming the box: another station would wait for
// as long as the box stood (see common/shared_locks.h).
class ScriptedPrompter : public Prompter {
 public:
  struct Call {
    bool isInput = false;
    MessageRequest message;
    InputRequest input;
  };

  void QueueAnswer(MsgResult answer) { answers_.push_back(Answer{false, answer, true, {}}); }
  void QueueInput(const std::optional<QString>& text) {
    answers_.push_back(Answer{true, MsgResult::Cancel, text.has_value(), text.value_or(QString())});
  }

  // With no answer queued a box gets its default answer and an input box
  // its default text.
  MsgResult Message(const MessageRequest& request) override;
  std::optional<QString> Input(const InputRequest& request) override;
  using Prompter::Message;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<QString> MessageTexts() const;
  void Clear() { calls_.clear(); }

 private:
  struct Answer {
    bool isInput;
    MsgResult result;
    bool entered;  // an input box answered with OK
    QString text;
  };
  std::deque<Answer> answers_;
  std::vector<Call> calls_;
};

// For runs without a display: every box goes to standard error and is
// answered at once, so nothing ever waits for a person. A box with Cancel is
// cancelled, else one with No is answered No, else one with Abort is
// aborted, else it takes its default; an input box is cancelled. A box with
// the critical icon is remembered so the run can end with a failure status.
class UnattendedPrompter : public Prompter {
 public:
  MsgResult Message(const MessageRequest& request) override;
  std::optional<QString> Input(const InputRequest& request) override;
  using Prompter::Message;

  bool errorShown() const { return errorShown_; }

 private:
  bool errorShown_ = false;
};

}  // namespace common

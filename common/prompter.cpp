/*
 * Turns a request for a box into an answer without showing a widget. The button set of a request
 * gives an ordered list, and both the default answer and the unattended answer are picked from
 * that list. The scripted prompter records each request and answers from one queue shared by boxes
 * and input boxes, falling back to the request's default. The unattended one writes the request to
 * standard error and answers at once.
 */
#include "common/prompter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/shared_locks.h"

namespace common {

std::vector<MsgResult> ButtonsOf(MsgButtons buttons) {
  using R = MsgResult;
  switch (buttons) {
    case MsgButtons::OK: return {R::OK};
    case MsgButtons::OKCancel: return {R::OK, R::Cancel};
    case MsgButtons::AbortRetryIgnore: return {R::Abort, R::Retry, R::Ignore};
    case MsgButtons::YesNoCancel: return {R::Yes, R::No, R::Cancel};
    case MsgButtons::YesNo: return {R::Yes, R::No};
    case MsgButtons::RetryCancel: return {R::Retry, R::Cancel};
  }
  // Reached only by a value outside the enumeration; the list is thus never empty, which the clamp
  // in DefaultAnswer relies on.
  return {R::OK};
}

MsgResult DefaultAnswer(const MessageRequest& request) {
  const auto buttons = ButtonsOf(request.buttons);
  // An index out of range takes the nearest button: with YesNo, 5 becomes 1 and gives No, and -1
  // becomes 0 and gives Yes.
  const auto index = static_cast<size_t>(std::clamp(request.defaultButton, 0, int(buttons.size()) - 1));
  return buttons[index];
}

MsgResult UnattendedAnswer(const MessageRequest& request) {
  const auto buttons = ButtonsOf(request.buttons);
  for (MsgResult preferred : {MsgResult::Cancel, MsgResult::No, MsgResult::Abort}) {
    if (std::find(buttons.begin(), buttons.end(), preferred) != buttons.end()) return preferred;
  }
  return DefaultAnswer(request);
}

void WriteToStandardError(const QString& title, const QString& boxText) {
  // A box breaks its lines at a bare CR too; on a terminal that would send
  // the cursor back over the line just written.
  QString text = boxText;
  // The pairs go first: replacing bare CRs first would turn one CR LF into two newlines.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  // A box without a title of its own is its text alone.
  if (title.isEmpty())
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
  else
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
}

namespace {

void RefuseWhileLocked(const QString& title, const QString& text) {
  if (SharedLocksHeld() == 0) return;
  std::fprintf(stderr, "A box was asked for while this thread holds %d lock(s) on shared documents: %s: %s\n",
               SharedLocksHeld(), qUtf8Printable(title), qUtf8Printable(text));
  // abort() need not flush open streams, so the message is pushed out before it.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

MsgResult Prompter::Message(const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon,
                            int defaultButton) {
  return Message(MessageRequest{text, title, buttons, icon, defaultButton});
}

MsgResult ScriptedPrompter::Message(const MessageRequest& request) {
  RefuseWhileLocked(request.title, request.text);
  calls_.push_back(Call{false, request, {}});
  // An input answer at the front stays queued and this box gets its default, so answers must be
  // queued in the order the boxes come.
  if (!answers_.empty() && !answers_.front().isInput) {
    const MsgResult answer = answers_.front().result;
    answers_.pop_front();
    return answer;
  }
  return DefaultAnswer(request);
}

std::optional<QString> ScriptedPrompter::Input(const InputRequest& request) {
  RefuseWhileLocked(request.title, request.prompt);
  calls_.push_back(Call{true, {}, request});
  if (!answers_.empty() && answers_.front().isInput) {
    // A copy, since pop_front destroys the element.
    const Answer answer = answers_.front();
    answers_.pop_front();
    if (!answer.entered) return std::nullopt;
    return answer.text;
  }
  return request.defaultText;
}

std::vector<QString> ScriptedPrompter::MessageTexts() const {
  std::vector<QString> texts;
  for (const Call& call : calls_) texts.push_back(call.isInput ? call.input.prompt : call.message.text);
  return texts;
}

MsgResult UnattendedPrompter::Message(const MessageRequest& request) {
  WriteToStandardError(request.title, request.text);
  if (request.icon == MsgIcon::Critical) errorShown_ = true;
  return UnattendedAnswer(request);
}

std::optional<QString> UnattendedPrompter::Input(const InputRequest& request) {
  WriteToStandardError(request.title, request.prompt);
  return std::nullopt;
}

}  // namespace common

#include "common/widgets/qt_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace common;

namespace {
// Presses the button of the open message box that reads `text`, and records
// the box's title, text and button captions.
void PressWhenShown(const QString& text, QString* title, QString* body, QStringList* buttons) {
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *title = box->windowTitle();
    *body = box->text();
    for (QAbstractButton* b : box->buttons()) buttons->append(b->text().remove('&'));
    for (QAbstractButton* b : box->buttons()) {
      if (b->text().remove('&') == text) b->click();
    }
  });
}
}  // namespace

TEST(QtPrompter, ShowsTheBoxAndReturnsThePressedButton) {
  QtPrompter prompter;
  QString title, body;
  QStringList buttons;
  PressWhenShown("No", &title, &body, &buttons);
  const MsgResult r = prompter.Message("All files have been indexed.  Release this batch?", "Release Batch",
                                       MsgButtons::YesNo, MsgIcon::Question);
  EXPECT_EQ(r, MsgResult::No);
  EXPECT_EQ(title, "Release Batch");
  EXPECT_EQ(body, "All files have been indexed.  Release this batch?");
  EXPECT_EQ(buttons.size(), 2);
}

// A message whose lines break at a carriage return alone (an error number
// and description, then the question) shows the question on its own line.
TEST(QtPrompter, MessageBoxBreaksLinesAtCarriageReturns) {
  QtPrompter prompter;
  QString title, body;
  QStringList buttons;
  PressWhenShown("Yes", &title, &body, &buttons);
  const MsgResult r =
      prompter.Message("3 - No such host\rRetry logon?", "Login Error", MsgButtons::YesNo, MsgIcon::Critical);
  EXPECT_EQ(r, MsgResult::Yes);
  EXPECT_EQ(body, "3 - No such host\nRetry logon?");
}

// An input box whose prompt breaks its lines with carriage returns alone
// shows each as a line break, and OK gives the text typed.
TEST(QtPrompter, InputBoxBreaksLinesAtCarriageReturns) {
  QtPrompter prompter;
  QString title, label;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    label = box->labelText();
    box->setTextValue("2");
    box->accept();
  });
  const auto answer = prompter.Input({"Pick one.\r\r1 - a\r2 - b", "Multiple Matches Found", "1"});
  EXPECT_EQ(answer, std::optional<QString>("2"));
  EXPECT_EQ(title, "Multiple Matches Found");
  EXPECT_EQ(label, "Pick one.\n\n1 - a\n2 - b");
}

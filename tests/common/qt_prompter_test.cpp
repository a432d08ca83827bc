#include "common/widgets/qt_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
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

// The main window's captions on the offscreen platform: the viewer labels
// show whole and clear of their buttons, and the toolbar's captions stand
// on one line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "tests/quillmark/mainwindow/main_window_fixture.h"

namespace {

class CaptionsFit : public mainwindow_testing::MainWindowTest {
 protected:
  CaptionsFit() {
    w->resize(900, 700);
    w->show();
    QApplication::processEvents();
  }
  QWidget* Panel() const { return w->findChild<QWidget*>("frmIndex"); }
  // Where a label draws its text, in its parent.
  static QRect TextRect(const QLabel& label) {
    const QRect inside = label.contentsRect();
    const QRect text = QStyle::alignedRect(label.layoutDirection(), label.alignment(), label.sizeHint(), inside);
    return text.translated(label.pos());
  }
};

TEST_F(CaptionsFit, ViewerButtonLabelsShowWholeAndClearOfTheButtons) {
  const auto buttons = Panel()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
  for (const char* name : {"lblRotation", "lblNavigation", "lblDoc", "lblPage"}) {
    SCOPED_TRACE(name);
    auto* label = Panel()->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GE(label->height(), label->sizeHint().height());
    for (QPushButton* button : buttons)
      EXPECT_FALSE(TextRect(*label).intersects(button->geometry())) << button->objectName().toStdString();
  }
}

TEST_F(CaptionsFit, ToolbarPicturesFillTheIconSizeSoTheCaptionsLineUp) {
  auto* toolbar = w->findChild<QToolBar*>("Toolbar1");
  for (QAction* action : toolbar->actions()) {
    SCOPED_TRACE(action->text().toStdString());
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
    ASSERT_NE(button, nullptr);
    // A smaller picture lets the caption under it rise above the others.
    EXPECT_EQ(button->icon().actualSize(button->iconSize()), button->iconSize());
    EXPECT_EQ(button->y(), toolbar->widgetForAction(toolbar->actions().front())->y());
    EXPECT_EQ(button->height(), toolbar->widgetForAction(toolbar->actions().front())->height());
  }
}

}  // namespace

// The dialog's access keys pressed while a box is still being typed in: the
// key goes through Qt's shortcut map to the button, as a real key does, and
// the box is left before the apply reads it, as a click would leave it.
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "quillmark/options/index_tab.h"
#include "tests/quillmark/options/options_dialog_fixture.h"

namespace quillmark {
namespace {

class AccessKeys : public OptionsDialogFixture {
 protected:
  // The dialog on the screen and active, its page holding `box` shown and
  // the focus in the box, typed into and not left.
  static void TypeWithoutLeaving(frmOptions& dialog, QLineEdit* box, const QString& text) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    auto* tabs = dialog.findChild<QTabWidget*>("tbsOptions");
    for (QWidget* w = box; w && tabs; w = w->parentWidget())
      if (tabs->indexOf(w) >= 0) tabs->setCurrentIndex(tabs->indexOf(w));
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(box->hasFocus());
    box->selectAll();
    QTest::keyClicks(box, text);
    ASSERT_TRUE(box->hasFocus());
  }
  // Alt+key to the focused box, then the button's click, which an access
  // key gives after its pressed look.
  static void PressAccessKey(frmOptions& dialog, const char* button, Qt::Key key) {
    QSignalSpy clicked(dialog.findChild<QPushButton*>(button), &QPushButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    ASSERT_TRUE(clicked.count() == 1 || clicked.wait(10000)) << button;
  }
  QStringList Titles() const {
    QStringList titles;
    for (const auto& call : prompter.calls()) titles << call.message.title;
    return titles;
  }
};

// "abc" in Imprint X is made "0" by leaving the box; OK then stores 0
// instead of failing on the text.
TEST_F(AccessKeys, AltOLeavesImprintXBeforeTheApply) {
  qm.job.ImprintX = 25;
  frmOptions dialog(qm);
  TypeWithoutLeaving(dialog, Box(dialog, "txtImprintX"), "abc");
  PressAccessKey(dialog, "cmdOK", Qt::Key_O);
  EXPECT_TRUE(dialog.ApplySucceeded) << Titles().join(", ").toStdString();
  EXPECT_EQ(Box(dialog, "txtImprintX")->text(), "0");
  EXPECT_EQ(qm.job.ImprintX, 0);
}

// A field count typed and not left is the count Apply stores.
TEST_F(AccessKeys, AltAAppliesTheFieldCountAsTyped) {
  ASSERT_EQ(qm.MaxFieldIndex, 4);
  frmOptions dialog(qm);
  TypeWithoutLeaving(dialog, dialog.Index().txtMaxFields(), "7");
  PressAccessKey(dialog, "cmdApply", Qt::Key_A);
  EXPECT_TRUE(dialog.ApplySucceeded) << Titles().join(", ").toStdString();
  EXPECT_EQ(qm.MaxFieldIndex, 6);
  EXPECT_EQ(qm.FieldDefs.size(), 7u);
}

}  // namespace
}  // namespace quillmark

// The field boxes of the index panel on the offscreen platform, with the
// engine's entry handlers behind them: what the operator types, picks,
// enters and leaves.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "common/prompter.h"
#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// Sends keys and focus events to the real combo boxes of an IndexPanel and checks both the widgets
// and the state behind them. The panel is built on qm, so qm must be declared before it and
// outlives it.
class FieldEntryPanelTest : public ::testing::Test {
 protected:
  FieldEntryPanelTest() : panel(qm) {
    qm.services.Use(prompter);
    qm.ProgramFolder = program.path();
    qm.program.InvalidFileChar = QStringLiteral("_");
    qm.batch.JobIdle = false;
    qm.batch.CurrentFileIndex = 0;
    qm.batch.LastFileIndex = 0;
    qm.batch.IndexValues = IndexValueList{std::nullopt};
    InstallFieldEntryChecks(qm);
    // The dates typed in the tests are read month first, which must not depend on the machine's
    // own locale.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    panel.resize(400, 900);
  }
  ~FieldEntryPanelTest() override { QLocale::setDefault(saved); }

  // Fields 0..last of `type`, enabled, with `items` in every box's list.
  void SetUpFields(int last, const QString& type, const QStringList& items = {}) {
    qm.MaxFieldIndex = static_cast<qint16>(last);
    qm.FieldDefs.assign(size_t(last + 1), DefaultFieldRow());
    for (int field = 0; field <= last; ++field) {
      qm.FieldDefs[size_t(field)][Field::FieldType] = type;
      qm.FieldDefs[size_t(field)][Field::FieldName] = QStringLiteral("Field %1").arg(field + 1);
    }
    // The model's boxes are changed only after RefreshIndex has set them up for the new fields;
    // ShowModel then carries the enabled flag and the lists to the widgets.
    panel.RefreshIndex();
    for (FieldBox& box : qm.panel.boxes) {
      box.enabled = true;
      box.items = items;
    }
    panel.ShowModel();
  }
  // Hands the event straight to the box, so no window has to be active. The reason counts: the
  // panel treats a drop-down or a change of window differently from a move to another control.
  void Focus(int field, QEvent::Type type, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent event(type, reason);
    QApplication::sendEvent(panel.cboIndex(field), &event);
  }
  QLineEdit* Edit(int field) { return panel.cboIndex(field)->lineEdit(); }
  QColor TextColour(int field) { return panel.cboIndex(field)->palette().color(QPalette::Text); }

  // Takes the default locale when the fixture is built, before the constructor's body changes it,
  // so that the destructor can put it back.
  QLocale saved;
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  testing_support::TempFolder program;
  IndexPanel panel;
};

// The completed part is selected, so the next key replaces it. "ap" gives Apple with "ple"
// selected; Backspace takes one typed letter away, leaving "A"; "pr" then makes "Apr", which only
// Apricot fits. "Aprx" fits no entry, so it stays as typed and turns from blue to red.
TEST_F(FieldEntryPanelTest, TypingIntoAListBoxShowsTheCompletionSelected) {
  SetUpFields(0, "List", {"Apple", "Apricot"});
  QTest::keyClicks(panel.cboIndex(0), "ap");
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "Apple");
  EXPECT_EQ(Edit(0)->selectedText(), "ple");
  EXPECT_EQ(Edit(0)->selectionStart(), 2);
  QTest::keyClick(panel.cboIndex(0), Qt::Key_Backspace);
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "Apple");
  EXPECT_EQ(Edit(0)->selectedText(), "pple");
  QTest::keyClicks(panel.cboIndex(0), "pr");
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "Apricot");
  EXPECT_EQ(Edit(0)->selectedText(), "icot");
  EXPECT_EQ(TextColour(0), QColor(0, 0, 255));
  QTest::keyClick(panel.cboIndex(0), Qt::Key_X);
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "Aprx");
  EXPECT_EQ(qm.panel.box(0).text, "Aprx");
  EXPECT_EQ(TextColour(0), QColor(255, 0, 0));
}

// Both the main Return key and the keypad's Enter count, each from a different box, which makes
// the two saves.
TEST_F(FieldEntryPanelTest, ReturnInABoxPressesSaveIndex) {
  SetUpFields(1, "Text");
  QSignalSpy saves(panel.cmdSetIndex(), &QPushButton::clicked);
  QTest::keyClicks(panel.cboIndex(1), "value");
  QTest::keyClick(panel.cboIndex(1), Qt::Key_Return);
  QTest::keyClick(panel.cboIndex(0), Qt::Key_Enter);
  EXPECT_EQ(saves.count(), 2);
  EXPECT_EQ(panel.cboIndex(1)->count(), 0) << "Return adds nothing to the list";
  panel.cmdSetIndex()->setEnabled(false);
  QTest::keyClick(panel.cboIndex(1), Qt::Key_Return);
  EXPECT_EQ(saves.count(), 2) << "a disabled Save Index is not pressed";
}

TEST_F(FieldEntryPanelTest, LeavingADateBoxForAnotherControlRewritesIt) {
  SetUpFields(1, "Date");
  QTest::keyClicks(panel.cboIndex(0), "3/4/2024");
  Focus(0, QEvent::FocusOut, Qt::PopupFocusReason);
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "3/4/2024") << "its own drop-down is no leaving";
  Focus(0, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "3/4/2024") << "another window is no leaving";
  Focus(0, QEvent::FocusOut, Qt::TabFocusReason);
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "2024-03-04");
  EXPECT_EQ(TextColour(0), QColor(0, 0, 255));
  Focus(1, QEvent::FocusOut, Qt::MouseFocusReason);
  EXPECT_EQ(TextColour(1), QColor(255, 0, 0)) << "an empty date is red";
}

// The rows scroll in steps of five: field 7 lies in step 7 / 5 = 1, whose first field is 5, so it
// stands where field 2 stood before. Fifteen fields give the steps 0 to 2.
TEST_F(FieldEntryPanelTest, EnteringABoxScrollsTheRowsToIt) {
  SetUpFields(14, "Text");
  ASSERT_EQ(panel.vscIndex()->maximum(), 2);
  const int thirdRowTop = panel.cboIndex(2)->y();
  Focus(7, QEvent::FocusIn);
  EXPECT_EQ(panel.vscIndex()->value(), 1);
  EXPECT_EQ(qm.form.FirstShownField, 5);
  EXPECT_EQ(qm.form.FocusedFieldIndex, 7);
  EXPECT_EQ(panel.cboIndex(7)->y(), thirdRowTop) << "the rows moved with the scroll bar";
  Focus(0, QEvent::FocusIn);
  EXPECT_EQ(panel.vscIndex()->value(), 0);
  Focus(12, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(panel.vscIndex()->value(), 0) << "coming back from another window enters nothing";
  EXPECT_EQ(qm.form.FocusedFieldIndex, 0);
}

// Setting the index from code does not emit activated, which Qt keeps for a choice by the user, so
// the test emits it. The field goes into the file name, so the slash in "a/b" becomes the
// configured "_" in both widget and model.
TEST_F(FieldEntryPanelTest, PickingAnEntryRunsTheLeaveCheck) {
  SetUpFields(0, "List", {"a/b", "c"});
  qm.FieldDefs[0][Field::FieldInFilename] = "True";
  qm.batch.AutomaticProcessing = true;
  panel.cboIndex(0)->setCurrentIndex(0);
  emit panel.cboIndex(0)->activated(0);
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "a_b");
  EXPECT_EQ(qm.panel.box(0).text, "a_b");
}

}  // namespace

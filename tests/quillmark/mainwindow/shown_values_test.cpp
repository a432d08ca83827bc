// What the operator sees is what Save Index stores: after every move the
// field boxes on screen (their texts and colours, not the model behind
// them) hold the values of the file the status bar names, the focus is in
// the default field and a file marked for deletion shows its cross.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"

using namespace quillmark;
using common::MsgResult;
using mainwindow_testing::ViewerTest;

namespace {

constexpr int kReference = 0;  // Text, required, the default field
constexpr int kKind = 1;       // List from kinds.txt
constexpr int kDate = 2;       // Date, TODAY

class ShownValues : public ViewerTest {
 protected:
  ShownValues() {
    InstallFieldEntryChecks(qm);  // as the program does
    common::WriteTextFile(common::JoinPath(qm.ProgramFolder, "kinds.txt"), "INV\r\nCRN\r\n");
    SetField(kReference, "Text");
    SetAttribute(kReference, Field::FieldName, "Reference");
    SetAttribute(kReference, Field::FieldRequired, "1");
    SetField(kKind, "List", "kinds.txt");
    SetField(kDate, "Date", "TODAY");
    qm.job.DefaultField = kReference;
    qm.batch.BatchStartTime = QDateTime(QDate(2026, 12, 15), QTime(9, 30));
  }

  // Five one-page files; file 3 has no reference (the blank one), file 1 is
  // marked for deletion when asked.
  void Start(bool markFile1 = false) {
    MakeBatch({"58210", "58211", "58212", "", "58214"});
    for (int i = 0; i < 5; ++i) (*(*qm.batch.IndexValues)[size_t(i)])[kKind] = i % 2 ? "CRN" : "INV";
    if (markFile1) (*qm.batch.BatchFiles)[1][BatchFile::Mark] = "1";
    w->RefreshIndex();
    w->show();
    QApplication::setActiveWindow(w.get());
    w->SetupJobInProgressScreen();
    LoadIndex(qm);
    w->PageButtonDisable();
  }
  void Go(int file) {
    qm.batch.CurrentFileIndex = file;
    LoadIndex(qm);
    w->PageButtonDisable();
  }
  QComboBox* Box(int field) const { return w->frmIndex()->cboIndex(field); }
  // The focus in the Kind box, as an operator who clicked there.
  void FocusKind() {
    Box(kKind)->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Box(kKind)->hasFocus());
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
  }
  static QColor TextColour(const QComboBox* box) { return box->palette().color(QPalette::Text); }

  // Every box as the file's stored values give it: black when stored, blue
  // when the file has nothing for it yet.
  void ExpectShown(int file, const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(qm.batch.CurrentFileIndex, file);
    EXPECT_EQ(w->StatusPanel(2).section(' ', 0, 3), QString("File %1 of 5").arg(file + 1));
    const QStringList stored = Values(file);
    EXPECT_EQ(Box(kReference)->currentText(), stored.value(kReference));
    EXPECT_EQ(Box(kKind)->currentText(), stored.value(kKind));
    EXPECT_EQ(Box(kDate)->currentText(), "2026-12-15");
    for (int field : {kReference, kKind, kDate}) {
      const QColor wanted = stored.value(field).isEmpty() ? QColor(0, 0, 255) : QColor(0, 0, 0);
      EXPECT_EQ(TextColour(Box(field)), wanted) << field;
    }
    EXPECT_TRUE(Box(kReference)->hasFocus() || Box(kReference)->lineEdit()->hasFocus());
  }
};

struct MoveCase {
  const char* name;
  int from;
  Qt::Key key;
  int to;
};

class MoveCommands : public ShownValues, public ::testing::WithParamInterface<MoveCase> {};

// The focus sits in another box, as after clicking there; the command's
// key reaches the window through that box.
TEST_P(MoveCommands, EveryBoxShowsTheLoadedFile) {
  const MoveCase& c = GetParam();
  Start();
  Go(c.from);
  FocusKind();
  if (c.key == Qt::Key_F11) prompter.QueueInput(QString::number(c.to + 1));
  if (c.key == Qt::Key_Return) Box(kKind)->setEditText("INV");
  Key(c.key);
  ExpectShown(c.to, c.name);
  if (c.key == Qt::Key_Return) {
    EXPECT_EQ(Values(c.from).value(kKind), "INV");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveCommands,
                         ::testing::Values(MoveCase{"F5NextPage", 0, Qt::Key_F5, 1},
                                           MoveCase{"F4PreviousPage", 2, Qt::Key_F4, 1},
                                           MoveCase{"F3LastPage", 0, Qt::Key_F3, 4},
                                           MoveCase{"F2FirstPage", 2, Qt::Key_F2, 0},
                                           MoveCase{"F6FirstDocument", 4, Qt::Key_F6, 0},
                                           MoveCase{"F7PreviousDocument", 2, Qt::Key_F7, 1},
                                           MoveCase{"F8NextDocument", 0, Qt::Key_F8, 1},
                                           MoveCase{"F9LastDocument", 0, Qt::Key_F9, 4},
                                           MoveCase{"F11Jump", 0, Qt::Key_F11, 2},
                                           MoveCase{"F12NextBlank", 0, Qt::Key_F12, 3},
                                           MoveCase{"ReturnSavesAndMovesOn", 1, Qt::Key_Return, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Save All walks the files from file 0 and stops at the blank one, whose
// values are on screen with the refusal.
TEST_F(ShownValues, SaveAllShowsTheFileItStopsAt) {
  Start();
  Go(1);
  FocusKind();
  prompter.QueueAnswer(MsgResult::Yes);
  w->frmIndex()->cmdSetAll()->click();
  EXPECT_EQ(Titles(), QStringList({"Save all indexes", "Index validation failed"}));
  ExpectShown(3, "Save All");
}

// What was keyed on screen is what is stored, file after file, with F8 and
// Return as an operator keys them.
TEST_F(ShownValues, KeyedValuesAreStoredAsShown) {
  Start();
  for (int file = 0; file < 3; ++file) {
    Box(kReference)->setFocus(Qt::MouseFocusReason);
    Box(kReference)->lineEdit()->selectAll();
    QTest::keyClicks(Box(kReference)->lineEdit(), QString("R%1").arg(file));
    const QString shown = Box(kReference)->currentText();
    Key(Qt::Key_Return);
    EXPECT_EQ(Values(file).value(kReference), shown) << file;
    ExpectShown(file + 1, "after Return");
  }
  Key(Qt::Key_F8);
  ExpectShown(4, "after F8");
}

// A file marked for deletion shows the cross on its page when a move loads it.
TEST_F(ShownValues, AMarkedFileShowsItsCross) {
  Start(/*markFile1=*/true);
  EXPECT_FALSE(view().document().hasGroup("DELETE"));
  FocusKind();
  Key(Qt::Key_F8);
  ExpectShown(1, "marked");
  EXPECT_TRUE(w->StatusPanel(2).endsWith(" MARKED FOR DELETION"));
  EXPECT_TRUE(view().document().hasGroup("DELETE"));
  Key(Qt::Key_F8);
  EXPECT_FALSE(view().document().hasGroup("DELETE"));
}

}  // namespace

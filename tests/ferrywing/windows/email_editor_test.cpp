/*
 * Drives the e-mail editor through its real controls and checks what reaches the component behind
 * it. Keys and clicks go to the widgets, found by object name. The tests then compare two sides:
 * what the boxes show, and the message stored for each file set in the component. The selected
 * line of the list decides whose message the boxes show and change, so most tests add file sets
 * and pick a row before typing. Refusals are read from the messages the fixture collects.
 */
#include "ferrywing/windows/email_editor.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ferrywing/engine/email_transfer.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/ferrywing/windows/editor_test_support.h"

namespace ferrywing::windows {
namespace {

using ferrywing_test::Child;
using ferrywing_test::ClickRow;
using ferrywing_test::Com;
using ferrywing_test::Lines;

// Members are destroyed in reverse order, so mainWindow goes before the host and the project
// fixture that the editor was given. Keep fx first, since host is built from its project.
class EmailEditorTest : public testing::Test {
 protected:
  EmailEditorTest() : host(fx.project()) {
    // The cast relies on the component type asked for: kEmailComponent must yield an EmailEditor
    // model.
    auto* model = static_cast<EmailEditor*>(fx.project().AddComponent("Mail", kEmailComponent));
    host.curComName = "Mail";
    mainWindow.resize(900, 700);
    editor = new frmEmail(host, *model, fx.prompter, &mainWindow);
    editor->ResizeForm(12300, 10000, 780);
    // Showing a window also shows the children it already has, so this comes after the editor is
    // made.
    mainWindow.show();
  }

  fwEmailTransfer& Mail() { return Com<fwEmailTransfer>(fx.project(), "Mail"); }
  // Reads the stored message, not the boxes, so a test can tell whether an edit was handed on.
  const fwEmailInfo& Info(const QString& fs) { return Mail().infoFileSets.Item(fs); }
  QListWidget* Sets() { return Child<QListWidget>(*editor, "lstCurFS"); }
  QLineEdit* Box(const char* name) { return Child<QLineEdit>(*editor, name); }
  QPlainTextEdit* Body() { return Child<QPlainTextEdit>(*editor, "txtBody"); }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(*editor, button), Qt::LeftButton); }
  // The name goes into the combo's edit field and need not be one of its entries, which lets tests
  // enter an empty name or the prompt text.
  void Add(const QString& name) {
    Child<QComboBox>(*editor, "cmbAvailableFS")->setEditText(name);
    Click("cmdAddFileSet");
  }
  // Selecting everything first makes the new text replace the old. The keys arrive one at a time,
  // so the editor also sees each partial text: "12" passes through "1". An empty text would send
  // no key at all, hence the Delete.
  void Type(const char* box, const QString& text) {
    Box(box)->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(Box(box), Qt::Key_Delete);
    } else {
      QTest::keyClicks(Box(box), text);
    }
  }
  void ExpectShown(const QString& to, const QString& subject, const QString& body, bool byNumber, const QString& number,
                   const QString& size) {
    EXPECT_EQ(Box("txtTo")->text(), to);
    EXPECT_EQ(Box("txtSubject")->text(), subject);
    EXPECT_EQ(Body()->toPlainText(), body);
    EXPECT_EQ(Child<QRadioButton>(*editor, "opLimitNumber")->isChecked(), byNumber);
    EXPECT_EQ(Box("txtLimitNumber")->text(), number);
    EXPECT_EQ(Box("txtLimitSize")->text(), size);
  }

  ferrywing_test::FerrywingFixture fx;
  ProjectEditorHost host;
  QWidget mainWindow;
  frmEmail* editor = nullptr;
};

// The file set added last becomes the current line. bLimitType true stands for the limit by
// number.
TEST_F(EmailEditorTest, AddedFileSetsStartWithAnEmptyMessageByNumber) {
  Add("A");
  Add("B");
  EXPECT_EQ(Lines(Sets()), (QStringList{"A", "B"}));
  EXPECT_EQ(Sets()->currentRow(), 1);
  ExpectShown("", "", "", true, "1", "1024");
  for (const char* fs : {"A", "B"}) {
    EXPECT_TRUE(Info(fs).bLimitType);
    EXPECT_EQ(Info(fs).iNumber, 1);
    EXPECT_EQ(Info(fs).lSize, 1024);
    EXPECT_EQ(Info(fs).sTo, "");
  }
  EXPECT_TRUE(Box("txtTo")->isEnabled());
  EXPECT_TRUE(fx.Messages().isEmpty());
}

struct AddCase {
  const char* what;
  QStringList adds;
  QStringList listed;
  QStringList messages;
};

// The same expected names are held against the visible list and the component's keys, so a refused
// name must be missing from both.
class AddTable : public EmailEditorTest, public testing::WithParamInterface<AddCase> {};

TEST_P(AddTable, RefusesDuplicatesAndNoChoice) {
  for (const QString& a : GetParam().adds) Add(a);
  EXPECT_EQ(Lines(Sets()), GetParam().listed);
  EXPECT_EQ(Mail().fileSets.Keys(), GetParam().listed);
  EXPECT_EQ(fx.Messages(), GetParam().messages);
}

// "a" is refused after "A" because names are matched without regard to case. The combo's prompt
// text counts as no choice, like an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddTable,
    testing::Values(AddCase{"twice", {"A", "A"}, {"A"}, {"File set already exists in the list."}},
                    AddCase{"case", {"A", "a"}, {"A"}, {"File set already exists in the list."}},
                    AddCase{"prompt", {"Available File Sets"}, {}, {"Please select a file set to be added."}},
                    AddCase{"empty", {""}, {}, {"Please select a file set to be added."}}));

// Changing the row must refill the boxes: B shows its own defaults although A was just edited, and
// A's text returns when its row is clicked again.
TEST_F(EmailEditorTest, EachFileSetKeepsItsOwnMessage) {
  Add("A");
  Add("B");
  ClickRow(Sets(), 0);
  Type("txtSubject", "S");
  Type("txtTo", "a@example.org");
  ClickRow(Sets(), 1);
  ExpectShown("", "", "", true, "1", "1024");
  ClickRow(Sets(), 0);
  ExpectShown("a@example.org", "S", "", true, "1", "1024");
  EXPECT_EQ(Info("A").sSubject, "S");
  EXPECT_EQ(Info("B").sSubject, "");
}

// Emptying the box leaves the stored address as it was, so going to B and back brings the old
// address up again.
TEST_F(EmailEditorTest, AnEmptiedToBoxIsNotHandedOn) {
  Add("A");
  Add("B");
  ClickRow(Sets(), 0);
  Type("txtTo", "a@example.org");
  Type("txtTo", "");
  EXPECT_EQ(Info("A").sTo, "a@example.org");
  ClickRow(Sets(), 1);
  ClickRow(Sets(), 0);
  EXPECT_EQ(Box("txtTo")->text(), "a@example.org");
}

struct LimitCase {
  QString typed;
  qint16 stored;
};

class NumberBox : public EmailEditorTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(NumberBox, StoresOnlyWhatReadsAsANumber) {
  Add("A");
  Type("txtLimitNumber", GetParam().typed);
  EXPECT_EQ(Info("A").iNumber, GetParam().stored);
}

// An expected 1 is the starting value left in place: "abc" and "x5" read as no number after any of
// their keys. "0" does read as one and is stored.
INSTANTIATE_TEST_SUITE_P(Cases, NumberBox,
                         testing::Values(LimitCase{"abc", 1}, LimitCase{"12", 12}, LimitCase{"", 1}, LimitCase{"0", 0},
                                         LimitCase{"x5", 1}));

// The Return key makes a line break in the text box, and the stored body must hold it as "\r\n",
// not as a bare "\n".
TEST_F(EmailEditorTest, TheBodyAndTheLimitChoiceAreHandedOn) {
  Add("A");
  QTest::keyClicks(Body(), "line one");
  QTest::keyClick(Body(), Qt::Key_Return);
  QTest::keyClicks(Body(), "two");
  QTest::mouseClick(Child<QRadioButton>(*editor, "opLimitSize"), Qt::LeftButton);
  Type("txtLimitSize", "2048");
  EXPECT_EQ(Info("A").sBody, "line one\r\ntwo");
  EXPECT_FALSE(Info("A").bLimitType);
  EXPECT_EQ(Info("A").lSize, 2048);
}

// The first click comes while the list is still empty and only gives a message. After the real
// removal the boxes must go back to the defaults, so that "S" and "7" do not linger in disabled
// boxes.
TEST_F(EmailEditorTest, RemovingTheOnlyFileSetEmptiesTheBoxesAndDisablesThem) {
  Click("cmdRemoveFileSet");
  EXPECT_EQ(fx.Messages(), QStringList{"Please select a file set to remove."});
  Add("A");
  Type("txtSubject", "S");
  Type("txtLimitNumber", "7");
  Click("cmdRemoveFileSet");
  EXPECT_TRUE(Lines(Sets()).isEmpty());
  EXPECT_TRUE(Mail().fileSets.Keys().isEmpty());
  ExpectShown("", "", "", true, "1", "1024");
  EXPECT_FALSE(Box("txtTo")->isEnabled());
  EXPECT_FALSE(Body()->isEnabled());
}

// With B gone, C moves up into row 1, yet the selection goes to row 0. The subject "first" proves
// that the boxes were refilled from A.
TEST_F(EmailEditorTest, RemovingTheSelectedOfThreeShowsTheFirstRemaining) {
  for (const char* fs : {"A", "B", "C"}) Add(fs);
  ClickRow(Sets(), 0);
  Type("txtSubject", "first");
  ClickRow(Sets(), 1);
  Click("cmdRemoveFileSet");
  EXPECT_EQ(Lines(Sets()), (QStringList{"A", "C"}));
  EXPECT_EQ(Mail().fileSets.Keys(), (QStringList{"A", "C"}));
  EXPECT_EQ(Sets()->currentRow(), 0);
  EXPECT_EQ(Box("txtSubject")->text(), "first");
}

// Showing the model alone leaves the boxes disabled; Activate selects the line and enables them.
// The last check makes sure that this selection does not overwrite the stored message.
TEST_F(EmailEditorTest, ActivateSelectsTheFirstLineOfAFilledEditor) {
  // The component as a project file leaves it: a file set and its message.
  EmailEditor& model = *Mail().form();
  model.lstCurFS = {"A"};
  model.selectedFS = 0;
  model.txtTo = "to@example.org";
  model.txtSubject = "Hello";
  model.txtBody = "Body";
  model.opLimitNumber = true;
  model.txtLimitNumber = "3";
  model.txtLimitSize = "512";
  fx.project().UpdateComponent("Mail");
  // The values were passed to the component just before. Wiping the model here means that what is
  // shown later must have come back from the component. Assigning in place keeps references to the
  // model valid.
  model = EmailEditor();
  fx.project().RetrieveComponent("Mail");
  editor->ShowModel();
  EXPECT_FALSE(Box("txtTo")->isEnabled());
  editor->Activate();
  EXPECT_EQ(Sets()->currentRow(), 0);
  ExpectShown("to@example.org", "Hello", "Body", true, "3", "512");
  EXPECT_TRUE(Box("txtTo")->isEnabled());
  EXPECT_EQ(Info("A").sSubject, "Hello");
}

// Sets the default locale for one test.
struct DefaultLocale {
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~DefaultLocale() { QLocale::setDefault(before); }
  // Initialized before the constructor's body runs, so it holds the default from before the
  // change, which the destructor puts back.
  const QLocale before;
};

// "1.024" in German and "1,024" in American English both mean 1024, because the mark separates
// thousands. Reading the German text with a decimal point would give about 1.
TEST_F(EmailEditorTest, TheSizeLimitIsStoredAsTheBoxShowsIt) {
  const struct {
    QLocale::Language language;
    QLocale::Territory territory;
    const char* typed;
    qint32 stored;
  } cases[] = {
      {QLocale::German, QLocale::Germany, "1.024", 1024},
      {QLocale::German, QLocale::Germany, "300", 300},
      {QLocale::English, QLocale::UnitedStates, "1,024", 1024},
      {QLocale::English, QLocale::UnitedStates, "300", 300},
  };
  Add("A");
  Child<QRadioButton>(*editor, "opLimitSize")->click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Lives for one pass of the loop, so the earlier default is back before the next case sets its
    // own.
    const DefaultLocale locale(QLocale(c.language, c.territory));
    EXPECT_TRUE(ReadsAsNumber(c.typed));
    Type("txtLimitSize", c.typed);
    EXPECT_EQ(Info("A").lSize, c.stored);
  }
}

// Outer blanks, a sign, an exponent and a fraction are accepted. Blank text, trailing letters and
// a doubled point are not, so a number at the start is not enough.
TEST(ReadsAsNumberTest, Table) {
  for (const char* yes : {"1", " 12 ", "-3", "+4", "1e3", "2.5"}) EXPECT_TRUE(ReadsAsNumber(yes)) << yes;
  for (const char* no : {"", " ", "abc", "5x", "1..2"}) EXPECT_FALSE(ReadsAsNumber(no)) << no;
}

}  // namespace
}  // namespace ferrywing::windows

/*
 * Drives the handlers for typing in, leaving, picking in and entering an index box, and checks the
 * text, colour, caret, scroll position, zone zoom and messages that result. EntryState gives the
 * tests their common state, and they write a box's text or a field's row before calling a handler
 * directly. With no stored values in the batch, Blue mostly marks an accepted text and Red a
 * rejected one, while Black shows a box that was left alone or made black on purpose. The
 * auto-fill tests install a look-up that counts its calls, and the last tests cover the calls the
 * program makes itself.
 */
#include "quillmark/engine/panel/field_entry.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <functional>
#include <stdexcept>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "quillmark/engine/panel/index_fields.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "tests/quillmark/engine/panel/panel_fixture.h"

using namespace quillmark;

namespace {

// The locale a case reads numbers and dates in, for the case's length.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
  ~LocaleScope() { QLocale::setDefault(saved_); }

 private:
  // A default-constructed QLocale takes the default locale of that moment. Members are initialised
  // before the constructor body runs, so this holds the locale from before setDefault, and the
  // destructor can put it back.
  QLocale saved_;
};

// Field 0 to 2 of a running batch whose one file has no stored values yet,
// so every box that SetColor colours turns blue.
class EntryState : public panel_testing::PanelState {
 public:
  EntryState() {
    // Both calls take the highest index and not a count: the tests below use field 2 and box 2.
    SetFields(2);
    qm.panel.Resize(2);
    qm.program.InvalidFileChar = QStringLiteral("_");
    qm.batch.JobIdle = false;
    qm.batch.CurrentFileIndex = 0;
    qm.batch.LastFileIndex = 0;
    qm.batch.IndexValues = IndexValueList{std::nullopt};
    qm.services.Use(window);
  }
  FieldBox& Box(int field = 0) { return qm.panel.box(field); }
  // Replaces the whole text and raises one change, unlike Key below, which edits at the caret. The
  // returned colour is the one the handler left.
  BoxColour Typed(const QString& text, int field = 0) {
    Box(field).text = text;
    cboIndex_Change(qm, field);
    return Box(field).colour;
  }
  // Also checks that cancel stays false, so each test that leaves a box with a bad value shows
  // that the operator is not held in it.
  void Leave(int field = 0) {
    bool cancel = false;
    cboIndex_Validate(qm, field, cancel);
    EXPECT_FALSE(cancel);
  }

  HeadlessMainWindow window;
};

class FieldEntryTest : public ::testing::Test, protected EntryState {};

// --- What is typed, by field type -------------------------------------------

struct TypedCase {
  const char* name;
  const char* locale;
  const char* type;
  const char* templ;
  const char* text;
  BoxColour colour;
  // Runs after the type and template are written; null for a case that needs nothing more.
  std::function<void(EntryState&)> setUp = nullptr;
};

class TypedTest : public ::testing::TestWithParam<TypedCase>, protected EntryState {};

TEST_P(TypedTest, ColoursTheBox) {
  const TypedCase& c = GetParam();
  const LocaleScope locale(c.locale);
  Row(0)[Field::FieldType] = QString::fromLatin1(c.type);
  Row(0)[Field::FieldTemplate] = QString::fromLatin1(c.templ);
  if (c.setUp) c.setUp(*this);
  // Starting from Black, a Blue or Red result must come from the handler, and a type that is not
  // checked, such as Fixed, stays Black.
  Box().colour = BoxColour::Black;
  EXPECT_EQ(Typed(QString::fromUtf8(c.text)), c.colour);
  EXPECT_EQ(Box().text, QString::fromUtf8(c.text)) << "no completion for this type";
  EXPECT_TRUE(prompter.calls().empty());
}

// For the template "INV-####" the text "1234" is accepted with this flag, since the literal part
// in front is taken as stripped already; without it the same text turns Red.
const auto kStripBefore = [](EntryState& s) { s.Row(0)[Field::ZoneStripBefore] = "True"; };
// With this TrimType the OCR text "12" is accepted although it fits neither "###" nor "AA-##".
const auto kTrimAll = [](EntryState& s) { s.qm.program.TrimType = 16384; };

// The same text can change colour with the locale or the type. "12.5" is a number in German as
// well as "12,5", and "13/4/2024" is Red in en_US because the month comes first. OCR splits
// "###|AA-##" at the bar and accepts "123", while Template takes the whole string as one pattern
// and rejects it.
INSTANTIATE_TEST_SUITE_P(
    Types, TypedTest,
    ::testing::Values(
        TypedCase{"TextIsAnything", "en_US", "Text", "", "12a!", BoxColour::Blue},
        TypedCase{"NumberWithPointDecimal", "en_US", "Numbers", "", "12.5", BoxColour::Blue},
        TypedCase{"NumberWithGroupsAndSign", "en_US", "Numbers", "", "-1,234.5", BoxColour::Blue},
        TypedCase{"NumberWithLetter", "en_US", "Numbers", "", "12a", BoxColour::Red},
        TypedCase{"InfinityIsNoNumber", "en_US", "Numbers", "", "inf", BoxColour::Red},
        TypedCase{"EmptyNumberIsNeverRed", "en_US", "Numbers", "", "", BoxColour::Blue},
        TypedCase{"GermanCommaDecimal", "de_DE", "Numbers", "", "12,5", BoxColour::Blue},
        TypedCase{"GermanGroupsAndComma", "de_DE", "Numbers", "", "1.234,5", BoxColour::Blue},
        TypedCase{"PointDecimalInGerman", "de_DE", "Numbers", "", "12.5", BoxColour::Blue},
        TypedCase{"GermanNumberWithLetter", "de_DE", "Numbers", "", "12a", BoxColour::Red},
        TypedCase{"DateMonthFirst", "en_US", "Date", "", "3/4/2024", BoxColour::Blue},
        TypedCase{"DateTwoDigitYear", "en_US", "Date", "", "3/4/24", BoxColour::Blue},
        TypedCase{"DateNoSuchMonth", "en_US", "Date", "", "13/4/2024", BoxColour::Red},
        TypedCase{"DateHalfTyped", "en_US", "Date", "", "3/4/", BoxColour::Red},
        TypedCase{"DateAsWritten", "en_US", "Date", "", "2024-03-04", BoxColour::Blue},
        TypedCase{"GermanDate", "de_DE", "Date", "", "4.3.2024", BoxColour::Blue},
        TypedCase{"GermanDateTwoDigits", "de_DE", "Date", "", "04.03.24", BoxColour::Blue},
        TypedCase{"GermanDateAsWritten", "de_DE", "Date", "", "2024-03-04", BoxColour::Blue},
        TypedCase{"GermanNoSuchDay", "de_DE", "Date", "", "32.3.2024", BoxColour::Red},
        TypedCase{"FilenameAlwaysBlack", "en_US", "Filename", "", "a/b*c", BoxColour::Black},
        TypedCase{"TemplateIsOnePattern", "en_US", "Template", "###|AA-##", "123", BoxColour::Red},
        TypedCase{"TemplateMatches", "en_US", "Template", "###", "123", BoxColour::Blue},
        TypedCase{"BarcodeLiteralsIgnoreCase", "en_US", "Barcode", "AA-##", "ab-12", BoxColour::Blue},
        TypedCase{"BarcodeMismatch", "en_US", "Barcode", "AA-##", "ab-1x", BoxColour::Red},
        TypedCase{"OcrFirstAlternative", "en_US", "OCR", "###|AA-##", "123", BoxColour::Blue},
        TypedCase{"OcrSecondAlternative", "en_US", "OCR", "###|AA-##", "AB-12", BoxColour::Blue},
        TypedCase{"OcrNoAlternative", "en_US", "OCR", "###|AA-##", "12", BoxColour::Red},
        TypedCase{"OcrTrimTypeTakesAnyText", "en_US", "OCR", "###|AA-##", "12", BoxColour::Blue, kTrimAll},
        TypedCase{"OcrLiteralsStrippedInFront", "en_US", "OCR", "INV-####", "1234", BoxColour::Blue, kStripBefore},
        TypedCase{"OcrLiteralsKeptWithoutStrip", "en_US", "OCR", "INV-####", "1234", BoxColour::Red},
        TypedCase{"OcrWithoutTemplateOrList", "en_US", "OCR", "", "anything", BoxColour::Blue},
        TypedCase{"FixedIsNotChecked", "en_US", "Fixed", "", "x", BoxColour::Black}),
    [](const auto& info) { return info.param.name; });

TEST_F(FieldEntryTest, EmptyBoxInRetrieveModeIsBlack) {
  qm.job.DbMode = "Retrieve";
  Row(0)[Field::FieldType] = "Numbers";
  // Red beforehand, so Black must be set by the handler. Outside Retrieve mode an empty Numbers
  // box turns Blue, as the EmptyNumberIsNeverRed case shows.
  Box().colour = BoxColour::Red;
  EXPECT_EQ(Typed(""), BoxColour::Black);
}

// --- List completion, key by key -----------------------------------------------

// Types into the model as a line edit does: a character replaces the
// selection, Backspace removes it (or the character before the caret).
void Key(QuillmarkState& qm, int field, QChar key) {
  FieldBox& box = qm.panel.box(field);
  if (box.selectionLength > 0) {
    // A selection is removed first for any key. Backspace over a selected completion therefore
    // takes away just the selected part and no typed letter; giving back the letter is left to
    // cboIndex_Change.
    box.text.remove(box.selectionStart, box.selectionLength);
    box.caret = box.selectionStart;
  } else if (key == '\b' && box.caret > 0) {
    // The caret steps back before the removal, so it indexes the character in front of it; the
    // check above keeps it from going below 0.
    box.text.remove(--box.caret, 1);
  }
  if (key != '\b') box.text.insert(box.caret++, key);
  // The selection is collapsed before the change is raised, so whatever is selected afterwards was
  // selected by the completion.
  box.selectionStart = box.caret;
  box.selectionLength = 0;
  cboIndex_Change(qm, field);
}

// The state of the box after one key. The characters before the caret are the typed part and the
// selected text is the completed rest, so the two together make up the text: "A" and "pple" for a
// caret of 1.
struct Step {
  char key;
  const char* text;
  int caret;
  const char* selected;
  BoxColour colour;
};

struct ListCase {
  const char* name;
  const char* type;
  // The keys go into the same box one after another, so each step starts from the text and
  // selection the previous one left.
  std::vector<Step> steps;
};

class ListCompletionTest : public ::testing::TestWithParam<ListCase>, protected EntryState {};

TEST_P(ListCompletionTest, CompletesAndSelectsTheCompletedPart) {
  const ListCase& c = GetParam();
  Row(0)[Field::FieldType] = QString::fromLatin1(c.type);
  Row(0)[Field::ZoneDictionary] = "dictionary.txt";
  // The order matters: "a" begins three of the entries and completes to the first, "Apple", and
  // only "apr" moves on to "Apricot". For "ACME|Acme Corporation" the letters are matched and the
  // part after the bar is written.
  Box().items = QStringList{"Apple", "Apricot", "Banana", "ACME|Acme Corporation"};
  int i = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE(testing::Message() << "key " << ++i);
    Key(qm, 0, QChar::fromLatin1(step.key));
    EXPECT_EQ(Box().text, QString::fromLatin1(step.text));
    EXPECT_EQ(Box().caret, step.caret);
    EXPECT_EQ(Box().SelectedText(), QString::fromLatin1(step.selected));
    EXPECT_EQ(Box().colour, step.colour);
  }
}

constexpr BoxColour kBlue = BoxColour::Blue;
constexpr BoxColour kRed = BoxColour::Red;

// In the first case "Ap" plus the selected "ple" becomes "Ap" on Backspace, and the handler then
// shortens the typed part to "A" and completes it again, leaving the caret at 1. Typed letters
// take the case of the entry, so "AP" shows as "Apple". In the second case "x" replaces the
// selected "ple", and since no entry begins with "Apx" the text stays as typed, unselected and
// Red.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListCompletionTest,
    ::testing::Values(
        ListCase{
            "BackspaceGivesTheLastLetterBack",
            "List",
            {{'a', "Apple", 1, "pple", kBlue}, {'p', "Apple", 2, "ple", kBlue}, {'\b', "Apple", 1, "pple", kBlue}}},
        ListCase{"NoEntryBeginsWithTheText",
                 "List",
                 {{'a', "Apple", 1, "pple", kBlue}, {'p', "Apple", 2, "ple", kBlue}, {'x', "Apx", 3, "", kRed}}},
        ListCase{"TypingOnChoosesTheLaterEntry",
                 "List",
                 {{'A', "Apple", 1, "pple", kBlue},
                  {'P', "Apple", 2, "ple", kBlue},
                  {'r', "Apricot", 3, "icot", kBlue},
                  {'i', "Apricot", 4, "cot", kBlue}}},
        ListCase{"WholeEntryTypedReplacesNothing",
                 "List",
                 {{'b', "Banana", 1, "anana", kBlue},
                  {'a', "Banana", 2, "nana", kBlue},
                  {'n', "Banana", 3, "ana", kBlue},
                  {'a', "Banana", 4, "na", kBlue},
                  {'n', "Banana", 5, "a", kBlue},
                  {'a', "Banana", 6, "", kBlue}}},
        ListCase{"DictionaryEntryCompletesWithItsSecondPart",
                 "OCR",
                 {{'a', "Apple", 1, "pple", kBlue}, {'c', "Acme Corporation", 2, "me Corporation", kBlue}}}),
    [](const auto& info) { return info.param.name; });

// Completion still works while the batch is idle, as the caret of 1 shows; the box just does not
// turn Blue.
TEST_F(FieldEntryTest, CompletionWithoutABatchIsBlack) {
  Row(0)[Field::FieldType] = "List";
  Box().items = QStringList{"Apple"};
  qm.batch.JobIdle = true;
  EXPECT_EQ(Typed("a"), BoxColour::Black);
  EXPECT_EQ(qm.form.TypeAheadCaret, 1);
}

// The caret is one value for the whole form and not one per box: box 0 leaves 3 after its failed
// completion, and a change in the Text box overwrites it with 999.
TEST_F(FieldEntryTest, TypeAheadCaretAfterAFailedCompletionAndANonListBox) {
  Row(0)[Field::FieldType] = "List";
  Row(1)[Field::FieldType] = "Text";
  Box(0).items = QStringList{"Apple"};
  Typed("zz", 0);
  EXPECT_EQ(qm.form.TypeAheadCaret, 3);
  Typed("zz", 1);
  EXPECT_EQ(qm.form.TypeAheadCaret, 999);
}

// --- Leaving a box ---------------------------------------------------------------

struct LeaveCase {
  const char* name;
  const char* locale;
  const char* type;
  const char* text;
  const char* left;  // the text after leaving
  BoxColour colour;
};

class LeaveTest : public ::testing::TestWithParam<LeaveCase>, protected EntryState {};

TEST_P(LeaveTest, NormalisesAndColours) {
  const LeaveCase& c = GetParam();
  const LocaleScope locale(c.locale);
  Row(0)[Field::FieldType] = QString::fromLatin1(c.type);
  // Written straight into the box without raising a change, so the colour and text checked below
  // come from leaving the box alone.
  Box().text = QString::fromLatin1(c.text);
  Box().colour = BoxColour::Black;
  Leave();
  EXPECT_EQ(Box().text, QString::fromLatin1(c.left));
  EXPECT_EQ(Box().colour, c.colour);
}

// Dates are rewritten as year-month-day with two-digit months and days, so "2024-3-4" becomes
// "2024-03-04". The two-digit year 24 is read as 2024 but 45 as 1945. In German "3/4/2024" is no
// date and keeps its text. An empty date is Red, and a Numbers box is not coloured again on
// leaving.
INSTANTIATE_TEST_SUITE_P(
    Dates, LeaveTest,
    ::testing::Values(LeaveCase{"MonthFirst", "en_US", "Date", "3/4/2024", "2024-03-04", BoxColour::Blue},
                      LeaveCase{"TwoDigitYearThisCentury", "en_US", "Date", "3/4/24", "2024-03-04", BoxColour::Blue},
                      LeaveCase{"TwoDigitYearLastCentury", "en_US", "Date", "3/4/45", "1945-03-04", BoxColour::Blue},
                      LeaveCase{"German", "de_DE", "Date", "4.3.2024", "2024-03-04", BoxColour::Blue},
                      LeaveCase{"WrittenFormStays", "de_DE", "Date", "2024-3-4", "2024-03-04", BoxColour::Blue},
                      LeaveCase{"EmptyDate", "en_US", "Date", "", "", BoxColour::Red},
                      LeaveCase{"NoDate", "de_DE", "Date", "3/4/2024", "3/4/2024", BoxColour::Red},
                      LeaveCase{"NumbersKeepTheirText", "de_DE", "Numbers", "12,5", "12,5", BoxColour::Black}),
    [](const auto& info) { return info.param.name; });

TEST_F(FieldEntryTest, ValueOutsideTheListWarnsOnlyWhenTheListIsForced) {
  for (const bool forced : {true, false}) {
    SCOPED_TRACE(forced);
    // Both rounds share one fixture, so the message of the forced round must be dropped before the
    // calls are counted again.
    prompter.Clear();
    qm.job.ForceValuesInList = forced;
    Row(0)[Field::FieldType] = "List";
    Box().items = QStringList{"Apple", "Apricot"};
    // Typing turns the box Red in both rounds; the setting matters only on leaving, when an
    // unforced list accepts the value and turns the box Blue.
    ASSERT_EQ(Typed("Cherry"), BoxColour::Red);
    Leave();
    EXPECT_EQ(Box().text, "Cherry");
    if (forced) {
      ASSERT_EQ(prompter.calls().size(), 1u);
      const common::MessageRequest& box = prompter.calls()[0].message;
      EXPECT_EQ(box.text, "Only values in list are allowed.");
      EXPECT_EQ(box.title, "List Field Validation");
      EXPECT_EQ(box.icon, common::MsgIcon::Exclamation);
      EXPECT_EQ(Box().colour, BoxColour::Red);
    } else {
      EXPECT_TRUE(prompter.calls().empty());
      EXPECT_EQ(Box().colour, BoxColour::Blue);
    }
  }
}

TEST_F(FieldEntryTest, FileNameFieldsLoseWhatNamesCannotHold) {
  Row(0)[Field::FieldInFilename] = "True";
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic);
    prompter.Clear();
    qm.batch.AutomaticProcessing = automatic;
    // Written again in each round because leaving the box has replaced both "/" and ":" with
    // InvalidFileChar. Automatic processing cleans the text in the same way but shows no message.
    Box().text = "a/b:c";
    Leave();
    EXPECT_EQ(Box().text, "a_b_c");
    EXPECT_EQ(prompter.calls().size(), automatic ? 0u : 1u);
  }
  Box(1).text = "a/b";
  Leave(1);
  EXPECT_EQ(Box(1).text, "a/b") << "a field used in no name keeps its text";
}

// In the other date tests this text would turn Red on leaving; here both text and colour must stay
// as they were.
TEST_F(FieldEntryTest, UpdateModeSkipsTheDateAndListChecks) {
  qm.job.DbMode = "Update";
  Row(0)[Field::FieldType] = "Date";
  Box().text = "not a date";
  Box().colour = BoxColour::Black;
  Leave();
  EXPECT_EQ(Box().text, "not a date");
  EXPECT_EQ(Box().colour, BoxColour::Black);
}

TEST_F(FieldEntryTest, PickingAnEntryColoursAndChecksTheBox) {
  Row(0)[Field::FieldType] = "Date";
  Box().text = "3/4/2024";
  const LocaleScope locale("en_US");
  // Typing a date leaves its text alone, so the rewritten date shows that picking an entry also
  // runs the checks made on leaving.
  cboIndex_Click(qm, 0);
  EXPECT_EQ(Box().text, "2024-03-04");
  EXPECT_EQ(Box().colour, BoxColour::Blue);
}

// --- Entering a box --------------------------------------------------------------

struct ScrollCase {
  int from;   // scroll value before
  int field;  // the box entered
  int to;     // scroll value after
};

class FocusScrollTest : public ::testing::TestWithParam<ScrollCase>, protected EntryState {};

TEST_P(FocusScrollTest, ScrollsAtMostOnePage) {
  const ScrollCase& c = GetParam();
  SetFields(14);
  // Fields 0 to 14 at five a page give the pages 0 to 2, hence the maximum of 2. The page size
  // must be set before RefreshIndexFields, and the starting page is chosen after it.
  qm.job.DisplayFields = 5;
  ASSERT_TRUE(RefreshIndexFields(qm));
  ASSERT_EQ(qm.panel.scrollMaximum, 2);
  ScrollIndexFields(qm, c.from);
  cboIndex_GotFocus(qm, c.field);
  EXPECT_EQ(qm.panel.scrollValue, c.to);
  // The scroll value counts pages, so page 1 begins with field 5.
  EXPECT_EQ(qm.form.FirstShownField, c.to * 5);
  EXPECT_EQ(qm.form.FocusedFieldIndex, c.field);
}

// Field 12 is on page 2, but entering it from page 0 moves one page, to 1. Going back, field 2 is
// reached one page at a time, from 2 to 1, while field 0 goes straight from page 2 to page 0.
INSTANTIATE_TEST_SUITE_P(Fields, FocusScrollTest,
                         ::testing::Values(ScrollCase{0, 7, 1}, ScrollCase{0, 12, 1}, ScrollCase{0, 4, 0},
                                           ScrollCase{2, 0, 0}, ScrollCase{1, 0, 0}, ScrollCase{2, 7, 1},
                                           ScrollCase{2, 2, 1}, ScrollCase{1, 6, 1}, ScrollCase{2, 14, 2}));

TEST_F(FieldEntryTest, EnteringABoxSelectsItsText) {
  Box(1).text = "hello";
  cboIndex_GotFocus(qm, 1);
  EXPECT_EQ(Box(1).SelectedText(), "hello");
  EXPECT_EQ(qm.form.FocusedFieldIndex, 1);
}

struct ZoomCase {
  const char* name;
  std::function<void(EntryState&)> setUp;
  bool zooms;
};

class ZoneZoomTest : public ::testing::TestWithParam<ZoomCase>, protected EntryState {};

TEST_P(ZoneZoomTest, ZoomsOntoTheZoneOnlyWhenItLiesOnTheShownImage) {
  window.shownImageSize = QSize(1000, 800);
  Row(1)[Field::ZoneX] = "100";
  Row(1)[Field::ZoneY] = "200";
  Row(1)[Field::ZoneWidth] = "300";
  Row(1)[Field::ZoneHeight] = "50";
  // The value 7 matches none of the zone's numbers, so it shows whether the job's zone was
  // overwritten; without a zoom all four must still be 7.
  qm.job.OcrZoneX = qm.job.OcrZoneY = qm.job.OcrZoneWidth = qm.job.OcrZoneHeight = 7;
  // Runs after the defaults, so a case changes just the one condition that should prevent the
  // zoom.
  GetParam().setUp(*this);
  cboIndex_GotFocus(qm, 1);
  if (GetParam().zooms) {
    EXPECT_EQ(window.zoneZooms, std::vector<QRect>{QRect(100, 200, 300, 50)});
    EXPECT_EQ(QRect(qm.job.OcrZoneX, qm.job.OcrZoneY, qm.job.OcrZoneWidth, qm.job.OcrZoneHeight),
              QRect(100, 200, 300, 50));
  } else {
    EXPECT_TRUE(window.zoneZooms.empty());
    EXPECT_EQ(QRect(qm.job.OcrZoneX, qm.job.OcrZoneY, qm.job.OcrZoneWidth, qm.job.OcrZoneHeight), QRect(7, 7, 7, 7));
  }
}

// The image is 1000 by 800 and positions count from 0, so an X of 1000 and a Y of 800 are the
// first ones outside it. A height that is not a number prevents the zoom without raising an error.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneZoomTest,
    ::testing::Values(ZoomCase{"ZoneOnTheImage", [](EntryState&) {}, true},
                      ZoomCase{"ZoomLockingDisabled", [](EntryState& s) { s.qm.job.DisableZoomLocking = true; }, false},
                      ZoomCase{"NoImageShown", [](EntryState& s) { s.window.shownImageSize.reset(); }, false},
                      ZoomCase{"ZoneWidthZero", [](EntryState& s) { s.Row(1)[Field::ZoneWidth] = "0"; }, false},
                      ZoomCase{"ZoneHeightZero", [](EntryState& s) { s.Row(1)[Field::ZoneHeight] = "0"; }, false},
                      ZoomCase{"ZoneRightOfTheImage", [](EntryState& s) { s.Row(1)[Field::ZoneX] = "1000"; }, false},
                      ZoomCase{"ZoneBelowTheImage", [](EntryState& s) { s.Row(1)[Field::ZoneY] = "800"; }, false},
                      ZoomCase{"FullPageText", [](EntryState& s) { s.Row(1)[Field::ZoneUseFullPageText] = "True"; },
                               false},
                      ZoomCase{"ZoneNotANumber", [](EntryState& s) { s.Row(1)[Field::ZoneHeight] = "tall"; }, false}),
    [](const auto& info) { return info.param.name; });

// --- The auto-fill look-up of the key field ----------------------------------------

class AutofillKeyTest : public ::testing::Test, protected EntryState {
 protected:
  void SetUp() override {
    qm.job.AutofillSource = "lookup.db";
    // A source and a key field are both set here; the tests then enter or leave box 1 to start a
    // look-up.
    qm.job.AutofillKeyField = 1;
    // A failed look-up is counted too, since the counter goes up before the throw, but it does not
    // set AutofillDone.
    qm.seams.RunAutoFill = [this](QuillmarkState& state) {
      ++lookUps;
      if (fail) throw common::QmError(common::kBatchStepNotAvailable, "look-up failed");
      state.form.AutofillDone = true;
    };
  }
  int lookUps = 0;
  bool fail = false;
};

// The first entry looks the key up and sets AutofillDone, so entering again and leaving do nothing
// more. Typing "K-2" clears the flag, and leaving then makes the second look-up. In Retrieve mode
// a changed key does not start one on entry.
TEST_F(AutofillKeyTest, EnteringTheKeyFieldLooksUpOncePerKey) {
  cboIndex_GotFocus(qm, 0);
  EXPECT_EQ(lookUps, 0) << "not the key field";
  cboIndex_GotFocus(qm, 1);
  cboIndex_GotFocus(qm, 1);
  Leave(1);
  EXPECT_EQ(lookUps, 1);
  Typed("K-2", 1);
  EXPECT_FALSE(qm.form.AutofillDone) << "a changed key is looked up again";
  Leave(1);
  EXPECT_EQ(lookUps, 2);
  qm.job.DbMode = "Retrieve";
  Typed("K-3", 1);
  cboIndex_GotFocus(qm, 1);
  EXPECT_EQ(lookUps, 2) << "entering the box in Retrieve mode looks nothing up";
}

TEST_F(AutofillKeyTest, WithoutASourceNothingIsLookedUp) {
  qm.job.AutofillSource.clear();
  cboIndex_GotFocus(qm, 1);
  Leave(1);
  EXPECT_EQ(lookUps, 0);
}

TEST_F(AutofillKeyTest, UpdateModeLooksUpOnlyAfterTheOperatorEdited) {
  qm.job.DbMode = "Update";
  Leave(1);
  EXPECT_EQ(lookUps, 0);
  // The mark of an edit by the operator; without it the first Leave above looked nothing up.
  Box(1).dataChanged = true;
  Leave(1);
  EXPECT_EQ(lookUps, 1);
}

TEST_F(AutofillKeyTest, AFailedLookUpIsShownAndTheBoxGoesOn) {
  fail = true;
  Row(1)[Field::FieldInFilename] = "True";
  Box(1).text = "K/1";
  // Keeps the cleaning of "K/1" from showing its own message, so the single message counted below
  // belongs to the failed look-up.
  qm.batch.AutomaticProcessing = true;
  Leave(1);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.section('\n', 0, 0).endsWith(" in module Index Autofill"))
      << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(Box(1).text, "K_1") << "the box is still cleaned after the error";
}

// With no look-up installed, entering the key field must end in a message that begins with the
// error number, not in a call through an empty function.
TEST_F(AutofillKeyTest, AMissingLookUpIsShownWhenTheKeyIsEntered) {
  qm.seams.RunAutoFill = nullptr;
  cboIndex_GotFocus(qm, 1);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith(QString::number(common::kBatchStepNotAvailable)));
}

// --- The program's own calls ------------------------------------------------------

TEST_F(FieldEntryTest, InstalledChecksRunWhenTheProgramSetsAValue) {
  Row(2)[Field::FieldType] = "Numbers";
  // Installs the FieldBoxChanged hook, through which a value set by the program gets the same
  // check as a typed one.
  InstallFieldEntryChecks(qm);
  Box(2).text = "12a";
  qm.seams.FieldBoxChanged(qm, 2);
  EXPECT_EQ(Box(2).colour, BoxColour::Red);
}

TEST_F(FieldEntryTest, ValidatingEveryBoxRedsEachInvalidOne) {
  Row(0)[Field::FieldType] = "Date";
  Row(2)[Field::FieldType] = "Date";
  Box(0).text = "";
  Box(2).text = "2024-01-31";
  // Box 0 turns Red as an empty date and box 2 Blue as a valid one. Box 1 is not a date and keeps
  // its Black, so validating does not recolour every box.
  ValidateAllFieldBoxes(qm);
  EXPECT_EQ(Box(0).colour, BoxColour::Red);
  EXPECT_EQ(Box(1).colour, BoxColour::Black) << "a valid box keeps its colour";
  EXPECT_EQ(Box(2).colour, BoxColour::Blue);
}

TEST_F(FieldEntryTest, BoxesBeyondTheFieldTableAreLeftAlone) {
  // Leaves only field 0 defined while the boxes still go up to 2. Box 2 then has no row to read
  // its type from, and index 5 has neither a row nor a box; the handlers must return without
  // touching anything.
  qm.FieldDefs.resize(1);
  Box(2).text = "x";
  Box(2).colour = BoxColour::Red;
  cboIndex_Change(qm, 2);
  Leave(2);
  cboIndex_GotFocus(qm, 5);
  EXPECT_EQ(Box(2).colour, BoxColour::Red);
}

}  // namespace

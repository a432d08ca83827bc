// The options dialog's rules without a window: folder check, conversions and
// their error texts, rotations, the JPG rules, program command texts and the
// field table an apply builds.

#include "quillmark/options/options_rules.h"

#include <gtest/gtest.h>

#include "common/command_line.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace quillmark;

namespace {

// Compared character for character, so the double blanks between the sentences count too.
const QString kSameFolder = QStringLiteral(
    "Input folder is same as Output folder.  This configuration is only recommended for Database Query and Update "
    "configurations.  Are you sure you want to do this?");
const QString kTempIsInput = QStringLiteral("Input folder cannot be the same as temp folder.");
const QString kTempIsOutput = QStringLiteral("Output folder cannot be the same as temp folder.");

// Keeps the order in which the boxes appeared, so one comparison checks both the texts and their
// sequence.
QStringList Texts(const common::ScriptedPrompter& prompter) {
  const std::vector<QString> texts = prompter.MessageTexts();
  return QStringList(texts.begin(), texts.end());
}

// One separator at most is removed, so "/data//" keeps a slash and becomes "/data/". The root
// stays whole, because trimming it would leave an empty path, and a backslash counts as a
// separator too.
TEST(OptionsRulesTest, OneTrailingSeparatorGoesButTheRootStays) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"/data/in/", "/data/in"},
      {"/data/in", "/data/in"},
      {"/", "/"},
      {"/data//", "/data/"},
      {"C:\\in\\", "C:\\in"},
      {"", ""},
      {"in/", "in"},
  };
  for (const auto& [typed, trimmed] : cases) EXPECT_EQ(TrimTrailingSeparator(typed), trimmed) << typed.toStdString();
}

// Fractions round half to even: 2.5 becomes 2 and 3.5 becomes 4. The limits themselves still
// convert, and one above them overflows: 32768 for 16 bits, 2147483648 for 32. "inf" counts as a
// type mismatch, not as an overflow.
TEST(OptionsRulesTest, CountsConvertOrGiveTheirErrorText) {
  struct Case {
    QString text;
    bool wide;  // a 32-bit setting
    qint32 value;
    QString error;
  };
  const std::vector<Case> cases = {
      {"12", false, 12, ""},
      {" 7 ", false, 7, ""},
      {"2.5", false, 2, ""},  // half to even
      {"3.5", false, 4, ""},
      {"-32768", false, -32768, ""},
      {"32767", false, 32767, ""},
      {"32768", false, 0, "6 - Overflow"},
      {"", false, 0, "13 - Type mismatch"},
      {"abc", false, 0, "13 - Type mismatch"},
      {"12x", false, 0, "13 - Type mismatch"},
      {"inf", false, 0, "13 - Type mismatch"},
      {"40000", true, 40000, ""},
      {"2147483647", true, 2147483647, ""},
      {"2147483648", true, 0, "6 - Overflow"},
      {"", true, 0, "13 - Type mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    try {
      const qint32 value = c.wide ? ToInt32(c.text) : ToInt16(c.text);
      // Reached only if nothing was thrown, so a case that expects an error fails here. A case
      // that expects a value but throws fails in the catch block, where the error text meets an
      // empty one.
      EXPECT_TRUE(c.error.isEmpty());
      EXPECT_EQ(value, c.value);
    } catch (const common::QmError& error) {
      EXPECT_EQ(ApplyErrorText(error), c.error);
    }
  }
}

// Text that is no number quietly becomes 0, but a number too large for 16 bits throws, which is
// what makes the dialog's apply fail for "99999".
TEST(OptionsRulesTest, RotationTextsConvertBothWays) {
  const std::vector<std::pair<QString, qint16>> stored = {{"None", 0}, {"90", 90}, {"45", 45}, {"", 0}, {"left", 0}};
  for (const auto& [text, degrees] : stored) EXPECT_EQ(RotationFromText(text), degrees) << text.toStdString();
  EXPECT_THROW(RotationFromText(QStringLiteral("99999")), common::QmError);
  // The two directions do not mirror each other for negative values: -90 is shown as "None", so
  // storing that text again gives 0.
  const std::vector<std::pair<qint16, QString>> shown = {{0, "None"}, {-90, "None"}, {45, "45"}, {270, "270"}};
  for (const auto& [degrees, text] : shown) EXPECT_EQ(RotationText(degrees), text) << degrees;
}

// Each row gives the four boxes, the mode shown in the list and the one stored in the job, and
// whether the question was already answered. It then states the verdict, what happens to "keep
// originals", the messages in order, the trimmed boxes and the flag afterwards.
TEST(OptionsRulesTest, FolderCheckTable) {
  struct Case {
    const char* name;
    FolderBoxes boxes;
    QString listText;
    QString storedMode;
    bool skip;
    std::optional<common::MsgResult> answer;
    bool ok;
    OriginalsEffect originals;
    QStringList messages;
    FolderBoxes trimmed;
    bool skipAfter;
  };
  using R = common::MsgResult;
  // In the first row "/d/in/" is trimmed to "/d/in" and so equals the output. The question comes,
  // Yes sets the flag, and the originals are switched off. A No refuses and leaves the flag false,
  // so the question can come again. Where temp equals both folders the flag is already set, so
  // nothing is asked, but both errors still appear and the check fails.
  const std::vector<Case> cases = {
      {"trailing slash counts as equal",
       {"/d/in/", "/d/in", "/d/t/", "/d/log/"},
       "Disabled",
       "Disabled",
       false,
       R::Yes,
       true,
       OriginalsEffect::UncheckAndDisable,
       {kSameFolder},
       {"/d/in", "/d/in", "/d/t", "/d/log"},
       true},
      {"letter case differs",
       {"/D/In", "/d/in", "/d/t", ""},
       "Disabled",
       "Disabled",
       false,
       std::nullopt,
       true,
       OriginalsEffect::Enable,
       {},
       {"/D/In", "/d/in", "/d/t", ""},
       false},
      {"root alone stays and No refuses",
       {"/", "/", "/d/t", ""},
       "Insert",
       "Insert",
       false,
       R::No,
       false,
       OriginalsEffect::Leave,
       {kSameFolder},
       {"/", "/", "/d/t", ""},
       false},
      {"temp equal to both gives both messages",
       {"/d/x", "/d/x/", "/d/x", ""},
       "Disabled",
       "Disabled",
       true,
       std::nullopt,
       false,
       OriginalsEffect::Enable,
       {kTempIsInput, kTempIsOutput},
       {"/d/x", "/d/x", "/d/x", ""},
       true},
      {"update list entry asks nothing",
       {"/d/in", "/d/in", "/d/t", ""},
       "Update Existing Records",
       "Update",
       false,
       std::nullopt,
       true,
       OriginalsEffect::Leave,
       {},
       {"/d/in", "/d/in", "/d/t", ""},
       false},
      {"empty input asks nothing",
       {"", "", "/d/t", ""},
       "Disabled",
       "Retrieve",
       false,
       std::nullopt,
       true,
       OriginalsEffect::Leave,
       {},
       {"", "", "/d/t", ""},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    common::ScriptedPrompter prompter;
    if (c.answer) prompter.QueueAnswer(*c.answer);
    // A copy, because the check trims the boxes in place and sets the flag through its argument;
    // both are compared afterwards.
    FolderBoxes boxes = c.boxes;
    bool skip = c.skip;
    const FolderCheckResult result = CheckBatchDirectories(boxes, c.listText, c.storedMode, skip, prompter);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.originals, c.originals);
    EXPECT_EQ(Texts(prompter), c.messages);
    EXPECT_EQ(boxes.input, c.trimmed.input);
    EXPECT_EQ(boxes.output, c.trimmed.output);
    EXPECT_EQ(boxes.temp, c.trimmed.temp);
    EXPECT_EQ(boxes.log, c.trimmed.log);
    EXPECT_EQ(skip, c.skipAfter);
    // The same-folder box is the only one that offers a choice; the temp folder errors can merely
    // be acknowledged.
    for (const auto& call : prompter.calls()) {
      const bool question = call.message.text == kSameFolder;
      EXPECT_EQ(call.message.title, question ? "Confirm Settings" : "Invalid Setting");
      EXPECT_EQ(call.message.icon, question ? common::MsgIcon::Question : common::MsgIcon::Exclamation);
      EXPECT_EQ(call.message.buttons, question ? common::MsgButtons::YesNo : common::MsgButtons::OK);
    }
  }
}

// The first call gets the Yes and sets skip. The second finds it set, passes without asking and
// returns Enable, so a caller sees "keep originals" switched on again although the folders are
// still the same.
TEST(OptionsRulesTest, TheSameFolderQuestionComesOncePerOpeningAndKeepOriginalsIsEnabledAfter) {
  common::ScriptedPrompter prompter;
  prompter.QueueAnswer(common::MsgResult::Yes);
  bool skip = false;
  FolderBoxes boxes{"/d/in", "/d/in", "/d/t", ""};
  EXPECT_EQ(CheckBatchDirectories(boxes, "Disabled", "Disabled", skip, prompter).originals,
            OriginalsEffect::UncheckAndDisable);
  const FolderCheckResult again = CheckBatchDirectories(boxes, "Disabled", "Disabled", skip, prompter);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.originals, OriginalsEffect::Enable);
  EXPECT_EQ(prompter.calls().size(), 1u);
}

// Each rule speaks up only if its switch was on, in the order imprint, multi-page, OCR. Another
// type such as TIF leaves all three switches alone.
TEST(OptionsRulesTest, JpgRulesSwitchOffWhatJpegCannotHoldAfterTheirMessages) {
  struct Case {
    QString type;
    bool imprint, multiPage, ocr;
    QStringList messages;
  };
  const QString imprint = "Imprinting is not available for JPEG images.  Imprinting will be disabled.";
  const QString multi = "Multi-page files are not available for JPEG images.  Multi-page files will be disabled.";
  const QString ocr = "OCR is not available for JPEG images.  OCR will be disabled.";
  const std::vector<Case> cases = {
      {"JPG", true, true, true, {imprint, multi, ocr}},
      {"JPG", false, true, false, {multi}},
      {"JPG", false, false, true, {ocr}},
      {"TIF", true, true, true, {}},
  };
  for (const Case& c : cases) {
    JobSettings job;
    job.OutputFileType = c.type;
    job.ImprintEnabled = c.imprint;
    job.OutputMultiPage = c.multiPage;
    job.OcrEnabled = c.ocr;
    common::ScriptedPrompter prompter;
    const JpgRuleOutcome off = ApplyJpgRules(job, prompter);
    EXPECT_EQ(Texts(prompter), c.messages);
    for (const auto& call : prompter.calls()) {
      EXPECT_EQ(call.message.title, "Invalid Configuration");
      EXPECT_EQ(call.message.icon, common::MsgIcon::None);
    }
    const bool jpg = c.type == "JPG";
    // Reports a change, not a state: it stays false for a JPG job that had no imprint to begin
    // with. The dialog needs it to clear its own check box.
    EXPECT_EQ(off.imprintOff, jpg && c.imprint);
    EXPECT_EQ(job.ImprintEnabled, c.imprint && !jpg);
    EXPECT_EQ(job.OutputMultiPage, c.multiPage && !jpg);
    EXPECT_EQ(job.OcrEnabled, c.ocr && !jpg);
  }
}

// The command text must split back into exactly one word, even with blanks or quotes in the path.
// A plain path is left without quotes.
TEST(OptionsRulesTest, AChosenProgramReadsBackAsOneWord) {
  const QStringList paths = {"/usr/bin/tool", "/opt/my tools/run job.sh", "/opt/say \"hi\"/run"};
  for (const QString& path : paths) {
    const QString command = ProgramCommandText(path);
    EXPECT_EQ(common::SplitCommandLine(command), QStringList{path}) << command.toStdString();
  }
  EXPECT_EQ(ProgramCommandText("/usr/bin/tool"), "/usr/bin/tool");
  EXPECT_EQ(ProgramCommandText("/opt/my tools/run"), "\"/opt/my tools/run\"");
}

// The count passed here is the highest field index, so a count of 2 means three entries, 0 to 2.
// Rows missing up to the count are added as "Unused", and rows beyond it are dropped.
TEST(OptionsRulesTest, TheFieldTableTakesRowsAndZonesAndFollowsTheCount) {
  FieldTable rows(2, DefaultFieldRow());
  rows[0][Field::FieldType] = "Barcode";
  rows[1][Field::FieldType] = "OMR";
  rows[1][Field::ZoneX] = "17";
  ZoneBuffer buffer = ZoneBufferOf(rows, 2);
  ASSERT_EQ(buffer.size(), 3u);
  // Column 0 of the buffer holds the ZoneX text. Index 2 has no row yet, so its zone is empty.
  EXPECT_EQ(buffer[1][0], "17");
  EXPECT_EQ(buffer[2][0], "");
  // With an unchanged count, taking the zones out and putting them back must reproduce the table
  // exactly.
  EXPECT_EQ(BuildFieldTable(rows, 1, ZoneBufferOf(rows, 1)), rows);
  const FieldTable grown = BuildFieldTable(rows, 2, buffer);
  ASSERT_EQ(grown.size(), 3u);
  EXPECT_EQ(grown[2][Field::FieldType], "Unused");
  EXPECT_EQ(BuildFieldTable(rows, 0, buffer).size(), 1u);

  OptionsDraft draft;
  draft.FieldDefs = rows;
  // The Barcode row turns on barcode reading and the OMR row turns on OCR.
  DeriveReadingSwitches(draft);
  EXPECT_TRUE(draft.job.BarcodeEnabled);
  EXPECT_TRUE(draft.job.OcrEnabled);
  draft.FieldDefs.pop_back();
  // The switches are worked out afresh from the rows on each call, so OCR goes off again once the
  // OMR row is gone.
  DeriveReadingSwitches(draft);
  EXPECT_FALSE(draft.job.OcrEnabled);
}

}  // namespace

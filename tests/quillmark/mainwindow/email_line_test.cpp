// The arguments with which Ferrywing mails the document on the screen: the
// body's keyword lines, the hidden run, and text that must not turn into
// Ferrywing switches or message limits.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/command_line.h"
#include "quillmark/mainwindow/companions.h"

using namespace quillmark;

namespace {

// The blank in the path shows that "/file:" and its path stay one list entry without quotes.
const QString kFile = "/data/out put/0001.tif";
const QStringList kNames = {"Customer", "Invoice No", "Date"};
const QString kSet = "Quillmark E-Document";
// Line feed first, then carriage return, the reverse of the usual pair; the expected bodies depend
// on this order.
const QString kBreak = "\n\r";

// The "/fs:" argument for the recipients and body.
QString Fs(const QString& recipients, const QString& body) {
  // Commas divide the parts of this argument, which is why a comma inside a name or value has to
  // become a blank before it gets here.
  return "/fs:" + kSet + "," + recipients + "," + kSet + "," + body;
}

// One call of EMailArguments and the list it must give. names and boxes run in parallel, box i
// belonging to name i.
struct LineCase {
  const char* name;
  QStringList names;
  QStringList boxes;
  QString recipients;
  bool showSettings;
  QStringList expected;
};

class EMailLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(EMailLines, GiveFerrywingItsArguments) {
  const LineCase& c = GetParam();
  const QStringList args = EMailArguments({kFile, c.recipients, c.names, c.boxes, c.showSettings});
  EXPECT_EQ(args, c.expected);
}

// hidden is the opposite of LineCase's showSettings: a run without the settings window gets two
// more arguments at the end.
QStringList Args(const QString& recipients, const QString& body, bool hidden = false) {
  QStringList args = {"/FS:" + kSet, "/file:" + kFile, "/EMAIL:", Fs(recipients, body)};
  if (hidden)
    args << "/run"
         << "/hide";
  return args;
}

// The heading ends with a break, the first field follows it directly, and each later filled field
// brings its own break in front. With only the second box filled there are therefore two breaks in
// a row, and with none filled the heading's break stays. Replacement goes character by character,
// so "\r\n" becomes two blanks.
INSTANTIATE_TEST_SUITE_P(
    EMailLine, EMailLines,
    ::testing::Values(
        LineCase{"firstAndThirdFilled",
                 kNames,
                 {"Ann Lee", "", "2026-12-14"},
                 "ann@x.org",
                 true,
                 Args("ann@x.org", "Keywords: " + kBreak + "Customer - Ann Lee" + kBreak + "Date - 2026-12-14")},
        LineCase{"firstEmpty",
                 kNames,
                 {"", "7", ""},
                 "ann@x.org",
                 true,
                 Args("ann@x.org", "Keywords: " + kBreak + kBreak + "Invoice No - 7")},
        LineCase{"noneFilled", kNames, {"", "", ""}, "ann@x.org", true, Args("ann@x.org", "Keywords: " + kBreak)},
        LineCase{"settingsUnchecked",
                 kNames,
                 {"Ann Lee", "", ""},
                 "ann@x.org",
                 false,
                 Args("ann@x.org", "Keywords: " + kBreak + "Customer - Ann Lee", true)},
        LineCase{"severalRecipients", kNames, {"", "", ""}, "a@x;b@y", true, Args("a@x;b@y", "Keywords: " + kBreak)},
        // Hostile text stays inside the one "/fs:" argument; what Ferrywing
        // would read as a limit or a new line becomes a blank.
        LineCase{"commaInValue",
                 kNames,
                 {"x, 300KB", "", ""},
                 "a@x",
                 false,
                 Args("a@x", "Keywords: " + kBreak + "Customer - x  300KB", true)},
        LineCase{"lineBreakInValue",
                 kNames,
                 {"", "line one\r\nline two\n", ""},
                 "a@x",
                 true,
                 Args("a@x", "Keywords: " + kBreak + kBreak + "Invoice No - line one  line two ")},
        LineCase{"switchesInValue",
                 kNames,
                 {" /remove /log:x.log /FTP:u:p@h:21", "", ""},
                 "a@x",
                 true,
                 Args("a@x", "Keywords: " + kBreak + "Customer -  /remove /log:x.log /FTP:u:p@h:21")},
        LineCase{"shellInValue",
                 kNames,
                 {"$(touch y)", "`id`", "\"quoted\""},
                 "a@x",
                 true,
                 Args("a@x", "Keywords: " + kBreak + "Customer - $(touch y)" + kBreak + "Invoice No - `id`" + kBreak +
                                 "Date - \"quoted\"")},
        LineCase{"commaAndNulInName",
                 {"Name, first", QString("Re") + QChar(0) + "f"},
                 {"Ann", "9"},
                 "a@x",
                 true,
                 Args("a@x", "Keywords: " + kBreak + "Name  first - Ann" + kBreak + "Re f - 9")}),
    [](const auto& info) { return std::string(info.param.name); });

// For text without commas, quotes or line breaks in its pieces, the list is
// exactly what Ferrywing's splitter makes of the line as one text: the pieces
// joined, the names, the path and the body in double quotes.
TEST(EMailLine, IsWhatTheSplitterMakesOfTheWholeLine) {
  for (const bool show : {true, false}) {
    // The empty first box, the blank in the second and the switch-like text in the third put the
    // double break and the quoting to the test together.
    const QStringList boxes = {"", "Ann Lee", "$(x) /remove"};
    const QString q = "\"";
    const QString keywords = kBreak + kBreak + "Invoice No - Ann Lee" + kBreak + "Date - $(x) /remove";
    const QString line = "/FS:" + q + kSet + q + " /file:" + q + kFile + q + " /EMAIL: /fs:" + q + kSet + q + "," +
                         "a@x;b@y" + "," + q + kSet + q + "," + q + "Keywords: " + keywords + q +
                         (show ? "" : " /run /hide");
    // The comparison starts at the splitter's second entry. The quotes around the body keep its
    // blanks and "/remove" inside the "/fs:" argument, and they are gone after the split, as in
    // the list built directly.
    const QStringList split = common::SplitQuotedArguments(line);
    EXPECT_EQ(EMailArguments({kFile, "a@x;b@y", kNames, boxes, show}), split.mid(1)) << show;
  }
}

// Blanks, angle brackets, single quotes and semicolons pass. Commas, double quotes and control
// characters, among them tab and 0x7f, are refused. NUL needs a line of its own because it would
// end a C string in the table.
TEST(EMailLine, RefusesRecipientsThatFerrywingWouldReadAsMore) {
  for (const char* ok : {"ann@x.org", "a@x;b@y", "Ann Lee <ann@x.org>", "o'brien@x.org"})
    EXPECT_FALSE(RecipientsRefused(QString::fromUtf8(ok))) << ok;
  for (const char* refused : {"a@x,b@y", "\"Ann\" <a@x>", "a@x\nb@y", "a@x\r", "a@x\tb@y", "a@x\x7f"})
    EXPECT_TRUE(RecipientsRefused(QString::fromUtf8(refused))) << refused;
  EXPECT_TRUE(RecipientsRefused(QString("a@x") + QChar(0)));
}

// Fixture for the step before the arguments: the engine state holds a current file and three named
// fields, and the scripted prompter answers in place of the operator. MaxFieldIndex is the last
// index and not the count, so 2 goes with three rows.
class AskEMail : public ::testing::Test {
 protected:
  AskEMail() {
    qm.services.Use(prompter);
    qm.batch.CurrentFile = qm.Held(kFile);
    qm.MaxFieldIndex = 2;
    qm.FieldDefs.resize(3);
    for (int field = 0; field < 3; ++field) qm.FieldDefs[size_t(field)][Field::FieldName] = kNames[field];
    qm.panel.Resize(qm.MaxFieldIndex);
  }
  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

// The text comes from the panel's boxes, so a value that was typed but not saved is mailed too.
// Box 0 is empty, hence the double break, and the switched-off setting adds the hidden run.
TEST_F(AskEMail, AsksForTheRecipientsAndReadsTheBoxesAsTheyStand) {
  qm.panel.box(1).text = "7 (unsaved)";
  qm.job.mShowEMailSettings = false;
  prompter.QueueInput("a@x;b@y");
  const auto args = AskEMailArguments(qm);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, Args("a@x;b@y", "Keywords: " + kBreak + kBreak + "Invoice No - 7 (unsaved)", true));
  ASSERT_EQ(prompter.calls().size(), 1u);
  const common::InputRequest& box = prompter.calls()[0].input;
  EXPECT_EQ(box.prompt,
            "Enter the e-mail address of the recipient(s) for this document.  Separate multiple addresses with ';'");
  EXPECT_EQ(box.title, "Enter E-Mail Recipients");
  EXPECT_EQ(box.defaultText, "");
}

// A path that a pattern reader would widen (a star from a database image
// column or a file picked with Browse) stands whole in one "/file:" entry.
TEST_F(AskEMail, TheDocumentsPathIsOneFileEntryAsItStands) {
  // The star, comma and blank all stay, unlike a comma in a keyword value. The filter ignores case
  // and would find a second file entry in any spelling.
  qm.batch.CurrentFile = qm.Held("/data/in/inv*, 2.tif");
  prompter.QueueInput("a@x");
  const auto args = AskEMailArguments(qm);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->filter(QRegularExpression("^/file:", QRegularExpression::CaseInsensitiveOption)),
            QStringList{"/file:/data/in/inv*, 2.tif"});
}

// An answer of nullopt is a cancelled question, while an empty text is an OK with nothing typed.
// Both stop without a message.
struct StopCase {
  const char* name;
  bool withFile;
  std::optional<QString> answer;
  bool refused;  // a message says why
};

class EMailStops : public AskEMail, public ::testing::WithParamInterface<StopCase> {};

// Every case must end without arguments. Only a text with forbidden characters is explained to the
// operator; a missing file, a cancel, an empty answer or one without "@" ends quietly.
TEST_P(EMailStops, BeforeAnythingStarts) {
  const StopCase& c = GetParam();
  if (!c.withFile) qm.batch.CurrentFile = {};
  prompter.QueueInput(c.answer);
  EXPECT_FALSE(AskEMailArguments(qm));
  QStringList messages;
  for (const auto& call : prompter.calls())
    if (!call.isInput) messages << call.message.title + ": " + call.message.text;
  if (c.refused) {
    EXPECT_EQ(messages,
              QStringList{"Enter E-Mail Recipients: E-mail recipients cannot contain commas, quotes or line breaks."});
    EXPECT_EQ(prompter.calls().back().message.icon, common::MsgIcon::Exclamation);
  } else {
    EXPECT_TRUE(messages.isEmpty());
  }
  // Without a file the recipients are not even asked for, so no call is made. With a file there is
  // one question, and a refusal adds one message: "a@x,b@y" makes two calls.
  EXPECT_EQ(prompter.calls().size(), size_t(c.withFile) + size_t(c.refused));
}

INSTANTIATE_TEST_SUITE_P(
    EMailLine, EMailStops,
    ::testing::Values(StopCase{"noFileOnScreen", false, "a@x", false}, StopCase{"cancelled", true, std::nullopt, false},
                      StopCase{"empty", true, "", false}, StopCase{"noAt", true, "ann at x.org", false},
                      StopCase{"comma", true, "a@x,b@y", true}, StopCase{"quote", true, "\"a\"@x", true},
                      StopCase{"lineBreak", true, "a@x\r\nb@y", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The about box of the four programs: the two forms, the version line, the
// keys that close it, and what System Info shows.
#include "common/widgets/about_box.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace common;

namespace {

// Builds the about box directly and checks its widgets, its keys and its system information text.
// The form and text checks are driven by tables of cases, each row pairing an input with what must
// come out, and the key checks by a list of keys run on both forms. The System Info button is
// tested through a scripted prompter that records the message, while the wording for present and
// blank facts is tested on the text function alone.
struct FormCase {
  const char* name;
  frmAbout::Form form;
  int widthTwips;
  int heightTwips;
  bool systemInfo;
};

class AboutForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(AboutForms, ShowTitleVersionAndTheirOwnControls) {
  const FormCase& c = GetParam();
  frmAbout about("Quillmark", 5, 2, 0, nullptr, c.form);
  EXPECT_EQ(about.windowTitle(), "About Quillmark");
  EXPECT_EQ(about.lblTitle()->text(), "Quillmark");
  EXPECT_EQ(about.lblVersion()->text(), "Version 5.2.0");
  EXPECT_FALSE(about.picIcon()->pixmap().isNull());
  EXPECT_TRUE(about.cmdOK()->isDefault());
  EXPECT_EQ(about.cmdOK()->text(), "OK");
  EXPECT_EQ(about.Line1() != nullptr, c.systemInfo);
  EXPECT_EQ(about.cmdSysInfo() != nullptr, c.systemInfo);
  // Looks the button up by object name as well, so a null accessor cannot hide a button that was
  // created all the same.
  EXPECT_EQ(about.findChild<QPushButton*>("cmdSysInfo") != nullptr, c.systemInfo);
  if (c.systemInfo) {
    EXPECT_EQ(about.cmdSysInfo()->text(), "&System Info...");
  }
  // Never smaller than the form's size in twips, and not resizable.
  const double dpi = about.logicalDpiX();
  // A twip is 1/1440 inch, so at 96 dpi 5730 by 2400 twips give 382 by 160 pixels. The horizontal
  // dpi scales the height too.
  EXPECT_GE(about.width(), qRound(c.widthTwips * dpi / 1440));
  EXPECT_GE(about.height(), qRound(c.heightTwips * dpi / 1440));
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  if (c.systemInfo) {
    // Shown first, because Qt may leave child positions unsettled until a dialog is shown.
    about.show();
    // The separator lies above the buttons, which stand on the right.
    EXPECT_LT(about.Line1()->geometry().bottom(), about.cmdOK()->geometry().top());
    EXPECT_GT(about.cmdOK()->geometry().left(), about.lblVersion()->geometry().left());
  }
}

// The generator's result becomes part of the test's name, so each row's name must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(AboutBox, AboutForms,
                         ::testing::Values(FormCase{"quillmark", frmAbout::Form::WithSystemInfo, 5730, 2400, true},
                                           FormCase{"otherPrograms", frmAbout::Form::Plain, 4995, 930, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class AboutKeys : public ::testing::TestWithParam<Qt::Key> {};

TEST_P(AboutKeys, EnterAndEscPressOK) {
  for (frmAbout::Form form : {frmAbout::Form::Plain, frmAbout::Form::WithSystemInfo}) {
    frmAbout about("Ferrywing", 1, 0, 0, nullptr, form);
    bool pressed = false;
    QObject::connect(about.cmdOK(), &QPushButton::clicked, [&] { pressed = true; });
    about.show();
    QTest::keyClick(&about, GetParam());
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(about.isVisible());
    // By default QDialog answers Escape with reject(), which clicks nothing and gives Rejected.
    // Accepted together with the click shows that Escape went through OK.
    EXPECT_EQ(about.result(), QDialog::Accepted);
  }
}

INSTANTIATE_TEST_SUITE_P(AboutBox, AboutKeys, ::testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape));

TEST(AboutBox, SystemInfoShowsWhatTheMachineSaysUnderTheProgramsName) {
  ScriptedPrompter prompter;
  frmAbout about("Quillmark", 5, 2, 0, nullptr, frmAbout::Form::WithSystemInfo);
  // Must come before the click, so that the message lands in the prompter's record.
  about.UsePrompter(prompter);
  about.cmdSysInfo()->click();
  // An ASSERT, since the next line indexes the first call.
  ASSERT_EQ(prompter.calls().size(), 1u);
  const MessageRequest& box = prompter.calls()[0].message;
  EXPECT_EQ(box.title, "Quillmark");
  EXPECT_EQ(box.buttons, MsgButtons::OK);
  EXPECT_EQ(box.icon, MsgIcon::None);
  EXPECT_TRUE(box.text.contains("Qt: " + QString::fromLatin1(qVersion()))) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains("Processor: " + QSysInfo::currentCpuArchitecture()));
}

struct FactsCase {
  const char* name;
  SystemFacts facts;
  const char* text;
};

class SystemInfoTexts : public ::testing::TestWithParam<FactsCase> {};

TEST_P(SystemInfoTexts, ListWhatWasRead) {
  // Blank facts, a lone space included, lose their whole line: "someFacts" keeps two of five,
  // joined by one line break with none at the end. With nothing left, the fallback sentence stands
  // instead.
  EXPECT_EQ(SystemInfoText(GetParam().facts), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    AboutBox, SystemInfoTexts,
    ::testing::Values(
        FactsCase{"everything",
                  {"Debian GNU/Linux 12 (bookworm)", "linux 6.1.0-18-amd64", "x86_64", "6.4.2", "scan-pc"},
                  "System: Debian GNU/Linux 12 (bookworm)\nKernel: linux 6.1.0-18-amd64\nProcessor: x86_64\n"
                  "Qt: 6.4.2\nComputer: scan-pc"},
        FactsCase{"someFacts", {"", "linux 6.1.0", "", "", "scan-pc"}, "Kernel: linux 6.1.0\nComputer: scan-pc"},
        FactsCase{"nothing", {"", " ", "", "", ""}, "System Information Is Unavailable At This Time"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

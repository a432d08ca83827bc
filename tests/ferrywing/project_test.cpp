/*
 * Exercises the project as a collection of named components, without project files. BuildSample
 * fills editors and copies them into their components with UpdateComponent; the rename and remove
 * tests then change one component and check that the others follow. Two rules run through the
 * tests: names are matched without regard to case, and transfers refer to file sets by name, so
 * each rename or removal must reach the transfers' lists too.
 */
#include "ferrywing/engine/project.h"

#include <gtest/gtest.h>

#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/webdav_transfer.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/support/stand_in_path.h"

using namespace ferrywing;
using ferrywing_test::Args;
using ferrywing_test::Com;
using ferrywing_test::FerrywingFixture;

namespace {

// A project of a file set S1, a file set S2, an FTP transfer sending both
// into one directory, and an e-mail transfer mailing S1.
void BuildSample(fwProject& p) {
  p.AddComponent("S1", kFileSetComponent);
  p.AddComponent("S2", kFileSetComponent);
  auto& ftp = dynamic_cast<FtpEditor&>(*p.AddComponent("FTPTransfer1", kFtpComponent));
  ftp.lstDestDirs = {"/in/"};
  // The file sets listed in lstSrcFS belong to the selected directory, so index 0 ties S1 and S2
  // to "/in/".
  ftp.selectedDestDir = 0;
  ftp.lstSrcFS = {"S1", "S2"};
  // Until this call the values exist only in the editor.
  p.UpdateComponent("FTPTransfer1");
  auto& mail = dynamic_cast<EmailEditor&>(*p.AddComponent("EmailTransfer1", kEmailComponent));
  mail.lstCurFS = {"S1"};
  mail.selectedFS = 0;
  mail.txtTo = "a@b";
  mail.txtSubject = "Report";
  mail.opLimitNumber = true;
  mail.txtLimitNumber = "3";
  mail.txtLimitSize = "1024";
  p.UpdateComponent("EmailTransfer1");
}

}  // namespace

// The default transfer log stays beside the program only in a build's own
// program folder; an installed one, even one its user may write (an install
// into ~/.local), leaves it in the user's state folder.
TEST(Project, TheDefaultLogIsTheBuildsOrTheUsers) {
  testing_support::TempFolder build, installed, state;
  // The mark is what separates the first two cases: both folders exist and are writable, but only
  // the marked one keeps the log beside the program. A folder that does not exist counts as
  // unmarked.
  testing_support::MarkBuildProgramFolder(build.path());
  const testing_support::ScopedEnvironment stateHome("XDG_STATE_HOME", state.path());
  const struct {
    QString programFolder;
    QString log;
  } cases[] = {{build.path(), build.file("temp.log")},
               {installed.path(), state.file("Ferrywing/temp.log")},
               {"/opt/fw-not-there", state.file("Ferrywing/temp.log")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.programFolder.toStdString());
    EXPECT_EQ(fwProjOptions(c.programFolder).logFileName, c.log);
  }
}

TEST(Project, NewProjectDefaults) {
  FerrywingFixture f;
  EXPECT_TRUE(f.project().comList.IsEmpty());
  EXPECT_EQ(f.project().Options.logFileName, f.folder.path() + "/temp.log");
  EXPECT_TRUE(f.project().Options.bLogging);
  EXPECT_FALSE(f.project().Options.bOverwriteLog);
  EXPECT_TRUE(fwWebDAVOptions().bUseSSL);
  fwFileGroupOptions fs;
  EXPECT_FALSE(fs.bRemoveFiles || fs.bLoadFilesFromIndex || fs.bPrefixFileNames);
  fwEmailOptions mail;
  EXPECT_FALSE(mail.bMatchNMerge || mail.bSendMail);
  EXPECT_EQ(fwFTPTransfer(f.app).portNumber, "21");
}

TEST(Project, AddComponentBindsAnEditorOfItsKind) {
  FerrywingFixture f;
  for (qint16 type : {1, 2, 3, 4}) {
    ComponentEditor* editor = f.project().AddComponent(QString("C%1").arg(type), type);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->caption, QString("C%1").arg(type));
    // Added as "C1" and looked up as "c1": the same editor must come back.
    EXPECT_EQ(f.project().GetForm(QString("c%1").arg(type)), editor);
    EXPECT_EQ(f.project().comList.Item(QString("C%1").arg(type))->GetType(), type);
  }
  // An unknown kind gives null, but a name already taken throws, even when the new component is of
  // another kind and differs only in case.
  EXPECT_EQ(f.project().AddComponent("X", 5), nullptr);
  EXPECT_THROW(f.project().AddComponent("c1", kFtpComponent), common::QmError);
  EXPECT_TRUE(f.project().HasComName("C1"));
  EXPECT_TRUE(f.project().HasComName("c1"));
  EXPECT_FALSE(f.project().HasComName("C9"));
  EXPECT_EQ(f.project().GetForm("C9"), nullptr);
  // C1 already has its file-set editor, so offering it an FTP editor throws instead of replacing
  // the one in use.
  EXPECT_THROW(f.project().comList.Item("C1")->SetForm(std::make_unique<FtpEditor>()), common::QmError);
}

TEST(Project, GetFileSetsInProjectOrder) {
  FerrywingFixture f;
  EXPECT_TRUE(f.project().GetFileSets().isEmpty());
  f.project().AddComponent("B", kFileSetComponent);
  f.project().AddComponent("T", kFtpComponent);
  f.project().AddComponent("A", kFileSetComponent);
  EXPECT_EQ(f.project().GetFileSets(), (QStringList{"B", "A"}));
}

// A successful rename moves the component to the end of the project, even when only the case
// changes: S1 to s1 is allowed because the only match is the component itself. Any other component
// with the new name blocks it, whatever its kind, so S2 cannot become ftptransfer1. A refused
// rename leaves the order alone.
TEST(Project, RenameCases) {
  struct Case {
    QString from, to;
    bool result;
    QStringList order;
  };
  const Case cases[] = {
      {"S2", "D", true, {"S1", "FTPTransfer1", "EmailTransfer1", "D"}},
      {"S2", "S1", false, {"S1", "S2", "FTPTransfer1", "EmailTransfer1"}},
      {"S2", "s1", false, {"S1", "S2", "FTPTransfer1", "EmailTransfer1"}},
      {"S2", "ftptransfer1", false, {"S1", "S2", "FTPTransfer1", "EmailTransfer1"}},
      {"Nope", "X", false, {"S1", "S2", "FTPTransfer1", "EmailTransfer1"}},
      {"s1", "S1x", true, {"S2", "FTPTransfer1", "EmailTransfer1", "S1x"}},
      {"S1", "s1", true, {"S2", "FTPTransfer1", "EmailTransfer1", "s1"}},
      {"FTPTransfer1", "Up", true, {"S1", "S2", "EmailTransfer1", "Up"}},
  };
  for (const Case& c : cases) {
    FerrywingFixture f;
    BuildSample(f.project());
    EXPECT_EQ(f.project().RenameComponent(c.from, c.to), c.result) << c.from.toStdString() << c.to.toStdString();
    EXPECT_EQ(f.project().comList.Keys(), c.order) << c.to.toStdString();
    // The name is held twice, as the key in comList and in the component, and a rename must change
    // both.
    for (const auto& e : f.project().comList) EXPECT_EQ(e.item->name, e.key);
  }
}

TEST(Project, RenamedFileSetMovesToTheEndOfEveryTransfer) {
  FerrywingFixture f;
  BuildSample(f.project());
  ASSERT_TRUE(f.project().RenameComponent("S1", "First"));
  auto& ftp = Com<fwFTPTransfer>(f.project(), "FTPTransfer1");
  EXPECT_EQ(ftp.destDirFileSets.Item("/in/").Keys(), (QStringList{"S2", "First"}));
  // The editor's list is checked without a RetrieveComponent call, so the rename itself has to
  // refresh what the editor shows.
  EXPECT_EQ(dynamic_cast<FtpEditor&>(*ftp.GetForm()).lstSrcFS, (QStringList{"S2", "First"}));
  auto& mail = Com<fwEmailTransfer>(f.project(), "EmailTransfer1");
  EXPECT_EQ(mail.fileSets.Keys(), (QStringList{"First"}));
  const fwEmailInfo& info = mail.infoFileSets.Item("First");
  EXPECT_EQ(info.sTo, "a@b");
  EXPECT_EQ(info.sSubject, "Report");
  // Recipient and subject move to the new name, but the limits do not: BuildSample entered a
  // number of 3 and a size of 1024, and the renamed entry has 0 for both.
  EXPECT_FALSE(info.bLimitType);
  EXPECT_EQ(info.iNumber, 0);
  EXPECT_EQ(info.lSize, 0);
  EXPECT_EQ(dynamic_cast<EmailEditor&>(*mail.GetForm()).lstCurFS, (QStringList{"First"}));
}

TEST(Project, RemoveCases) {
  struct Case {
    QString name;
    bool result;
    QStringList order;
    // The sets left under "/in/". It is empty in the FTPTransfer1 row because the transfer itself
    // is gone and the check is skipped.
    QStringList ftpSets;
    QStringList mailSets;
  };
  const Case cases[] = {
      {"S1", true, {"S2", "FTPTransfer1", "EmailTransfer1"}, {"S2"}, {}},
      {"s2", true, {"S1", "FTPTransfer1", "EmailTransfer1"}, {"S1"}, {"S1"}},
      {"FTPTransfer1", true, {"S1", "S2", "EmailTransfer1"}, {}, {"S1"}},
      {"Nope", false, {"S1", "S2", "FTPTransfer1", "EmailTransfer1"}, {"S1", "S2"}, {"S1"}},
  };
  for (const Case& c : cases) {
    FerrywingFixture f;
    BuildSample(f.project());
    EXPECT_EQ(f.project().RemoveComponent(c.name), c.result) << c.name.toStdString();
    EXPECT_EQ(f.project().comList.Keys(), c.order) << c.name.toStdString();
    // Find gives a pointer to the stored owner of the component, or null if the name is absent,
    // hence the double dereference below.
    if (auto* ftp = f.project().comList.Find("FTPTransfer1")) {
      EXPECT_EQ(dynamic_cast<fwFTPTransfer&>(**ftp).destDirFileSets.Item("/in/").Keys(), c.ftpSets);
      // Removing a file set takes its name out of the directory but leaves the directory in place.
      EXPECT_EQ(dynamic_cast<fwFTPTransfer&>(**ftp).destDirs.Keys(), (QStringList{"/in/"}));
    }
    EXPECT_EQ(Com<fwEmailTransfer>(f.project(), "EmailTransfer1").fileSets.Keys(), c.mailSets);
  }
}

// Both calls return quietly for a name that is not there, and neither creates a component.
TEST(Project, UpdateAndRetrieveIgnoreUnknownNames) {
  FerrywingFixture f;
  f.project().UpdateComponent("none");
  f.project().RetrieveComponent("none");
  EXPECT_TRUE(f.project().comList.IsEmpty());
}

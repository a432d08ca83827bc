/*
 * Checks how the transfer, e-mail and file set components exchange data with their editor windows
 * and with the files they read. UpdateValues carries the editor's fields into the component and
 * RetrieveValues carries them back, so the exchange tests fill one side, call one of the two and
 * inspect the other. The e-mail tests go on to load an index log and fill placeholders in the
 * subject and body from its rows. Each test builds its own fixture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>


#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/webdav_transfer.h"
#include "tests/ferrywing/ferrywing_fixture.h"

using namespace ferrywing;
using ferrywing_test::Args;
using ferrywing_test::Com;
using ferrywing_test::FerrywingFixture;

namespace {

// Adds a component of the given kind and returns it along with its editor, so a test can work both
// ends. The component is cast as a reference, which throws std::bad_cast on a wrong kind, whereas
// a wrong editor type yields a null pointer.
template <typename T, typename E>
std::pair<T*, E*> Make(FerrywingFixture& f, qint16 type, const QString& name) {
  auto* editor = dynamic_cast<E*>(f.project().AddComponent(name, type));
  return {&dynamic_cast<T&>(*f.project().comList.Item(name)), editor};
}

}  // namespace

TEST(FtpTransfer, EditorExchange) {
  FerrywingFixture f;
  auto [ftp, ed] = Make<fwFTPTransfer, FtpEditor>(f, kFtpComponent, "T");
  ed->txtFtpHost = "h";
  ed->txtUserName = "u";
  ed->txtPassword = "p";
  ed->txtPortNumber = "2121";
  ed->lstDestDirs = {"/a/", "/b/"};
  // The selection is an index into lstDestDirs, and lstSrcFS belongs to that one directory: index
  // 0 sends the sets to "/a/" and leaves "/b/" empty. "s1" repeats "S1" but for case, so only two
  // are stored.
  ed->selectedDestDir = 0;
  ed->lstSrcFS = {"S1", "S2", "s1"};
  ftp->UpdateValues();
  EXPECT_EQ(ftp->ftpHost, "h");
  EXPECT_EQ(ftp->portNumber, "2121");
  EXPECT_EQ(ftp->destDirs.Keys(), (QStringList{"/a/", "/b/"}));
  EXPECT_EQ(ftp->destDirFileSets.Item("/a/").Keys(), (QStringList{"S1", "S2"}));
  EXPECT_TRUE(ftp->destDirFileSets.Item("/b/").IsEmpty());

  // A directory gone from the window's list leaves both collections; the
  // comparison is exact, so a change of case replaces the directory.
  ed->lstDestDirs = {"/A/"};
  // With -1 no directory is selected, so the names still in lstSrcFS go nowhere; the fill below
  // finds only "X" under "/A/".
  ed->selectedDestDir = -1;
  ftp->UpdateValues();
  EXPECT_EQ(ftp->destDirs.Keys(), QStringList{"/A/"});
  EXPECT_EQ(ftp->destDirFileSets.Keys(), QStringList{"/A/"});

  // A fill shows the fields, adds missing directories and the selected
  // directory's sets.
  FtpEditor other;
  other.lstDestDirs = {"/keep/"};
  // Index 1 lies past the single line of this list until the fill appends "/A/". The expected "X"
  // therefore needs the directories to be added before the selection is looked up.
  other.selectedDestDir = 1;
  ftp->destDirFileSets.Item("/A/").Add("X", "X");
  ftp->SetForm(std::make_unique<FtpEditor>(other));
  ftp->RetrieveValues();
  auto* shown = dynamic_cast<FtpEditor*>(ftp->GetForm());
  EXPECT_EQ(shown->txtFtpHost, "h");
  EXPECT_EQ(shown->txtPortNumber, "2121");
  EXPECT_EQ(shown->lstDestDirs, (QStringList{"/keep/", "/A/"}));
  EXPECT_EQ(shown->lstSrcFS, QStringList{"X"});
}

TEST(FtpTransfer, References) {
  FerrywingFixture f;
  auto [ftp, ed] = Make<fwFTPTransfer, FtpEditor>(f, kFtpComponent, "T");
  ftp->AddDestDir("/a/");
  ftp->AddDestDir("/b/");
  for (const char* s : {"S1", "S2", "S3"}) AddName(ftp->destDirFileSets.Item("/a/"), s);
  AddName(ftp->destDirFileSets.Item("/b/"), "S1");

  // Old names match without regard to case, and the new name goes to the end: S1, S2, S3 becomes
  // S2, S3, N. The change reaches both directories that hold the set.
  ftp->ChangeReferences("s1", "N");
  EXPECT_EQ(ftp->destDirFileSets.Item("/a/").Keys(), (QStringList{"S2", "S3", "N"}));
  EXPECT_EQ(ftp->destDirFileSets.Item("/b/").Keys(), QStringList{"N"});
  ftp->ChangeReferences("S2", "S3");  // a name the list holds already: one entry
  EXPECT_EQ(ftp->destDirFileSets.Item("/a/").Keys(), (QStringList{"S3", "N"}));
  ftp->ChangeReferences("None", "Other");
  EXPECT_EQ(ftp->destDirFileSets.Item("/a/").Keys(), (QStringList{"S3", "N"}));

  ftp->RemoveReferences("N");
  EXPECT_EQ(ftp->destDirs.Keys(), (QStringList{"/a/", "/b/"}));
  EXPECT_TRUE(ftp->destDirFileSets.Item("/b/").IsEmpty());
  EXPECT_EQ(ftp->destDirFileSets.Item("/a/").Keys(), QStringList{"S3"});
}

TEST(WebDavTransfer, EditorExchange) {
  FerrywingFixture f;
  auto [dav, ed] = Make<fwWebDAVTransfer, WebDavEditor>(f, kWebDavComponent, "W");
  // A component added by hand starts with SSL on; one built from a command line has it only with
  // "/ssl".
  EXPECT_TRUE(dav->Options.bUseSSL);
  ed->txtRemoteHost = "dav";
  ed->txtUserName = "u";
  ed->txtPassword = "p";
  ed->lstDestDirs = {"/d/"};
  ed->selectedDestDir = 0;
  ed->lstSrcFS = {"S"};
  dav->UpdateValues();
  EXPECT_EQ(dav->remoteHost, "dav");
  EXPECT_EQ(dav->userName, "u");
  EXPECT_EQ(dav->password, "p");
  EXPECT_EQ(dav->destDirFileSets.Item("/d/").Keys(), QStringList{"S"});
  ed->txtRemoteHost.clear();
  dav->RetrieveValues();
  EXPECT_EQ(ed->txtRemoteHost, "dav");
  EXPECT_EQ(ed->lstSrcFS, QStringList{"S"});
}

TEST(EmailTransfer, EditorExchange) {
  FerrywingFixture f;
  auto [mail, ed] = Make<fwEmailTransfer, EmailEditor>(f, kEmailComponent, "M");
  ed->lstCurFS = {"S1", "S2"};
  // The address, text and limit fields describe the selected line only, here "S2"; "S1" is stored
  // with the defaults checked below.
  ed->selectedFS = 1;
  ed->txtTo = "a@b";
  ed->txtCC = "c@d";
  ed->txtSubject = "Sub";
  ed->txtBody = "one\r\ntwo";
  ed->opLimitNumber = false;
  // Text that is no number is stored as 0 here and raises no error, unlike a bad limit on the
  // command line.
  ed->txtLimitNumber = "many";
  ed->txtLimitSize = "300";
  mail->UpdateValues();
  EXPECT_EQ(mail->fileSets.Keys(), (QStringList{"S1", "S2"}));
  const fwEmailInfo& s1 = mail->infoFileSets.Item("S1");
  EXPECT_TRUE(s1.bLimitType);
  EXPECT_EQ(s1.iNumber, 1);
  EXPECT_EQ(s1.lSize, 1024);
  const fwEmailInfo& s2 = mail->infoFileSets.Item("S2");
  EXPECT_EQ(s2.sTo, "a@b");
  EXPECT_EQ(s2.sCC, "c@d");
  EXPECT_EQ(s2.sBody, "one\r\ntwo");
  EXPECT_FALSE(s2.bLimitType);
  EXPECT_EQ(s2.iNumber, 0);
  EXPECT_EQ(s2.lSize, 300);

  // A fill removes lines the component does not mail, adds the missing ones
  // and shows the selected set.
  ed->lstCurFS = {"Gone", "S2"};
  ed->selectedFS = 1;
  ed->txtTo.clear();
  mail->RetrieveValues();
  EXPECT_EQ(ed->lstCurFS, (QStringList{"S2", "S1"}));
  EXPECT_EQ(ed->selectedFS, 0);
  EXPECT_EQ(ed->txtTo, "a@b");
  EXPECT_FALSE(ed->opLimitNumber);
  EXPECT_EQ(ed->txtLimitNumber, "0");
  EXPECT_EQ(ed->txtLimitSize, "300");

  ed->lstCurFS = {"S2"};
  mail->UpdateValues();
  EXPECT_EQ(mail->fileSets.Keys(), QStringList{"S2"});
  EXPECT_EQ(mail->infoFileSets.Keys(), QStringList{"S2"});

  mail->ChangeReferences("Other", "X");
  EXPECT_EQ(mail->fileSets.Keys(), QStringList{"S2"});
  mail->RemoveReferences("s2");
  EXPECT_TRUE(mail->fileSets.IsEmpty() && mail->infoFileSets.IsEmpty());
}

TEST(FileGroup, EditorExchangeAndEntryKinds) {
  FerrywingFixture f;
  auto [fs, ed] = Make<fwFileGroup, FileSetEditor>(f, kFileSetComponent, "S");
  ed->selFiles = {"/a", "/A", "/b"};
  fs->UpdateValues();
  EXPECT_EQ(fs->fileList.Keys(), (QStringList{"/a", "/b"}));
  EXPECT_TRUE(fs->HasFile("/B"));
  ed->selFiles.clear();
  fs->RetrieveValues();
  EXPECT_EQ(ed->selFiles, (QStringList{"/a", "/b"}));

  fs->ChangeReferences("s", "T");  // only the exact name renames the set itself
  EXPECT_EQ(fs->name, "S");
  fs->ChangeReferences("S", "T");
  EXPECT_EQ(fs->name, "T");

  // An entry is a pattern when it has "*", ends in a slash or backslash, or ends in a blank and
  // "/R". A "?" alone does not make one, and "/R" inside a path or with more letters behind it
  // does not count.
  const struct {
    const char* entry;
    bool pattern;
  } kinds[] = {{"/data/*.tif", true},    {"/data/*.tif /R", true}, {"/data/a?.tif /R", true},
               {"/data/empty/", true},   {"C:\\scans\\", true},    {"/data/Reports/a.tif", false},
               {"/data/R/a.tif", false}, {"/data/a?.tif", false},  {"/data/x /Ra", false}};
  for (const auto& k : kinds) EXPECT_EQ(IsPatternEntry(k.entry), k.pattern) << k.entry;
}

TEST(EmailTransfer, LoadIndexInformation) {
  FerrywingFixture f;
  auto [mail, ed] = Make<fwEmailTransfer, EmailEditor>(f, kEmailComponent, "M");
  // The key of a row is its last field that ends in ".tif", in any case. The last row has a ".pdf"
  // in field 3, so field 5, "scan.tif", becomes its key. The blank first line is skipped.
  const QString log = f.WriteLines("mail.idx", {
                                                   "",
                                                   "\"Ann\",\"7\",\"Out\\0001.tif\",\"2\",\"B1\"",
                                                   "Bob,8,Out\\0002.TIF,1,B1",
                                                   "Cy,9,Out\\0003.Tif,1,B1",
                                                   "Dee,10,Out\\0004.pdf,1,scan.tif",
                                               });
  mail->LoadIndexInformation(log, false);
  EXPECT_TRUE(mail->Options.bMatchNMerge);
  EXPECT_EQ(mail->Options.indexFileName, log);
  EXPECT_EQ(mail->indexFields.Keys(), (QStringList{"Out\\0001.tif", "Out\\0002.TIF", "Out\\0003.Tif", "scan.tif"}));
  // Quotes are stripped from the fields and this lookup ignores case; ReplaceInformation, by
  // contrast, wants the exact case of the path.
  EXPECT_EQ(mail->indexFields.Item("out\\0001.TIF"), (QStringList{"Ann", "7", "Out\\0001.tif", "2", "B1"}));
  EXPECT_EQ(mail->pathColumn(), 5);
  EXPECT_EQ(f.Messages(),
            QStringList{"Index information has been successfully loaded.\r\n\r\nFirst line of file:\r\n\r\n"
                        "\"Ann\",\"7\",\"Out\\0001.tif\",\"2\",\"B1\""});

  // An empty path only switches match and merge off.
  mail->LoadIndexInformation(QString(), false);
  EXPECT_FALSE(mail->Options.bMatchNMerge);
  EXPECT_EQ(mail->indexFields.Count(), 4);

  // A file that cannot be read: on again, rows and file name unchanged, no message.
  f.prompter.Clear();
  mail->LoadIndexInformation(f.folder.file("none.idx"), false);
  EXPECT_TRUE(mail->Options.bMatchNMerge);
  EXPECT_EQ(mail->Options.indexFileName, log);
  EXPECT_EQ(mail->indexFields.Count(), 4);

  // A row that cannot be read ends the load and keeps the rows before it.
  const QString broken = f.WriteLines("broken.idx", {"a,b,x.tif,1,B", "\"c,d", "e,f,y.tif,1,B"});
  // The second row opens a quote that is never closed, so "y.tif" is not reached. Unlike a file
  // that cannot be read, this one still replaces the earlier rows and the file name.
  mail->LoadIndexInformation(broken, false);
  EXPECT_EQ(mail->indexFields.Keys(), QStringList{"x.tif"});
  EXPECT_EQ(mail->Options.indexFileName, broken);
  const QString twice = f.WriteLines("twice.idx", {"a,b,x.tif,1,B", "c,d,X.TIF,1,B", "e,f,y.tif,1,B"});
  // "X.TIF" repeats "x.tif", so that row is passed over, the first one wins and reading goes on to
  // "y.tif".
  mail->LoadIndexInformation(twice, true);
  EXPECT_EQ(mail->indexFields.Keys(), (QStringList{"x.tif", "y.tif"}));
  EXPECT_EQ(mail->indexFields.Item("x.tif"), (QStringList{"a", "b", "x.tif", "1", "B"}));
  EXPECT_TRUE(f.prompter.calls().empty());
}

TEST(EmailTransfer, ReplaceInformation) {
  FerrywingFixture f;
  auto [mail, ed] = Make<fwEmailTransfer, EmailEditor>(f, kEmailComponent, "M");
  const QString data = f.folder.file("Data");
  // Side texts share the document's base name: 0001.txt serves 0001.pdf, and 0003.TXT serves
  // 0003.tif. Document 0002 has none, and "%FullText%" then becomes empty text. The last line of a
  // text gains a CR LF if it has none.
  f.MakeFile("Data/Out/0001.txt", "first line\r\nsecond");
  f.MakeFile("Data/Out/0003.TXT", "upper");
  const struct {
    const char* line;  // the one row of the log
    const char* doc;   // under the data folder
    const char* subject;
    const char* body;
    const char* wantSubject;
    const char* wantBody;
    // What ReplaceInformation returns: false when a placeholder is left unfilled. "%7%" stays for
    // a row of five fields and gives false; "%12%" stays too but gives true, as only a single
    // digit between percent signs counts as a field number.
    bool complete;
  } cases[] = {
      {"\"Ann\",\"7\",\"Out\\0001.tif\",\"2\",\"B1\"", "/Out/0001.tif", "%2% for %1%", "b", "7 for Ann", "b", true},
      {"Ann,7,Out\\0001.tif,2,B1", "/Out/0001.tif", "%2% for %1%", "b", "7 for Ann", "b", true},
      {"Ann,7,Out\\0001.TIF,2,B1", "/Out/0001.TIF", "%1%", "b", "Ann", "b", true},
      // Another case of the path is no match.
      {"Ann,7,Out\\0001.TIF,2,B1", "/Out/0001.tif", "%1%", "b", "%1%", "b", false},
      {"Ann,7,Out\\0001.tif,2,B1", "/Out/0001.pdf", "s", "[%FullText%]", "s", "[first line\r\nsecond\r\n]", true},
      {"Ann,7,Out\\0001.tif,2,B1", "/Out/0001.pdf", "s", "[%fulltext%]", "s", "[first line\r\nsecond\r\n]", true},
      {"Ann,7,Out\\0003.tif,2,B1", "/Out/0003.tif", "s", "[%FullText%]", "s", "[upper\r\n]", true},
      {"Ann,7,Out\\0002.tif,2,B1", "/Out/0002.tif", "s", "[%FullText%]", "s", "[]", true},
      {"Ann,7,Out\\0001.tif,2,B1", "/Out/0001.tif", "%7%", "b", "%7%", "b", false},
      {"Ann,7,Out\\0001.tif,2,B1", "/Out/0001.tif", "%12%", "%5%", "%12%", "B1", true},
      // A log with the values last: the last field ending ".tif" is the path.
      {"x,Out\\0001.tif,3,scan.tif", "/Out/scan.tif", "%2%", "b", "Out\\0001.tif", "b", true},
  };
  // The side texts are read through the descriptor of the documents' folder.
  const int out = ::open(QFile::encodeName(data + "/Out").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Opening with O_DIRECTORY works only because MakeFile has already created Data/Out.
  ASSERT_GE(out, 0);
  for (const auto& c : cases) {
    mail->LoadIndexInformation(f.WriteLines("case.idx", {c.line}), true);
    fwEmailInfo info;
    info.sTo = "to@example.org";
    info.sSubject = c.subject;
    info.sBody = c.body;
    EXPECT_EQ(mail->ReplaceInformation(data + c.doc, info, out), c.complete) << c.line << " " << c.subject;
    EXPECT_EQ(info.sSubject, c.wantSubject) << c.line;
    EXPECT_EQ(info.sBody, c.wantBody) << c.line;
  }

  // Without an index log nothing is filled, yet a leftover still counts.
  mail->LoadIndexInformation(QString(), true);
  // An empty path leaves the file name in place, so it is cleared by hand to get a component
  // without a log.
  mail->Options.indexFileName.clear();
  fwEmailInfo info;
  info.sSubject = "%1%";
  info.sBody = "%FullText%";
  EXPECT_FALSE(mail->ReplaceInformation(data + "/Out/0001.tif", info, out));
  EXPECT_EQ(info.sBody, "%FullText%");
  ::close(out);
}

TEST(EmailTransfer, CommandLineLoadsAnExistingIndexLogSilently) {
  FerrywingFixture f;
  const QString log = f.WriteLines("m.idx", {"a,b,x.tif,1,B"});
  // A path after "/EMAIL:" is loaded as the index log while the project is built; a path to no
  // file leaves match and merge off and the name empty.
  f.project().CreateProject({"", "/EMAIL:" + log, "/fs:S,to,sub,body"});
  auto& mail = dynamic_cast<fwEmailTransfer&>(*f.project().comList.Item("EmailTransfer1"));
  EXPECT_TRUE(mail.Options.bMatchNMerge);
  EXPECT_EQ(mail.Options.indexFileName, log);
  EXPECT_EQ(mail.indexFields.Keys(), QStringList{"x.tif"});
  EXPECT_TRUE(f.prompter.calls().empty());
}

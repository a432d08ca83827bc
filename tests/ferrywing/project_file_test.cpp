/*
 * Checks how a project travels between memory and its line-based file. Most tests write a file
 * into the fixture's folder, load it with LoadFile, then look at the outcome, the prompts shown
 * and the components in comList, or save again and compare bytes. kAllKinds is the shared sample,
 * and ExpectAllKinds states what it must load as. The other half is failure: broken input must end
 * in a known outcome and message, and a save that cannot finish must leave the previous file
 * untouched. Editors hold their own copy of the values, so tests that fill one call
 * UpdateComponent before saving.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#include "common/name_bytes.h"
#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/engine/webdav_transfer.h"
#include "tests/ferrywing/ferrywing_fixture.h"

using namespace ferrywing;
using ferrywing_test::Args;
using ferrywing_test::Com;
using ferrywing_test::FerrywingFixture;
using testing_support::ReadAll;

namespace {

// The project file of a project of all four kinds, written by hand after
// the layout: options, then a header, body and footer per component.
const QStringList kAllKinds = {
    "/var/log/fw.log",
    "True",
    "False",
    "<1:Scans: a>b>",
    "True",
    "False",
    "/data/in.idx",
    "True",
    "/data/out",
    "<dir>/data/in/*.tif /R</dir>",
    "<dir>/data/empty/</dir>",
    "<file>/data/Reports/a.tif</file>",
    "</1:Scans: a>b>",
    "<2:FTPTransfer1>",
    "ftp.example.org",
    "ann",
    "secret",
    "2121",
    "<dir>",
    "/in/",
    "<fs>",
    "Scans: a>b",
    "</fs>",
    "/out/",
    "<fs>",
    "</fs>",
    "</dir>",
    "</2:FTPTransfer1>",
    "<3:WebDAVTransfer1>",
    "False",
    "dav.example.org",
    "bob",
    "pw",
    "<dir>",
    "/docs/",
    "<fs>",
    "Scans: a>b",
    "</fs>",
    "</dir>",
    "</3:WebDAVTransfer1>",
    "<4:EmailTransfer1>",
    "/data/mail.idx",
    "True",
    "False",
    "<fs>",
    "Scans: a>b",
    "a@b;c@d",
    "",
    "Report %1%",
    "False",
    "1",
    "300",
    "<body>",
    "Line one",
    "Line two",
    "Line three",
    "</body>",
    "</fs>",
    "</4:EmailTransfer1>",
};

// States what kAllKinds means once loaded, and is used again on a project that was saved and
// reloaded. The file set's name holds both a colon and a ">", the characters that delimit a header
// such as <1:Scans: a>b>, so a reader that cut the name at the first ">" would fail on the first
// check.
void ExpectAllKinds(fwProject& p) {
  EXPECT_EQ(p.comList.Keys(), (QStringList{"Scans: a>b", "FTPTransfer1", "WebDAVTransfer1", "EmailTransfer1"}));
  EXPECT_EQ(p.Options.logFileName, "/var/log/fw.log");
  EXPECT_TRUE(p.Options.bLogging);
  EXPECT_FALSE(p.Options.bOverwriteLog);

  auto& fs = Com<fwFileGroup>(p, "Scans: a>b");
  EXPECT_TRUE(fs.Options.bRemoveFiles);
  EXPECT_FALSE(fs.Options.bLoadFilesFromIndex);
  EXPECT_EQ(fs.Options.indexFileName, "/data/in.idx");
  EXPECT_TRUE(fs.Options.bPrefixFileNames);
  EXPECT_EQ(fs.Options.pathPrefix, "/data/out");
  EXPECT_EQ(fs.fileList.Keys(), (QStringList{"/data/in/*.tif /R", "/data/empty/", "/data/Reports/a.tif"}));
  // Loading also fills the component's editor, so its list must equal the component's own without
  // a RetrieveComponent call.
  EXPECT_EQ(dynamic_cast<FileSetEditor&>(*fs.GetForm()).selFiles, fs.fileList.Keys());

  auto& ftp = Com<fwFTPTransfer>(p, "FTPTransfer1");
  EXPECT_EQ(ftp.ftpHost, "ftp.example.org");
  EXPECT_EQ(ftp.userName, "ann");
  EXPECT_EQ(ftp.password, "secret");
  EXPECT_EQ(ftp.portNumber, "2121");
  EXPECT_EQ(ftp.destDirs.Keys(), (QStringList{"/in/", "/out/"}));
  EXPECT_EQ(ftp.destDirFileSets.Item("/in/").Keys(), (QStringList{"Scans: a>b"}));
  // A directory whose <fs> block is empty keeps its entry with an empty set; it is not dropped.
  EXPECT_TRUE(ftp.destDirFileSets.Item("/out/").IsEmpty());

  auto& dav = Com<fwWebDAVTransfer>(p, "WebDAVTransfer1");
  EXPECT_FALSE(dav.Options.bUseSSL);
  EXPECT_EQ(dav.remoteHost, "dav.example.org");
  EXPECT_EQ(dav.userName, "bob");
  EXPECT_EQ(dav.password, "pw");
  EXPECT_EQ(dav.destDirFileSets.Item("/docs/").Keys(), (QStringList{"Scans: a>b"}));

  auto& mail = Com<fwEmailTransfer>(p, "EmailTransfer1");
  EXPECT_EQ(mail.Options.indexFileName, "/data/mail.idx");
  EXPECT_TRUE(mail.Options.bMatchNMerge);
  EXPECT_FALSE(mail.Options.bSendMail);
  const fwEmailInfo& info = mail.infoFileSets.Item("Scans: a>b");
  EXPECT_EQ(info.sTo, "a@b;c@d");
  EXPECT_EQ(info.sSubject, "Report %1%");
  // The three lines after the subject are "False", "1" and "300", read in that order as
  // bLimitType, iNumber and lSize. Both numbers are kept, whichever limit is chosen.
  EXPECT_FALSE(info.bLimitType);
  EXPECT_EQ(info.iNumber, 1);
  EXPECT_EQ(info.lSize, 300);
  // Body lines are joined by CRLF with none after the last, so three lines in the file give two
  // line breaks in sBody.
  EXPECT_EQ(info.sBody, "Line one\r\nLine two\r\nLine three");
}

}  // namespace

TEST(ProjectFile, HandWrittenFileOfAllKindsLoads) {
  FerrywingFixture f;
  const QString path = f.WriteLines("all.fwf", kAllKinds);
  EXPECT_EQ(f.project().LoadFile(path), LoadOutcome::Complete);
  EXPECT_TRUE(f.prompter.calls().empty());
  ExpectAllKinds(f.project());
}

// Byte equality pins the writer to the reader: the order of lines, the spelling of True and False,
// and the line ends. A change to the layout on one side alone shows up here.
TEST(ProjectFile, SavesByteForByteWhatItLoadedAndOwnerOnly) {
  FerrywingFixture f;
  const QString path = f.WriteLines("all.fwf", kAllKinds);
  ASSERT_EQ(f.project().LoadFile(path), LoadOutcome::Complete);
  const QString copy = f.folder.file("copy.fwf");
  ASSERT_TRUE(f.project().SaveToFile(copy, false));
  EXPECT_EQ(ReadAll(copy), ReadAll(path));
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(copy).constData(), &info), 0);
  // The file holds the transfer passwords as plain text ("secret" and "pw" in kAllKinds), so group
  // and others get no permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Saved and loaded twice, the three-line body keeps three lines.
  FerrywingFixture g;
  ASSERT_EQ(g.project().LoadFile(copy), LoadOutcome::Complete);
  // Saves over the very file that g was loaded from, so a loss that builds up with each round,
  // such as an extra body line, would show in the comparison below.
  ASSERT_TRUE(g.project().SaveToFile(copy, false));
  ExpectAllKinds(g.project());
  EXPECT_EQ(ReadAll(copy), ReadAll(path));
}

TEST(ProjectFile, RemoveModeMarksEveryLoadedFileSet) {
  QStringList lines = kAllKinds;
  // Index 4 is the first line after the file set's header, its bRemoveFiles flag. With the file
  // saying False, only the application's bRemoveMode can make the flag true after loading.
  lines[4] = "False";
  FerrywingFixture f;
  f.app.bRemoveMode = true;
  ASSERT_EQ(f.project().LoadFile(f.WriteLines("p.fwf", lines)), LoadOutcome::Complete);
  EXPECT_TRUE(Com<fwFileGroup>(f.project(), "Scans: a>b").Options.bRemoveFiles);
}

// Each row is a whole file with the result it must give. Failed means that reading stopped, while
// ComponentErrors means that a component reported an error but the load reached its end. In the
// row "e-mail limit no number" the file set after the e-mail component is never reached, so only M
// remains; in "e-mail body cut short" nothing follows M, and both S and M remain.
TEST(ProjectFile, BrokenFiles) {
  struct Case {
    const char* what;
    QStringList lines;
    LoadOutcome outcome;
    QStringList messages;
    QStringList components;  // kept from before the error
  };
  // A file set's body is five option lines (remove, load from index, index file, prefix, path
  // prefix) and then its entries. Leaving out the closing line or an option is how several rows
  // below break it.
  const QStringList fileSet = {"<1:S>", "False", "False", "", "False", "", "<file>/a</file>", "</1:S>"};
  const QStringList opts = {"/tmp/x.log", "True", "False"};
  // Truth values may also be numbers: "-1" and "0" load, "Maybe" is a type mismatch. Names and
  // entries are compared without regard to case, so <1:s> collides with S, and /A with /a. A
  // component that was begun before the error stays in the project, which is why S is listed even
  // where its own closing line is cut off.
  const Case cases[] = {
      {"option line 2 no truth value",
       {"/tmp/x.log", "Maybe", "False"},
       LoadOutcome::Failed,
       {"File Load Error: Type mismatch."},
       {}},
      {"option line 2 a number", {"/tmp/x.log", "-1", "0"}, LoadOutcome::Complete, {}, {}},
      {"options cut short",
       {"/tmp/x.log", "True"},
       LoadOutcome::Failed,
       {"File Load Error: Input past end of file."},
       {}},
      {"unknown component type",
       opts + QStringList{"<7:Q>", "x", "</7:Q>"},
       LoadOutcome::Failed,
       {"File Load Error: Invalid file format."},
       {}},
      {"two components of one name",
       opts + fileSet + QStringList{"<1:s>", "False", "False", "", "False", ""},
       LoadOutcome::Failed,
       {"File Load Error: This key is already associated with an element of this collection."},
       {"S"}},
      {"file-set entry twice",
       opts + QStringList{"<1:S>", "False", "False", "", "False", "", "<file>/a</file>", "<file>/A</file>", "</1:S>"},
       LoadOutcome::Failed,
       {"File Load Error: This key is already associated with an element of this collection."},
       {"S"}},
      {"entry without closing tag",
       opts + QStringList{"<1:S>", "False", "False", "", "False", "", "<file>/a"},
       LoadOutcome::Failed,
       {"File Load Error: Invalid procedure call or argument: an entry line without its closing tag."},
       {"S"}},
      {"e-mail limit no number",
       opts +
           QStringList{"<4:M>", "", "False", "False", "<fs>", "S", "a", "", "s", "True", "many", "1", "<body>",
                       "</body>", "</fs>", "</4:M>"} +
           fileSet,
       LoadOutcome::Failed,
       {"Error Loading M.", "File Load Error: Invalid file format."},
       {"M"}},
      {"e-mail body cut short",
       opts + fileSet + QStringList{"<4:M>", "", "False", "False", "<fs>", "S", "a"},
       LoadOutcome::ComponentErrors,
       {"Error Loading M."},
       {"S", "M"}},
      {"WebDAV option line missing",
       opts + QStringList{"<3:W>", "host", "user", "pw", "<dir>", "</dir>", "</3:W>"},
       LoadOutcome::Failed,
       {"File Load Error: Input past end of file."},
       {"W"}},
      // A file cut off inside its last component would otherwise load as
      // complete, and with "/remove" run on what was read.
      {"file set cut off in its closing line",
       opts + QStringList{"<1:S>", "False", "False", "", "False", "", "<file>/a</file>", "</1:"},
       LoadOutcome::Failed,
       {"File Load Error: Invalid file format: the component S is not complete."},
       {"S"}},
      {"transfer without its closing line",
       opts + fileSet + QStringList{"<2:T>", "h", "u", "p", "21", "<dir>", "/x/", "<fs>", "S", "</fs>", "</dir>"},
       LoadOutcome::Failed,
       {"File Load Error: Invalid file format: the component T is not complete."},
       {"S", "T"}},
      {"empty lines between components",
       opts + QStringList{""} + fileSet + QStringList{"", ""},
       LoadOutcome::Complete,
       {},
       {"S"}},
  };
  for (const Case& c : cases) {
    FerrywingFixture f;
    // No row lists Old among its components: a load drops the earlier project even when it fails
    // on the options.
    f.project().AddComponent("Old", kFileSetComponent);
    const QString path = f.WriteLines("p.fwf", c.lines);
    EXPECT_EQ(f.project().LoadFile(path), c.outcome) << c.what;
    // The file follows a load error on a line of its own.
    QStringList messages = c.messages;
    for (QString& message : messages)
      if (message.startsWith("File Load Error: ")) message += "\n" + path;
    EXPECT_EQ(f.Messages(), messages) << c.what;
    EXPECT_EQ(f.project().comList.Keys(), c.components) << c.what;
    // errorReported must follow the messages exactly: set when a row shows one, and left unset for
    // files that load without complaint.
    EXPECT_EQ(f.app.errorReported, !c.messages.isEmpty()) << c.what;
  }
}

// The line is used up although its value is not, so "host" on the next line still lands in
// remoteHost, and bUseSSL keeps its default of true. A missing line is different: every later
// value moves up by one place, and the load fails at the end of the file, as in the row "WebDAV
// option line missing" of BrokenFiles.
TEST(ProjectFile, WebDavOptionLineThatIsNoTruthValueKeepsTheDefault) {
  FerrywingFixture f;
  const QString path = f.WriteLines(
      "p.fwf", {"/l", "True", "False", "<3:W>", "perhaps", "host", "user", "pw", "<dir>", "</dir>", "</3:W>"});
  ASSERT_EQ(f.project().LoadFile(path), LoadOutcome::Complete);
  auto& dav = Com<fwWebDAVTransfer>(f.project(), "W");
  EXPECT_TRUE(dav.Options.bUseSSL);
  EXPECT_EQ(dav.remoteHost, "host");
}

TEST(ProjectFile, MissingFile) {
  FerrywingFixture f;
  EXPECT_EQ(f.project().LoadFile(f.folder.file("none.fwf")), LoadOutcome::Failed);
  EXPECT_EQ(f.prompter.MessageTexts(),
            std::vector<QString>{"File Load Error: File not found.\n" + f.folder.file("none.fwf")});
}

TEST(ProjectFile, OverwriteQuestion) {
  FerrywingFixture f;
  f.project().AddComponent("FileSet1", kFileSetComponent);
  const QString path = f.folder.Write("p.fwf", "old\r\n");

  // Answering No is not an error: SaveToFile returns true with nothing written. A true result
  // therefore does not tell the caller that the file now holds the project.
  f.prompter.QueueAnswer(common::MsgResult::No);
  EXPECT_TRUE(f.project().SaveToFile(path, true));
  EXPECT_EQ(ReadAll(path), "old\r\n");
  ASSERT_EQ(f.prompter.calls().size(), 1u);
  EXPECT_EQ(f.prompter.calls()[0].message.text, path + " already exists.  Would you  like to overwrite it?");
  EXPECT_EQ(f.prompter.calls()[0].message.buttons, common::MsgButtons::YesNo);

  f.prompter.QueueAnswer(common::MsgResult::Yes);
  EXPECT_TRUE(f.project().SaveToFile(path, true));
  // A new project's options come first: the default log in the fixture's folder, logging on,
  // overwriting off. The first component's header follows directly.
  EXPECT_TRUE(ReadAll(path).startsWith(f.folder.path().toUtf8() + "/temp.log\r\nTrue\r\nFalse\r\n<1:FileSet1>\r\n"));

  // The plain save asks nothing.
  f.prompter.Clear();
  // The second argument decides whether an existing file is asked about; with false it is replaced
  // silently.
  EXPECT_TRUE(f.project().SaveToFile(path, false));
  EXPECT_TRUE(f.prompter.calls().empty());
}

// SaveToFile has two ways to fail. A file that cannot be created or written throws QmError, as
// here, while a component that refuses to write makes it return false, as in
// AFailedWriteSaveLeavesTheOldFile. Callers must handle both.
TEST(ProjectFile, SaveErrorsReachTheCaller) {
  FerrywingFixture f;
  EXPECT_THROW(f.project().SaveToFile(f.folder.file("no/such/folder/p.fwf"), false), common::QmError);
}

// A save cut short by the file-size limit leaves the old file whole. Run in a
// child process, since the limit holds for the whole process.
TEST(ProjectFile, SaveCutShortLeavesTheOldFile) {
  FerrywingFixture f;
  const QString path = f.folder.Write("p.fwf", "the old project\r\n");
  auto& fs = dynamic_cast<FileSetEditor&>(*f.project().AddComponent("Big", kFileSetComponent));
  // Each path has at least 37 characters, so 2000 of them need more than 74,000 bytes, far above
  // the 4096 the child may write.
  for (int k = 0; k < 2000; ++k) fs.selFiles << QString("/data/some/long/folder/name/file%1.tif").arg(k);
  // The paths are only in the editor until this call copies them into the component. Without it
  // the saved project would be small enough to fit the limit.
  f.project().UpdateComponent("Big");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills a process that writes past the limit. Ignored, it lets the write
    // fail with an error instead, which is what SaveToFile has to notice.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    int status = 0;
    try {
      f.project().SaveToFile(path, false);
      // Reached only if the save did not throw, so exit status 1 means that a cut-off write went
      // unnoticed.
      status = 1;
    } catch (const common::QmError&) {
      status = 0;
    }
    // _exit ends the child at once. Returning would let it carry on with the parent's remaining
    // tests, and exit would flush output buffers copied by fork a second time.
    _exit(status);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail";
  EXPECT_EQ(ReadAll(path), "the old project\r\n");
  EXPECT_EQ(QDir(f.folder.path()).entryList(QDir::Files), QStringList{"p.fwf"});
}

// Made on Windows: Windows-1252 text, backslash paths, a body with an empty
// line. The same file with LF line ends loads the same.
TEST(ProjectFile, WindowsMadeFixtureLoads) {
  const QByteArray bytes = ReadAll(FERRYWING_FIXTURES "/windows_made.fwf");
  ASSERT_FALSE(bytes.isEmpty());
  // The copy made by QByteArray(bytes) is needed because replace changes its object in place and
  // bytes is const.
  for (const QByteArray& variant : {bytes, QByteArray(bytes).replace("\r\n", "\n")}) {
    FerrywingFixture f;
    ASSERT_EQ(f.project().LoadFile(f.folder.Write("w.fwf", variant)), LoadOutcome::Complete);
    const QString set = QString::fromUtf8("Scans caf\u00e9");
    EXPECT_EQ(f.project().comList.Keys(), (QStringList{set, "EmailTransfer1"}));
    EXPECT_TRUE(f.project().Options.bOverwriteLog);
    auto& fs = Com<fwFileGroup>(f.project(), set);
    // Windows paths are kept as written: neither the backslashes nor the drive letters are
    // translated on loading.
    EXPECT_EQ(fs.fileList.Keys(), (QStringList{"C:\\Scans\\*.tif /R", "C:\\Scans\\Report 1.pdf"}));
    EXPECT_EQ(fs.Options.pathPrefix, "C:\\Quillmark\\Out");
    auto& mail = Com<fwEmailTransfer>(f.project(), "EmailTransfer1");
    EXPECT_TRUE(mail.Options.bSendMail);
    // The empty line survives, and the breaks are CRLF in the LF variant too, since the body is
    // put together from lines and not copied from the file.
    EXPECT_EQ(mail.infoFileSets.Item(set).sBody, "Dear customer,\r\n\r\n%FullText%");
    EXPECT_EQ(mail.infoFileSets.Item(set).iNumber, 5);
  }
}

namespace {

// A component whose body cannot be written.
class UnwritableComponent : public EditedComponent<FileSetEditor> {
 public:
  using EditedComponent::EditedComponent;
  fwFTPOptions Options;
  qint16 GetType() const override { return kFtpComponent; }
  ComponentOptions& GetOptions() override { return Options; }
  void UpdateValues() override {}
  void RetrieveValues() override {}
  // Writes something before it reports failure, so a save that wrote straight into the target
  // would already have damaged it.
  bool writeSave(LineWriter& out) override {
    out << "half";
    return false;
  }
  bool readLoad(LineReader&) override { return true; }
  bool readCmd(const QStringList&, qint16&) override { return true; }
  void RemoveReferences(const QString&) override {}
  void ChangeReferences(const QString&, const QString&) override {}
};

}  // namespace

TEST(ProjectFile, AFailedWriteSaveLeavesTheOldFile) {
  FerrywingFixture f;
  const QString path = f.folder.Write("p.fwf", "the old project\r\n");
  f.project().AddComponent("S", kFileSetComponent);
  // Goes into comList directly because AddComponent builds only the known kinds. Coming after S,
  // it fails once a complete component has been written.
  f.project().comList.Add("Bad", std::make_unique<UnwritableComponent>(f.app));
  EXPECT_FALSE(f.project().SaveToFile(path, false));
  EXPECT_EQ(ReadAll(path), "the old project\r\n");
  EXPECT_EQ(QDir(f.folder.path()).entryList(QDir::Files), QStringList{"p.fwf"});
}

// Filling every editor and reading it back changes nothing in the project.
TEST(ProjectFile, AFillReadBackChangesNothing) {
  FerrywingFixture f;
  const QString path = f.WriteLines("all.fwf", kAllKinds);
  ASSERT_EQ(f.project().LoadFile(path), LoadOutcome::Complete);
  for (const QString& name : f.project().comList.Keys()) {
    ComponentEditor* editor = f.project().GetForm(name);
    // Selects the first directory or the first mailed file set, so that the values shown for a
    // selection are part of the round trip as well.
    if (auto* dirs = dynamic_cast<TransferDirsEditor*>(editor)) dirs->selectedDestDir = 0;
    if (auto* mail = dynamic_cast<EmailEditor*>(editor)) mail->selectedFS = 0;
    // RetrieveComponent fills the editor from the component and UpdateComponent writes the editor
    // back. Anything that an editor cannot hold exactly would be lost at the second call and
    // change the saved file.
    f.project().RetrieveComponent(name);
    f.project().UpdateComponent(name);
  }
  const QString copy = f.folder.file("copy.fwf");
  ASSERT_TRUE(f.project().SaveToFile(copy, false));
  EXPECT_EQ(ReadAll(copy), ReadAll(path));
}

namespace {

// Each line is read alone, and a path holds its bytes: a file name that is
// no UTF-8 goes into the file as its very bytes and comes back as them, and
// one line of another character set changes how no other line is read.
TEST(ProjectFile, APathKeepsItsBytesAndEachLineIsReadAlone) {
  FerrywingFixture f;
  // The byte FF never occurs in valid UTF-8, so this name cannot pass through an ordinary text
  // conversion unchanged; NameFromBytes makes a QString that stands for the bytes themselves.
  const QString odd = common::NameFromBytes(QByteArray("/data/b\xff.tif"));
  const QString accented = QString::fromUtf8("/data/caf\xC3\xA9.tif");
  const QString log = common::NameFromBytes(QByteArray("/logs/L\xff/fw.log"));
  f.project().CreateProject(Args({"/FS:S", "/file:" + odd, "/file:" + accented, "/FTP:ann:pw@ftp.example.org:21",
                                  "/dir:/in", "/fs:S"}));
  f.project().Options.logFileName = log;
  const QString path = f.folder.file("bytes.fwf");
  ASSERT_TRUE(f.project().SaveToFile(path, false));
  QByteArray bytes = ReadAll(path);
  EXPECT_TRUE(bytes.contains("<file>/data/b\xff.tif</file>\r\n")) << bytes.constData();
  EXPECT_TRUE(bytes.startsWith("/logs/L\xff/fw.log\r\n")) << bytes.constData();
  // A user name written on Windows, in its own character set.
  bytes.replace("\r\nann\r\n", "\r\nM\xfcller\r\n");
  // replace does nothing when no line is exactly "ann", so this confirms that the file really
  // holds the foreign byte before it is loaded.
  ASSERT_TRUE(bytes.contains("M\xfcller"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();

  FerrywingFixture g;
  ASSERT_EQ(g.project().LoadFile(path), LoadOutcome::Complete);
  EXPECT_EQ(g.project().Options.logFileName, log);
  // Neither path may be affected by the user name's line. Read as Windows-1252, the byte FF would
  // become "ÿ" and the two bytes of "é" would become two characters, and neither would name the
  // file any more.
  EXPECT_EQ(Com<fwFileGroup>(g.project(), "S").fileList.Keys(), (QStringList{odd, accented}));
  // FC alone is not valid UTF-8, so this line is read as Windows-1252, where it is "ü".
  EXPECT_EQ(Com<fwFTPTransfer>(g.project(), "FTPTransfer1").userName, QString::fromUtf8("M\xC3\xBCller"));
}

}  // namespace

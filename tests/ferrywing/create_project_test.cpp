/*
 * Feeds argument lists to the command line reader and checks the components, fields and errors
 * that result. Capital switches such as "/FS:" and "/FTP:" start a component, and the switches
 * after them fill it, so the order of the arguments decides where a value lands. CreateProject
 * raises errors to its caller, while ProjectFromCommandLine turns them into one message and starts
 * no run. Each case in a table gets a fresh fixture, so names such as "FTPTransfer1" count from 1
 * again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/engine/startup.h"
#include "ferrywing/engine/webdav_transfer.h"
#include "tests/ferrywing/ferrywing_fixture.h"

using namespace ferrywing;
using ferrywing_test::Args;
using ferrywing_test::Com;
using ferrywing_test::FerrywingFixture;

namespace {

QStringList Sets(const DestinationDirs& d, const QString& dir) {
  return d.destDirFileSets.Item(dir).Keys();
}

}  // namespace

TEST(CreateProject, SwitchForms) {
  struct Case {
    const char* what;
    QStringList args;
    QStringList components;
    std::function<void(fwProject&)> check;
  };
  const Case cases[] = {
      {"Quillmark's e-mail line",
       {"/FS:Quillmark E-Document", "/file:/data/out/0001.tif",
        "/EMAIL:", "/fs:Quillmark E-Document,a@b;c@d,Invoice 7,Name: Ann\r\nNo: 7", "/run", "/hide"},
       {"Quillmark E-Document", "EmailTransfer1"},
       [](fwProject& p) {
         EXPECT_EQ(Com<fwFileGroup>(p, "Quillmark E-Document").fileList.Keys(), QStringList{"/data/out/0001.tif"});
         auto& mail = Com<fwEmailTransfer>(p, "EmailTransfer1");
         const fwEmailInfo& info = mail.infoFileSets.Item("Quillmark E-Document");
         EXPECT_EQ(info.sTo, "a@b;c@d");
         EXPECT_EQ(info.sCC, "");
         EXPECT_EQ(info.sSubject, "Invoice 7");
         EXPECT_EQ(info.sBody, "Name: Ann\r\nNo: 7");
         EXPECT_TRUE(info.bLimitType);
         EXPECT_EQ(info.iNumber, 1);
         EXPECT_EQ(info.lSize, 1024);
         EXPECT_FALSE(mail.Options.bMatchNMerge);
         // The flag is set by "/nosend", so false is the value of a line without that switch.
         EXPECT_FALSE(mail.Options.bSendMail);
         EXPECT_EQ(dynamic_cast<EmailEditor&>(*mail.GetForm()).lstCurFS, QStringList{"Quillmark E-Document"});
       }},
      {"FTP with @ in the password and : in the user",
       {"/FTP:ann:p@ss@host:21", "/dir:in\\docs", "/fs:S1", "/fs:S2", "/FTP:a:b:c@h2:2121", "/dir:/pub/", "/run"},
       {"FTPTransfer1", "FTPTransfer2"},
       [](fwProject& p) {
         auto& one = Com<fwFTPTransfer>(p, "FTPTransfer1");
         EXPECT_EQ(one.userName, "ann");
         // The user ends at the first colon and the password at the first "@": "ann:p@ss@host:21"
         // gives "ann", "p" and the host "ss@host". In the second transfer "a:b:c@h2:2121" gives
         // the password "b:c".
         EXPECT_EQ(one.password, "p");
         EXPECT_EQ(one.ftpHost, "ss@host");
         EXPECT_EQ(one.portNumber, "21");
         // Backslashes turn into slashes and a closing slash is added. The two "/fs:" switches
         // that follow the directory both go into it.
         EXPECT_EQ(one.destDirs.Keys(), QStringList{"in/docs/"});
         EXPECT_EQ(Sets(one, "in/docs/"), (QStringList{"S1", "S2"}));
         auto& ed = dynamic_cast<FtpEditor&>(*one.GetForm());
         EXPECT_EQ(ed.txtFtpHost, "ss@host");
         EXPECT_EQ(ed.lstDestDirs, QStringList{"in/docs/"});
         auto& two = Com<fwFTPTransfer>(p, "FTPTransfer2");
         EXPECT_EQ(two.userName, "a");
         EXPECT_EQ(two.password, "b:c");
         EXPECT_EQ(two.ftpHost, "h2");
         EXPECT_EQ(two.portNumber, "2121");
         EXPECT_EQ(two.destDirs.Keys(), QStringList{"/pub/"});
         // A directory without sets is accepted here because "/run" follows; with nothing after
         // "/dir:" the reader fails with "Subscript out of range".
         EXPECT_TRUE(Sets(two, "/pub/").isEmpty());
       }},
      {"WebDAV with /ssl between groups",
       {"/WEBDAV:u:p@dav.example.org", "/ssl", "/dir:docs\\in", "/fs:S", "/ssl", "/dir:/x", "/hide"},
       {"WebDAVTransfer1"},
       [](fwProject& p) {
         auto& dav = Com<fwWebDAVTransfer>(p, "WebDAVTransfer1");
         EXPECT_EQ(dav.remoteHost, "dav.example.org");
         EXPECT_TRUE(dav.Options.bUseSSL);
         EXPECT_EQ(dav.destDirs.Keys(), (QStringList{"docs/in/", "/x/"}));
         EXPECT_EQ(Sets(dav, "docs/in/"), QStringList{"S"});
       }},
      {"WebDAV without /ssl, /ssl inside a directory is a directory",
       {"/WEBDAV:u:p@h", "/dir:/a/ssl/", "/fs:S"},
       {"WebDAVTransfer1"},
       [](fwProject& p) {
         auto& dav = Com<fwWebDAVTransfer>(p, "WebDAVTransfer1");
         EXPECT_FALSE(dav.Options.bUseSSL);
         EXPECT_EQ(dav.destDirs.Keys(), QStringList{"/a/ssl/"});
       }},
      {"file set entries, /R and /idx:",
       {"/FS:A", "/dir:/data/*.tif", "/R", "/dir:\\\\srv\\in\\", "/idx:/logs/a.idx", "/FS:B", "/idx:/logs/b.idx,/out/",
        "/file:/b", "/R", "/file:/c"},
       {"A", "B"},
       [](fwProject& p) {
         auto& a = Com<fwFileGroup>(p, "A");
         // "/R" is joined to the pattern before it with a blank, the form IsPatternEntry
         // recognises. Unlike transfer directories, these paths keep their backslashes.
         EXPECT_EQ(a.fileList.Keys(), (QStringList{"/data/*.tif /R", "\\\\srv\\in\\"}));
         EXPECT_TRUE(a.Options.bLoadFilesFromIndex);
         EXPECT_EQ(a.Options.indexFileName, "/logs/a.idx");
         EXPECT_FALSE(a.Options.bPrefixFileNames);
         EXPECT_EQ(a.Options.pathPrefix, "");
         auto& b = Com<fwFileGroup>(p, "B");
         EXPECT_EQ(b.Options.indexFileName, "/logs/b.idx");
         EXPECT_TRUE(b.Options.bPrefixFileNames);
         EXPECT_EQ(b.Options.pathPrefix, "/out/");
         // "/R" belongs to a pattern. After the plain "/b" it ends the entries of the set, so "/c"
         // is not added.
         EXPECT_EQ(b.fileList.Keys(), QStringList{"/b"});
         EXPECT_FALSE(b.Options.bRemoveFiles);
       }},
      {"e-mail limits and /nosend",
       {"/EMAIL:/no/such.idx", "/nosend", "/fs:A,a,s,b,5", "/fs:B,a,s,b,300KB", "/fs:C,a,s,b,300kb", "/fs:D,a,s,b,"},
       {"EmailTransfer1"},
       [](fwProject& p) {
         auto& mail = Com<fwEmailTransfer>(p, "EmailTransfer1");
         EXPECT_TRUE(mail.Options.bSendMail);
         EXPECT_FALSE(mail.Options.bMatchNMerge);
         EXPECT_EQ(mail.Options.indexFileName, "");
         // A bare number limits by count, a number with KB in either case limits by size, and an
         // empty fifth field means a count of 1. The kind not given keeps its default: "300KB"
         // stores 300 and leaves the number at 1.
         const struct {
           const char* set;
           bool byNumber;
           int number, size;
         } limits[] = {{"A", true, 5, 1024}, {"B", false, 1, 300}, {"C", false, 1, 300}, {"D", true, 1, 1024}};
         for (const auto& l : limits) {
           const fwEmailInfo& info = mail.infoFileSets.Item(l.set);
           EXPECT_EQ(info.bLimitType, l.byNumber) << l.set;
           EXPECT_EQ(info.iNumber, l.number) << l.set;
           EXPECT_EQ(info.lSize, l.size) << l.set;
         }
       }},
      {"/nosend after the sets",
       {"/EMAIL:", "/fs:A,a,s,b", "/nosend"},
       {"EmailTransfer1"},
       [](fwProject& p) { EXPECT_TRUE(Com<fwEmailTransfer>(p, "EmailTransfer1").Options.bSendMail); }},
      {"unknown switches build nothing", {"/log:/tmp/x", "/Ftp:u:p@h:1", "/run"}, {}, nullptr},
      {"a component switch later in the line", {"/run", "/FS:X", "/file:/a"}, {"X"}, nullptr},
  };
  for (const Case& c : cases) {
    FerrywingFixture f;
    // CreateProject must drop what the project held before: "Earlier" is in none of the expected
    // lists.
    f.project().AddComponent("Earlier", kFileSetComponent);
    ASSERT_NO_THROW(EXPECT_TRUE(f.project().CreateProject(Args(c.args)))) << c.what;
    EXPECT_EQ(f.project().comList.Keys(), c.components) << c.what;
    if (c.check) c.check(f.project());
  }
}

TEST(CreateProject, RemoveModeMarksEveryFileSet) {
  FerrywingFixture f;
  // Set before the project is built, because the mode is carried into the file sets as they are
  // read; "B" is marked although it has no entries.
  f.app.bRemoveMode = true;
  f.project().CreateProject(Args({"/FS:A", "/file:/a", "/FS:B"}));
  EXPECT_TRUE(Com<fwFileGroup>(f.project(), "A").Options.bRemoveFiles);
  EXPECT_TRUE(Com<fwFileGroup>(f.project(), "B").Options.bRemoveFiles);
}

TEST(CreateProject, EmptyPasswordComesFromTheEnvironment) {
  FerrywingFixture f;
  qputenv("FERRYWING_PASSWORD", "from-env");
  // "ann" has nothing between the colon and the "@", so the environment supplies the password;
  // "bob" gives one, and that wins.
  f.project().CreateProject(Args({"/FTP:ann:@h:21", "/dir:/x/", "/WEBDAV:bob:given@d", "/dir:/y/", "/run"}));
  // The variable belongs to the whole process and would otherwise reach later tests.
  qunsetenv("FERRYWING_PASSWORD");
  EXPECT_EQ(Com<fwFTPTransfer>(f.project(), "FTPTransfer1").password, "from-env");
  EXPECT_EQ(Com<fwWebDAVTransfer>(f.project(), "WebDAVTransfer1").password, "given");
}

TEST(CreateProject, FailuresKeepTheComponentsBuiltBefore) {
  struct Case {
    QStringList args;
    QString message;
    QStringList components;
  };
  // Expected for a repeated name, ignoring case: a file set in the project, a directory in a
  // transfer, or a set within one directory or one e-mail component. "/dir:/X/" after "/dir:/x/"
  // is such a repeat.
  const QString dup =
      "Error Reading Command Line:457:This key is already associated with an element of this collection";
  // Expected when the list ends where a further argument is looked for, as after "/dir:/x/" or
  // after a pattern that "/R" might follow, and when an e-mail set has fewer than four fields.
  const QString past = "Error Reading Command Line:9:Subscript out of range";
  // Expected when a login lacks a separator: "up@h:21" has no colon before the "@", "u:p@h" no
  // port, "u:ph:21" no "@".
  const QString bad = "Error Reading Command Line:5:Invalid procedure call or argument";
  const Case cases[] = {
      {{"/FS:A", "/FS:a"}, dup, {"A"}},
      {{"/FS:A", "/FTP:u:p@h:21"}, past, {"A", "FTPTransfer1"}},
      {{"/FTP:u:p@h:21", "/dir:/x/"}, past, {"FTPTransfer1"}},
      {{"/FS:A", "/dir:/x/*"}, past, {"A"}},
      {{"/FTP:up@h:21", "/dir:/x/", "/fs:S"}, bad, {"FTPTransfer1"}},
      {{"/FTP:u:p@h", "/dir:/x/", "/fs:S"}, bad, {"FTPTransfer1"}},
      {{"/FTP:u:ph:21", "/dir:/x/", "/fs:S"}, bad, {"FTPTransfer1"}},
      {{"/FTP:u:p@h:21", "/dir:/x/", "/fs:S", "/dir:/X/", "/fs:S"}, dup, {"FTPTransfer1"}},
      {{"/FTP:u:p@h:21", "/dir:/x/", "/fs:S", "/fs:s"}, dup, {"FTPTransfer1"}},
      {{"/WEBDAV:u:p", "/dir:/x/"}, bad, {"WebDAVTransfer1"}},
      {{"/EMAIL:", "/fs:S,a,b"}, past, {"EmailTransfer1"}},
      {{"/EMAIL:", "/fs:S,a,b,c,many"}, "Error Reading Command Line:13:Type mismatch", {"EmailTransfer1"}},
      {{"/EMAIL:", "/fs:S,a,b,c,x KB"}, "Error Reading Command Line:13:Type mismatch", {"EmailTransfer1"}},
      {{"/EMAIL:", "/fs:S,a,b,c", "/fs:s,x,y,z"}, dup, {"EmailTransfer1"}},
      {{"/FS:A", "/EMAIL:"}, past, {"A", "EmailTransfer1"}},
  };
  for (const Case& c : cases) {
    FerrywingFixture f;
    ferrywing::HeadlessMainWindow window(f.app);
    f.app.bHideMode = true;
    ProjectFromCommandLine(f.app, window, Args(c.args), true, QString());
    EXPECT_EQ(f.Messages(), QStringList{c.message}) << c.args.join(' ').toStdString();
    // The component being read when the error came stays too, since it joins the project before
    // its values are parsed: "/FTP:up@h:21" fails but leaves "FTPTransfer1".
    EXPECT_EQ(f.project().comList.Keys(), c.components) << c.args.join(' ').toStdString();
    EXPECT_EQ(window.runs, 0);
    EXPECT_TRUE(f.app.errorReported);
  }
}

TEST(CreateProject, AFileSetWithoutADestinationFolderIsAnError) {
  // Without the error the set would go nowhere, and with "/remove" its
  // files would be deleted all the same.
  const QStringList cases[] = {
      {"/fs:S"},
      {"/FS:S", "/file:/a.pdf", "/FTP:u:p@h:21", "/fs:S", "/remove", "/run", "/hide"},
      {"/FS:S", "/file:/a.pdf", "/WEBDAV:u:p@h", "/ssl", "/fs:S"},
      {"/FS:S", "/file:/a.pdf", "/FTP:u:p@h:21", "/dir:/x", "/ssl", "/fs:S"},
      {"/FS:S", "/file:/a.pdf", "/fs:S"},
  };
  // For FTP and WebDAV a set must directly follow a "/dir:" or another "/fs:". Even "/ssl" in
  // between cuts the link, so "/dir:/x", "/ssl", "/fs:S" fails, and so does an "/fs:" that comes
  // with no transfer before it.
  for (const QStringList& args : cases) {
    FerrywingFixture f;
    try {
      f.project().CreateProject(Args(args));
      ADD_FAILURE() << "no error: " << args.join(' ').toStdString();
    } catch (const common::QmError& e) {
      EXPECT_EQ(e.number(), common::kInvalidArgument);
      EXPECT_EQ(e.description(),
                "Invalid procedure call or argument: \"/fs:S\" follows no destination folder (\"/dir:\")");
    }
  }
}

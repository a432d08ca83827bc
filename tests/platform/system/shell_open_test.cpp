#include "platform/system/shell_open.h"

#include <gtest/gtest.h>

#include <QFile>

#include "common/text_file.h"
#include "tests/support/test_support.h"

using namespace common;
using namespace platform::system;
using testing_support::TempFolder;

namespace {

// Puts a recording xdg-open first on PATH for the life of the object.
class RecordingOpener {
 public:
  explicit RecordingOpener(int exitCode) : savedPath_(qgetenv("PATH")) {
    // The script appends, so several openings in one object's life are logged in order, one per
    // line.
    const QString script =
        QString("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n").arg(log(), QString::number(exitCode));
    const QString opener = bin_.Write("xdg-open", script.toUtf8());
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin_.path().toUtf8() + ":" + savedPath_);
  }
  // Runs before bin_ is destroyed, so PATH stops naming the folder first.
  ~RecordingOpener() { qputenv("PATH", savedPath_); }
  QString log() const { return bin_.file("opened.log"); }
  QStringList opened() const { return QFile::exists(log()) ? ReadTextLines(log()) : QStringList(); }

 private:
  TempFolder bin_;
  QByteArray savedPath_;
};

}  // namespace

TEST(ShellOpen, ResultCodes) {
  TempFolder dir;
  const QString doc = dir.Write("my doc.pdf", "%PDF");
  {
    RecordingOpener opener(0);
    EXPECT_GT(ShellOpen(doc), 32);
    EXPECT_GT(ShellOpen(dir.path()), 32) << "a folder";
    EXPECT_GT(ShellOpen("https://example.org/x?a=1"), 32) << "an address need not exist as a file";
    EXPECT_EQ(ShellOpen(dir.file("missing.pdf")), kShellFileNotFound);
    // Three entries for four calls: the missing file was turned down without starting the opener.
    EXPECT_EQ(opener.opened(), QStringList({doc, dir.path(), "https://example.org/x?a=1"}));
  }
  {
    RecordingOpener noHandler(3);
    EXPECT_EQ(ShellOpen(doc), kShellNoAssociation);
  }
  {
    RecordingOpener failed(4);
    EXPECT_EQ(ShellOpen(doc), kShellNoAssociation);
  }
}

TEST(ShellOpen, NoOpenerAtAll) {
  TempFolder dir;
  const QString doc = dir.Write("a.txt", "x");
  const QByteArray saved = qgetenv("PATH");
  // This folder holds only a.txt, so no xdg-open can be found through PATH.
  qputenv("PATH", dir.path().toUtf8());
  EXPECT_EQ(ShellOpen(doc), kShellNoAssociation);
  qputenv("PATH", saved);
}

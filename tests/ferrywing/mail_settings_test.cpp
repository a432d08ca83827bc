/*
 * Checks what the mail code makes of a recipient string and of the settings it finds. Recipient
 * strings run through a table in which each case ends either in a list of addresses or in an error
 * naming the refused piece. The settings tests write a file into a temporary folder and then read
 * it back, so every UseSettings must come before the read it is meant for. The password variable
 * belongs to the whole process, so the test that sets it also clears it.
 */
#include "ferrywing/engine/mail_settings.h"

#include <gtest/gtest.h>

#include <QFile>

#include "common/qm_error.h"
#include "platform/system/system_names.h"
#include "tests/ferrywing/run_fixture.h"

using ferrywing::ReadMailSettings;
using ferrywing::SplitRecipients;

TEST(MailSettings, SplitRecipientsKeepsAddressesOnly) {
  const struct {
    QString sTo;
    QStringList addresses;
    QString refused;  // the piece named by the error; empty when none
  } cases[] = {
      {"a@x.test", {"a@x.test"}, {}},
      {" a@x.test ;b@y.test;; ", {"a@x.test", "b@y.test"}, {}},
      {"", {}, {}},
      {"a@x.test;Ann Smith", {}, "Ann Smith"},
      {"bob", {}, "bob"},
      {"a@b@c.test", {}, "a@b@c.test"},
      {"<a@x.test>", {}, "<a@x.test>"},
      {"a@x.test\r\nBcc: c@z.test", {}, "a@x.test\r\nBcc: c@z.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sTo.toStdString());
    try {
      EXPECT_EQ(SplitRecipients(c.sTo), c.addresses);
      // Reached only when nothing was thrown, so a case that should be refused fails here. A good
      // case that throws fails below, where its empty `refused` is compared with the description.
      EXPECT_TRUE(c.refused.isEmpty());
    } catch (const common::QmError& e) {
      EXPECT_EQ(e.number(), common::kMailHeaderInvalid);
      EXPECT_EQ(e.description(), c.refused);
    }
  }
}

TEST(MailSettings, DefaultsAndTheKeysOfSectionMail) {
  testing_support::TempFolder folder;
  // The variable overrides the file's password, so one left in the environment would spoil the
  // check of "in the file" below.
  qunsetenv("FERRYWING_SMTP_PASSWORD");
  ferrywing_test::UseSettings(folder.path(), {});
  ferrywing::MailSettings got = ReadMailSettings();
  EXPECT_EQ(got.server.host, "localhost");
  EXPECT_EQ(got.server.security, "None");
  EXPECT_EQ(got.server.port, 25);
  EXPECT_EQ(got.server.user, "");
  EXPECT_EQ(got.server.caFile, "");
  EXPECT_EQ(got.sender, platform::system::UserName() + "@" + platform::system::ComputerName());
  EXPECT_TRUE(got.draftsFolder.endsWith("/drafts")) << got.draftsFolder.toStdString();

  ferrywing_test::UseSettings(folder.path(), {{"Mail/Security", "TLS"}});
  // No port is given, so it follows from the security: 25 for None, 465 for TLS.
  EXPECT_EQ(ReadMailSettings().server.port, 465);

  const QString file = ferrywing_test::UseSettings(folder.path(), {{"Mail/Server", "mail.example.test"},
                                                                   {"Mail/Port", 587},
                                                                   {"Mail/Security", "STARTTLS"},
                                                                   {"Mail/User", "ann"},
                                                                   {"Mail/Password", "in the file"},
                                                                   {"Mail/Sender", "scans@example.test"},
                                                                   {"Mail/DraftsFolder", "/var/drafts"},
                                                                   {"TLS/CAFile", "/etc/our-ca.pem"}});
  // Qt's flags in hex digits: owner and user may read and write, group and others may read, as
  // with mode 0644. This gives the next read rights to take away.
  QFile::setPermissions(file, QFileDevice::Permissions(0x6644));
  got = ReadMailSettings();
  EXPECT_EQ(got.server.host, "mail.example.test");
  EXPECT_EQ(got.server.port, 587);
  EXPECT_EQ(got.server.security, "STARTTLS");
  EXPECT_EQ(got.server.user, "ann");
  EXPECT_EQ(got.server.password, "in the file");
  EXPECT_EQ(got.server.caFile, "/etc/our-ca.pem");
  EXPECT_EQ(got.sender, "scans@example.test");
  EXPECT_EQ(got.draftsFolder, "/var/drafts");
  // A file that holds the password is left to its owner.
  EXPECT_EQ(QFile::permissions(file) & 0x0077, QFileDevice::Permissions());

  // The file still holds its own password, so this shows which of the two wins.
  qputenv("FERRYWING_SMTP_PASSWORD", "from the environment");
  EXPECT_EQ(ReadMailSettings().server.password, "from the environment");
  qunsetenv("FERRYWING_SMTP_PASSWORD");
}

TEST(MailSettings, APortThatIsNoNumberIsRefused) {
  testing_support::TempFolder folder;
  ferrywing_test::UseSettings(folder.path(), {{"Mail/Port", "twenty-five"}});
  try {
    ReadMailSettings();
    // Reached only if the bad port was accepted, for example by falling back to a default.
    ADD_FAILURE() << "read";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kMailSendFailed);
    EXPECT_EQ(e.description(), "The port \"twenty-five\" of section \"Mail\" is no number");
  }
}

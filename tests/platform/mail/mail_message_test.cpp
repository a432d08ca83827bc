/*
 * Builds messages with ComposeMessage and checks the resulting bytes or the refusal. The first
 * test saves a message to an .eml file, reads it back through the test support's parser and then
 * looks at the raw line endings and lengths. The other two expect a QmError, for control
 * characters in header fields and for an attachment that cannot be read.
 */
#include "platform/mail/mail_message.h"

#include <gtest/gtest.h>

#include "common/qm_error.h"
#include "tests/support/parsed_mail.h"
#include "tests/support/test_support.h"

using platform::mail::ComposeMessage;
using platform::mail::MailMessage;

TEST(ComposeMessage, ReadsBackWithAnotherParser) {
  testing_support::TempFolder folder;
  QByteArray binary;
  // Since 7 and 256 share no factor, 256 steps give each byte value once, so the 5000 bytes hold
  // NUL, CR, LF and 8-bit values that must survive the transfer.
  for (int i = 0; i < 5000; ++i) binary.append(char(i * 7 % 256));
  const QString tif = folder.Write("0001.tif", binary);
  const QString named = folder.Write(QStringLiteral("Gr\u00FC\u00DFe \u65E5\u672C.pdf"), "%PDF-1.4 x");

  MailMessage m;
  m.from = "sender@example.test";
  m.to = {"a@example.test", "b@example.test"};
  // The 40 characters take 120 bytes in UTF-8, more than one RFC 2047 encoded word of 75
  // characters can hold.
  m.subject = QStringLiteral("Rechnung f\u00FCr M\u00FCller \u2013 ") + QString(40, QChar(0x65E5));
  // LF CR, CR LF, a lone CR and a lone LF each count as one break, and a first line shaped like a
  // header must stay in the body.
  m.body = "Keywords: one\n\rtwo\r\nthree\rfour\nend";
  m.attachments = {tif, named};
  const QString eml = folder.Write("m.eml", ComposeMessage(m));

  const std::vector<mail_test::ParsedMail> mails = mail_test::ParseMails(eml);
  ASSERT_EQ(mails.size(), 1u);
  const mail_test::ParsedMail& got = mails[0];
  EXPECT_EQ(got.from, m.from);
  EXPECT_EQ(got.to, "a@example.test, b@example.test");
  EXPECT_EQ(got.subject, m.subject);
  EXPECT_EQ(got.body, "Keywords: one\r\ntwo\r\nthree\r\nfour\r\nend");
  ASSERT_EQ(got.attachments.size(), 2u);
  EXPECT_EQ(got.attachments[0].fileName, "0001.tif");
  EXPECT_EQ(got.attachments[0].sha256, mail_test::Sha256Hex(binary));
  EXPECT_EQ(got.attachments[1].fileName, QStringLiteral("Gr\u00FC\u00DFe \u65E5\u672C.pdf"));
  EXPECT_EQ(got.attachments[1].sha256, mail_test::Sha256Hex("%PDF-1.4 x"));

  const QByteArray raw = testing_support::ReadAll(eml);
  EXPECT_FALSE(raw.contains("\n\n")) << "every line ends CR LF";
  // Splitting at LF leaves the CR on the line, so it counts towards the 998.
  for (const QByteArray& line : raw.split('\n')) EXPECT_LE(line.size(), 998) << line.constData();
}

TEST(ComposeMessage, RefusesLineBreaksInHeaders) {
  const struct {
    const char* from;
    const char* to;
    // A QString rather than a C string, so that the last case can carry a NUL inside it.
    QString subject;
  } cases[] = {
      {"a@x.test\r\nBcc: c@x.test", "b@x.test", "s"},
      {"a@x.test", "b@x.test\nBcc: c@x.test", "s"},
      {"a@x.test", "b@x.test", "s\rBcc: c@x.test"},
      {"a@x.test", "b@x.test", QString("s") + QChar(0) + "t"},
  };
  for (const auto& c : cases) {
    MailMessage m;
    m.from = c.from;
    m.to = {c.to};
    m.subject = c.subject;
    try {
      ComposeMessage(m);
      ADD_FAILURE() << "composed " << c.from << " " << c.to;
    } catch (const common::QmError& e) {
      EXPECT_EQ(e.number(), common::kMailHeaderInvalid);
    }
  }
}

TEST(ComposeMessage, MissingAttachmentThrows) {
  MailMessage m;
  m.from = "a@x.test";
  m.to = {"b@x.test"};
  m.attachments = {"/nonexistent/file.tif"};
  EXPECT_THROW(ComposeMessage(m), common::QmError);
}

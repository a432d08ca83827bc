/*
 * Checks what an error carries when built from a number and text, and when built from an errno.
 */
#include "common/qm_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace common;

TEST(QmError, CarriesNumberPathAndTheSystemsText) {
  const QmError plain(kFileNotFound, "File not found");
  EXPECT_STREQ(plain.what(), "53 - File not found");
  EXPECT_TRUE(plain.path().isEmpty());
  EXPECT_TRUE(plain.detail().isEmpty());

  // ENOENT becomes number 53 with its fixed description; the system's own wording goes into
  // detail.
  const QmError fromErrno = QmError::FromErrno(ENOENT, "/no/such/file");
  EXPECT_EQ(fromErrno.number(), kFileNotFound);
  EXPECT_EQ(fromErrno.description(), "File not found");
  EXPECT_EQ(fromErrno.path(), "/no/such/file");
  EXPECT_EQ(fromErrno.detail(), QString::fromLocal8Bit(std::strerror(ENOENT)));
}

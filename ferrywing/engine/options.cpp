#include "ferrywing/engine/options.h"

#include "common/file_tools.h"

namespace ferrywing {
namespace {

// Reads one line into a truth value; a missing line or another text leaves
// the value as it was.
void ReadTruthLeniently(LineReader& in, bool& value) {
  if (in.AtEndOfStream()) return;
  if (const auto parsed = ParseTruthValue(in.ReadLine())) value = *parsed;
}

}  // namespace

bool ToTruthValue(const QString& text) {
  const auto value = ParseTruthValue(text);
  if (!value) throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
  return *value;
}

fwProjOptions::fwProjOptions(const QString& programFolder)
    : logFileName(common::JoinPath(programFolder, QStringLiteral("temp.log"))) {}

void fwProjOptions::WriteOptions(LineWriter& out) const {
  out << logFileName << TruthText(bLogging) << TruthText(bOverwriteLog);
}

void fwProjOptions::ReadOptions(LineReader& in) {
  logFileName = in.ReadLine();
  bLogging = ToTruthValue(in.ReadLine());
  bOverwriteLog = ToTruthValue(in.ReadLine());
}

void fwFileGroupOptions::WriteOptions(LineWriter& out) const {
  out << TruthText(bRemoveFiles) << TruthText(bLoadFilesFromIndex) << indexFileName << TruthText(bPrefixFileNames)
      << pathPrefix;
}

void fwFileGroupOptions::ReadOptions(LineReader& in) {
  bRemoveFiles = ToTruthValue(in.ReadLine());
  bLoadFilesFromIndex = ToTruthValue(in.ReadLine());
  indexFileName = in.ReadLine();
  bPrefixFileNames = ToTruthValue(in.ReadLine());
  pathPrefix = in.ReadLine();
}

void fwWebDAVOptions::WriteOptions(LineWriter& out) const {
  out << TruthText(bUseSSL);
}

void fwWebDAVOptions::ReadOptions(LineReader& in) {
  ReadTruthLeniently(in, bUseSSL);
}

void fwEmailOptions::WriteOptions(LineWriter& out) const {
  out << indexFileName << TruthText(bMatchNMerge) << TruthText(bSendMail);
}

void fwEmailOptions::ReadOptions(LineReader& in) {
  if (!in.AtEndOfStream()) indexFileName = in.ReadLine();
  ReadTruthLeniently(in, bMatchNMerge);
  ReadTruthLeniently(in, bSendMail);
}

}  // namespace ferrywing

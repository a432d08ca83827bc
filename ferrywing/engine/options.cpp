/*
 * Turns the option records into project file lines and back, and works out where the transfer log
 * goes by default. The lines carry no keys, so a value is known by its place alone: each
 * ReadOptions must take the lines in the order its WriteOptions puts them out. Project and file
 * group options throw on a bad line, while the WebDAV and email ones keep the value they had.
 */
#include "ferrywing/engine/options.h"

#include <QDir>
#include <QFileInfo>

#include "common/file_tools.h"
#include "common/user_folders.h"

namespace ferrywing {
namespace {

// Reads one line into a truth value; a missing line or another text leaves
// the value as it was.
void ReadTruthLeniently(LineReader& in, bool& value) {
  if (in.AtEndOfStream()) return;
  // The line is used up even when it is no truth value, so the next option still starts on the
  // line after it.
  if (const auto parsed = ParseTruthValue(in.ReadLine())) value = *parsed;
}

}  // namespace

bool ToTruthValue(const QString& text) {
  const auto value = ParseTruthValue(text);
  if (!value) throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
  return *value;
}

QString StateLogFileName() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  // XDG's base-directory rules ignore a relative path.
  if (!common::IsFullPath(state)) state = common::JoinPath(QDir::homePath(), QStringLiteral(".local/state"));
  return common::JoinPath(common::JoinPath(state, QStringLiteral("Ferrywing")), QStringLiteral("temp.log"));
}

QString DefaultLogFileName(const QString& programFolder) {
  if (common::IsWritableBuildFolder(programFolder)) return common::JoinPath(programFolder, QStringLiteral("temp.log"));
  return StateLogFileName();
}

fwProjOptions::fwProjOptions(const QString& programFolder) : logFileName(DefaultLogFileName(programFolder)) {}

void fwProjOptions::WriteOptions(LineWriter& out) const {
  out << logFileName << TruthText(bLogging) << TruthText(bOverwriteLog);
}

void fwProjOptions::ReadOptions(LineReader& in) {
  // The fields are set as the lines come: a bad third line throws with the first two already taken
  // over.
  logFileName = in.ReadNameLine();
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
  indexFileName = in.ReadNameLine();
  bPrefixFileNames = ToTruthValue(in.ReadLine());
  pathPrefix = in.ReadNameLine();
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
  // ReadNameLine throws past the end; the check lets a file that stops here keep the name as it
  // was.
  if (!in.AtEndOfStream()) indexFileName = in.ReadNameLine();
  ReadTruthLeniently(in, bMatchNMerge);
  ReadTruthLeniently(in, bSendMail);
}

}  // namespace ferrywing

#pragma once
// The remote directories of an FTP or WebDAV transfer, each with the file
// sets sent into it, in sending order; and what both transfers do with them:
// the exchange with the editor's two lists, the block in the project file,
// the "/dir:" and "/fs:" arguments, and following removed and renamed sets.

#include <QString>
#include <QStringList>

#include "ferrywing/engine/editors.h"
#include "ferrywing/engine/keyed_list.h"
#include "ferrywing/engine/line_reader.h"

namespace ferrywing {

class DestinationDirs {
 public:
  NameList destDirs;
  KeyedList<NameList> destDirFileSets;

  bool HasDestDir(const QString& dir) const { return destDirs.Contains(dir); }
  static bool HasFileSet(const NameList& fileSets, const QString& name) { return fileSets.Contains(name); }
  // Adds the directory with an empty file-set list; throws 457 when held.
  void AddDestDir(const QString& dir);

  void UpdateFrom(const TransferDirsEditor& editor);
  void RetrieveTo(TransferDirsEditor& editor) const;

  // From the "<dir>" line to the "</dir>" line.
  void WriteBlock(LineWriter& out) const;
  void ReadBlock(LineReader& in);

  // Reads the "/dir:" groups after the switch at `i` (and, with `sslSeen`,
  // whole "/ssl" arguments among them). The switch and a "/dir:" may not be
  // the last argument.
  void ReadCmdGroups(const QStringList& commandLine, qint16& i, bool* sslSeen);

  void RemoveReferences(const QString& fsName);
  void ChangeReferences(const QString& toRename, const QString& renameTo);
};

// A directory from the command line: "\" turned into "/", a "/" at the end.
QString CommandLineDirectory(QString dir);

}  // namespace ferrywing

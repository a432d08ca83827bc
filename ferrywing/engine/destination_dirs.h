#pragma once
// The remote directories of an FTP or WebDAV transfer, each with the file
// sets sent into it, in sending order; and what both transfers do with them:
// the exchange with the editor's two lists, the block in the project file,
// the "/dir:" and "/fs:" arguments, and following removed and renamed sets.

#include <QString>
#include <QStringList>

#include "ferrywing/engine/component.h"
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

// What the FTP and WebDAV transfers share as components: their directories
// and how they follow removed and renamed file sets.
template <typename Editor>
class DirectoryTransfer : public EditedComponent<Editor>, public DestinationDirs {
 public:
  using EditedComponent<Editor>::EditedComponent;

  void RemoveReferences(const QString& fsName) override { DestinationDirs::RemoveReferences(fsName); }
  void ChangeReferences(const QString& toRename, const QString& renameTo) override {
    DestinationDirs::ChangeReferences(toRename, renameTo);
  }
};

// A directory from the command line: "\" turned into "/", a "/" at the end.
QString CommandLineDirectory(QString dir);

}  // namespace ferrywing

/*
 * Keeps a transfer's remote directories in two parallel collections: destDirs lists the
 * directories, and destDirFileSets holds the file sets under the same directory text. AddDestDir
 * fills both and UpdateFrom removes from both, because WriteBlock looks up each directory of the
 * first in the second. The data comes from the editor, the project file or the command line.
 * Removed and renamed file sets concern only the second collection.
 */
#include "ferrywing/engine/destination_dirs.h"

#include "ferrywing/engine/component.h"

namespace ferrywing {

void DestinationDirs::AddDestDir(const QString& dir) {
  AddName(destDirs, dir);
  destDirFileSets.Add(dir, NameList());
}

void DestinationDirs::UpdateFrom(const TransferDirsEditor& editor) {
  for (const QString& dir : destDirs.Keys()) {
    if (!editor.lstDestDirs.contains(dir, Qt::CaseSensitive)) {
      destDirs.Remove(dir);
      destDirFileSets.Remove(dir);
    }
  }
  for (int k = 0; k < editor.lstDestDirs.size(); ++k) {
    const QString& dir = editor.lstDestDirs[k];
    if (!HasDestDir(dir)) AddDestDir(dir);
    // The editor holds the file sets of the selected directory alone, so only that entry is
    // rebuilt and the others keep theirs.
    if (k != editor.selectedDestDir) continue;
    NameList fileSets;
    for (const QString& fs : editor.lstSrcFS) {
      if (!HasFileSet(fileSets, fs)) AddName(fileSets, fs);
    }
    destDirFileSets.Remove(dir);
    destDirFileSets.Add(dir, std::move(fileSets));
  }
}

void DestinationDirs::RetrieveTo(TransferDirsEditor& editor) const {
  // Directories are only appended, so the editor's selected index still points at the same one.
  for (const QString& dir : destDirs.Keys()) {
    if (!editor.lstDestDirs.contains(dir, Qt::CaseSensitive)) editor.lstDestDirs.append(dir);
  }
  editor.lstSrcFS.clear();
  editor.selectedSrcFS.clear();
  if (const NameList* fileSets = destDirFileSets.Find(editor.SelectedDestDir())) {
    editor.lstSrcFS = fileSets->Keys();
  }
}

void DestinationDirs::WriteBlock(LineWriter& out) const {
  out << QStringLiteral("<dir>");
  for (const auto& dir : destDirs) {
    out << dir.item << QStringLiteral("<fs>");
    out << destDirFileSets.Item(dir.item).Keys();
    out << QStringLiteral("</fs>");
  }
  out << QStringLiteral("</dir>");
}

void DestinationDirs::ReadBlock(LineReader& in) {
  in.ReadLine();  // "<dir>", whatever it holds
  QString lastDir;
  for (QString line = in.ReadLine(); !line.contains(QLatin1String("</dir>")); line = in.ReadLine()) {
    if (line.contains(QLatin1String("<fs>"))) {
      // The sets belong to the directory line read last, so a directory has to come before its
      // "<fs>".
      NameList& fileSets = destDirFileSets.Item(lastDir);
      for (QString fs = in.ReadLine(); !fs.contains(QLatin1String("</fs>")); fs = in.ReadLine()) AddName(fileSets, fs);
    } else {
      AddDestDir(line);
      lastDir = line;
    }
  }
}

void DestinationDirs::ReadCmdGroups(const QStringList& commandLine, qint16& i, bool* sslSeen) {
  NextArgument(commandLine, i);
  // `i` stays on the last argument used: with the switch at 1, "/dir:pub /fs:a /fs:b" after it
  // leaves `i` at 4.
  while (i + 1 < commandLine.size()) {
    const QString& arg = commandLine[i + 1];
    if (sslSeen && arg == QLatin1String("/ssl")) {
      *sslSeen = true;
      ++i;
      continue;
    }
    if (!arg.startsWith(QLatin1String("/dir:"))) break;
    const QString dir = CommandLineDirectory(arg.mid(5));
    AddDestDir(dir);
    ++i;
    // Called for its throw alone; what follows need not be a "/fs:", and the directory then stays
    // without file sets.
    NextArgument(commandLine, i);
    while (i + 1 < commandLine.size() && commandLine[i + 1].startsWith(QLatin1String("/fs:"))) {
      AddName(destDirFileSets.Item(dir), commandLine[i + 1].mid(4));
      ++i;
    }
  }
}

void DestinationDirs::RemoveReferences(const QString& fsName) {
  for (auto& dir : destDirFileSets) {
    if (dir.item.Contains(fsName)) dir.item.Remove(fsName);
  }
}

void DestinationDirs::ChangeReferences(const QString& toRename, const QString& renameTo) {
  for (auto& dir : destDirFileSets) {
    if (!dir.item.Contains(toRename)) continue;
    // The old name goes before the check for the new one, so renaming a set to the same name keeps
    // it listed. A directory that already has the new name does not get it twice.
    dir.item.Remove(toRename);
    if (!dir.item.Contains(renameTo)) AddName(dir.item, renameTo);
  }
}

QString CommandLineDirectory(QString dir) {
  dir.replace('\\', '/');
  // An empty text becomes "/", and "pub\docs" becomes "pub/docs/".
  if (!dir.endsWith('/')) dir += '/';
  return dir;
}

}  // namespace ferrywing

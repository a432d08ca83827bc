#pragma once
// The file set component (type 1): a named list of entries, each a file or a
// folder pattern, that transfers send. It can also take the documents named
// in a Quillmark index log.

#include <QString>
#include <QStringList>

#include "ferrywing/engine/component.h"
#include "ferrywing/engine/keyed_list.h"

namespace ferrywing {

// A pattern entry holds "*", ends with " /R" (search the subfolders too) or
// ends with a separator (a folder without a pattern); anything else names a
// file.
bool IsPatternEntry(const QString& entry);
// How a run takes an entry: as one file when it is no pattern entry or when
// it names an existing file (a document whose name holds "*", as Quillmark
// passes it); otherwise as a pattern.
bool IsFileEntry(const QString& entry);

class fwFileGroup : public EditedComponent<FileSetEditor> {
 public:
  using EditedComponent::EditedComponent;

  NameList fileList;
  fwFileGroupOptions Options;

  void ChangeReferences(const QString& toRename, const QString& renameTo) override;
  // A line equal to an earlier one without regard to case is taken once.
  void SetFileGroup(const QStringList& lbFiles);
  void GetFileGroup(QStringList& lbFiles) const;
  void UpdateValues() override;
  void RetrieveValues() override;
  qint16 GetType() const override { return kFileSetComponent; }
  ComponentOptions& GetOptions() override { return Options; }
  bool writeSave(LineWriter& txtStream) override;
  bool readLoad(LineReader& txtStream) override;
  bool readCmd(const QStringList& commandLine, qint16& i) override;
  void RemoveReferences(const QString&) override {}

  // Adds the existing documents the index log names to the editor's list.
  // The first relative path asks once for a folder to put before relative
  // paths; when the first path so formed is no file, "Files not found.  Add
  // cancelled." and the reading stops. Read errors throw.
  void AddFilesFromIndex(const QString& filePath);
  // Adds the existing documents named in Options.indexFileName to fileList,
  // each once. A missing log does nothing; read errors throw.
  void AddIdxFilesPreTransfer();

  bool HasFile(const QString& path) const { return fileList.Contains(path); }

 private:
  // A path of the log joined to the prefix; nothing when it does not name a
  // file inside the prefix folder.
  std::optional<QString> PrefixedPath(const QString& prefix, const QString& path) const;
};

}  // namespace ferrywing

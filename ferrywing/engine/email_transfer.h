#pragma once
// The e-mail transfer component (type 4): every file of its file sets goes
// out as an attachment, with one message setting per file set. Its options
// name an index log whose rows fill the messages' placeholders per document.

#include <QStringList>
#include <optional>

#include "ferrywing/engine/component.h"
#include "ferrywing/engine/keyed_list.h"

namespace ferrywing {

struct fwEmailInfo {
  QString sTo;
  QString sCC;
  QString sSubject;
  QString sBody;            // lines separated by CR LF
  qint32 lSize = 0;         // KB a message, when limited by size
  qint16 iNumber = 0;       // files a message, when limited by number
  bool bLimitType = false;  // true: by number of files
};

// The setting a file set gets when it is added without one of its own.
fwEmailInfo DefaultEmailInfo();

// The number in a limit box of the editor, read in the user's locale (the
// form the box shows numbers in); empty when the text is none. The editor
// and UpdateValues both read the boxes through it, so "1.024" is 1024 to
// both in a German locale. Project files and command lines keep their own
// form, digits with "." for a decimal point.
std::optional<double> ReadLimitBox(const QString& text);

class fwEmailTransfer : public EditedComponent<EmailEditor> {
 public:
  using EditedComponent::EditedComponent;

  NameList fileSets;
  KeyedList<fwEmailInfo> infoFileSets;
  KeyedList<QStringList> indexFields;  // rows of the loaded index log, keyed by document path
  fwEmailOptions Options;

  void UpdateValues() override;
  void RetrieveValues() override;
  qint16 GetType() const override { return kEmailComponent; }
  ComponentOptions& GetOptions() override { return Options; }
  bool writeSave(LineWriter& txtStream) override;
  // False, never an error, when the body cannot be read.
  bool readLoad(LineReader& txtStream) override;
  // "/EMAIL:" and an index log (may be empty), then "/nosend" and "/fs:"
  // file set "," recipients "," subject "," body ["," limit] in any order.
  bool readCmd(const QStringList& commandLine, qint16& i) override;

  // Loads the rows of an index log for match and merge. An empty path
  // switches match and merge off. Any failure ends it without a message
  // (a log that could not be read leaves its reason in indexError());
  // unless `silent`, success is shown with the log's first line. A link or
  // a pipe at the log is not read.
  void LoadIndexInformation(const QString& filePath, bool silent);
  // Why the last index log could not be read; empty once one was.
  const QString& indexError() const { return indexError_; }

  // Fills the placeholders "%k%" of a copy of a file set's message from the
  // log rows whose document path occurs in `filePath`, and "%FullText%" from
  // the document's text side file, read through `folderFd`, the descriptor
  // of the folder the document was opened in. False while a one-digit
  // placeholder is left, so the file is not sent. Throws common::QmError,
  // naming the side file, when it is a link, a pipe or cannot be read.
  bool ReplaceInformation(const QString& filePath, fwEmailInfo& anEmailInfo, int folderFd) const;

  void RemoveReferences(const QString& fsName) override;
  void ChangeReferences(const QString& toRename, const QString& renameTo) override;

  qint32 pathColumn() const { return pathColumn_; }

 private:
  bool HasFileSet(const QString& name) const { return fileSets.Contains(name); }
  void AddFileSet(const QString& name, const fwEmailInfo& info);
  void RemoveFileSet(const QString& name);
  void ReadFileSetArgument(const QString& value);

  QString indexError_;

  qint32 pathColumn_ = 0;
};

}  // namespace ferrywing

#include "quillmark/engine/intake/intake_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/user_folders.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/batch/clear_temp_folder.h"
#include "quillmark/engine/driver/interrupt_line.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

const QString kProgram = QStringLiteral("Quillmark");
const QString kFolder = QStringLiteral("intake");
const QString kAside = QStringLiteral("originals");
const QString kTaken = QStringLiteral("taken.log");
// An input file's identity as intake found it, and its side file's.
const QString kFileId = QStringLiteral("id");
const QString kSideId = QStringLiteral("sideId");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");

QString TakenFile(const QuillmarkState& qm) {
  return common::JoinPath(IntakeRecordFolder(qm), kTaken);
}

QString HowText(Taking how) {
  switch (how) {
    case Taking::Move: return QStringLiteral("move");
    case Taking::Aside: return QStringLiteral("aside");
    case Taking::Copy: return QStringLiteral("copy");
  }
  return {};
}

// 0600 whatever the umask: the next start trusts only a record no other
// account may have written.
void AppendLine(const QuillmarkState& qm, const QJsonObject& line) {
  common::AppendToOwnFile(TakenFile(qm), QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

struct Record {
  QString batch;  // the Kept sub-folder's name
  QString input;
  std::vector<QJsonObject> files;
};

// Reads the record; `why` says why it could not be read.
Record ReadRecord(const QuillmarkState& qm, QString& why) {
  Record record;
  why.clear();
  const QString path = TakenFile(qm);
  if (!common::EntryExists(path)) return record;
  const QByteArray taken = common::ReadOwnFile(path, why);
  if (!why.isEmpty()) return record;
  for (const QByteArray& bytes : taken.split('\n')) {
    const QJsonDocument line = QJsonDocument::fromJson(bytes);
    if (!line.isObject()) continue;  // the torn last line of a kill: that file was not taken yet
    const QJsonObject o = line.object();
    if (o.contains(QStringLiteral("input"))) {
      record.batch = o.value(QStringLiteral("batch")).toString();
      record.input = o.value(QStringLiteral("input")).toString();
    } else {
      record.files.push_back(o);
    }
  }
  return record;
}

// A file that went into the temporary folder is put back only while it is
// a file the program made for itself there (common::IsOwnFile: the user's
// own regular file with one link, so never a hard link another account
// made to a file of the user's): the folder may be one that other accounts
// can add to (a sticky one), and nothing but the batch's own documents is
// taken from it.
bool OwnFile(const QString& path) {
  struct stat info {};
  return ::lstat(common::NameBytes(path).constData(), &info) == 0 && common::IsOwnFile(info);
}

// Without the folder's lock file, which belongs to no batch.
QStringList FilesIn(const QString& folder) {
  QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  files.removeAll(platform::system::kFolderLockFileName);
  return files;
}

// Puts the batch's files back, in the record's order.
class BatchReturn {
 public:
  // `input` is where the files go back: the record's input folder as the
  // run holds it.
  BatchReturn(const QString& temp, const QString& aside, Record record, const QString& input)
      : temp_(temp), aside_(aside), record_(std::move(record)), input_(input) {}

  void Run() {
    for (const QJsonObject& file : record_.files) {
      const QString name = file.value(QStringLiteral("name")).toString();
      const QString side = file.value(QStringLiteral("side")).toString();
      const QString how = file.value(QStringLiteral("how")).toString();
      if (name.isEmpty() || how == HowText(Taking::Copy)) continue;  // the input folder kept it
      if (!common::IsPlainFileName(name) || (!side.isEmpty() && !common::IsPlainFileName(side))) continue;
      const QString from = how == HowText(Taking::Aside) ? aside_ : temp_;
      Return(common::JoinPath(from, name), name);
      if (!side.isEmpty()) Return(common::JoinPath(from, side), side);
    }
  }

  int returned() const { return returned_; }
  const QStringList& kept() const { return kept_; }

 private:
  // A file back into the input folder under its name; the same file there
  // already (a move across file systems cut short before its source went)
  // is the file itself; another file of that name goes to Kept/<batch>.
  void Return(const QString& file, const QString& name) {
    if (!OwnFile(file)) return;  // never taken, or only its copy began
    const QString target = common::JoinPath(record_.input, name);
    const QString targetAt = common::JoinPath(input_, name);
    if (!QFileInfo::exists(targetAt)) {
      common::MoveFile(file, targetAt);
      ++returned_;
      return;
    }
    if (common::SameBytes(file, targetAt)) {
      // In the job's temporary folder or the record's own, both the user's
      // own: no other account can put a file under the name.
      common::RemoveInOwnFolder(file);
      ++returned_;
      return;
    }
    const QString keptFolder = common::JoinPath(common::JoinPath(record_.input, QStringLiteral("Kept")), record_.batch);
    const KeptFolder folder(keptFolder);
    if (!folder.refused().isEmpty())
      throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError),
                            keptFolder, folder.refused());
    const QString kept = folder.MoveIn(file, name);
    kept_ << QStringLiteral(
                 "%1 of a batch that was never released was not put back: %2 is taken again there; it "
                 "is kept as %3")
                 .arg(name, target, kept);
  }

  QString temp_;
  QString aside_;
  Record record_;
  QString input_;
  int returned_ = 0;
  QStringList kept_;
};

}  // namespace

QString IntakeRecordFolder(const QuillmarkState& qm) {
  return common::JoinPath(common::JobStateFolder(kProgram, qm.TempFolder(), qm.batch.JobFilePath), kFolder);
}

QString IntakeAsideFolder(const QuillmarkState& qm) {
  return common::JoinPath(IntakeRecordFolder(qm), kAside);
}

void BeginIntakeRecord(QuillmarkState& qm, const QString& inputFolder) {
  if (!KeepSetAsideInputs(qm)) {
    const QString aside = IntakeAsideFolder(qm);
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), aside,
                          QStringLiteral("input files of an earlier batch stay set aside there: %1")
                              .arg(FilesIn(aside).join(QStringLiteral(", "))));
  }
  DropIntakeRecord(qm);
  const QString folder = IntakeRecordFolder(qm);
  common::MakeJobStateFolder(kProgram, common::GetFolderPart(folder));
  for (const QString& level : {folder, IntakeAsideFolder(qm)})
    if (::mkdir(common::NameBytes(level).constData(), 0700) != 0) throw common::QmError::FromErrno(errno, level);
  AppendLine(qm, {{QStringLiteral("batch"), AbortedBatchSubfolder(qm)},
                  {QStringLiteral("input"), QDir::cleanPath(common::FullPath(inputFolder))}});
  common::SyncFolder(common::GetFolderPart(folder));
}

void RecordTaking(const QuillmarkState& qm, const QString& name, const QString& sideName, Taking how,
                  const struct stat* read, const struct stat* sideRead) {
  // From intake's first file on, a batch waits in the temporary folder.
  SetBatchWaits(true);
  if (!QFileInfo::exists(TakenFile(qm))) return;  // no record was begun (scanning, a caller of its own)
  QJsonObject line{{QStringLiteral("name"), name}, {QStringLiteral("side"), sideName}, {QStringLiteral("how"), HowText(how)}};
  const auto keep = [&line](const QString& key, const struct stat* info) {
    if (!info || info->st_ino == 0) return;
    const common::FileId id = common::FileIdOf(*info);
    line[key] = QJsonObject{{kDevice, QString::number(id.device)}, {kInode, QString::number(id.inode)}};
  };
  keep(kFileId, read);
  keep(kSideId, sideRead);
  AppendLine(qm, line);
}

std::vector<common::FileId> IntakeHeldFiles(const QuillmarkState& qm) {
  std::vector<common::FileId> held;
  if (qm.TempFolder().isEmpty()) return held;
  QString why;
  const Record record = ReadRecord(qm, why);
  for (const QJsonObject& file : record.files) {
    for (const QString& key : {kFileId, kSideId}) {
      const QJsonObject id = file.value(key).toObject();
      if (id.isEmpty()) continue;
      held.push_back({id.value(kDevice).toString().toULongLong(), id.value(kInode).toString().toULongLong()});
    }
  }
  return held;
}

void MoveAside(const QuillmarkState& qm, const QString& source, const struct stat& read, const QString& side,
               const struct stat* sideRead) {
  const QString aside = IntakeAsideFolder(qm);
  if (!QFileInfo(aside).isDir()) {
    // Without a record nothing would bring it back: the input simply goes.
    RemoveInputFile(source, read);
    if (!side.isEmpty() && sideRead) RemoveInputFile(side, *sideRead);
    return;
  }
  // What is set aside goes with the batch once its release begins: a file
  // put under the name since intake read it is another input, and stays.
  const auto stillRead = [](const QString& path, const struct stat& read) {
    struct stat now {};
    return ::lstat(common::NameBytes(path).constData(), &now) == 0 && common::StillTheFileRead(now, read);
  };
  if (!side.isEmpty() && sideRead && stillRead(side, *sideRead))
    common::MoveFile(side, common::JoinPath(aside, common::GetFileNamePart(side)), common::ExistingTarget::Replace);
  if (stillRead(source, read))
    common::MoveFile(source, common::JoinPath(aside, common::GetFileNamePart(source)),
                     common::ExistingTarget::Replace);
}

void DropIntakeRecord(const QuillmarkState& qm) {
  if (qm.TempFolder().isEmpty()) return;
  common::RemoveEntry(IntakeRecordFolder(qm));
}

bool KeepSetAsideInputs(QuillmarkState& qm) {
  if (qm.TempFolder().isEmpty()) return true;
  const QString aside = IntakeAsideFolder(qm);
  if (FilesIn(aside).isEmpty()) return true;
  KeepBatchFiles(qm, aside);
  return FilesIn(aside).isEmpty();
}

bool KeepInputsOfEndedBatch(QuillmarkState& qm, bool pagesThere) {
  if (qm.TempFolder().isEmpty()) return true;
  const QString aside = IntakeAsideFolder(qm);
  // A PDF's text, metadata and outline are in no page image made from it;
  // an image file split or converted into pages is all in its pages.
  const auto pdfs = [&aside] {
    QStringList names = FilesIn(aside);
    names.removeIf([](const QString& name) { return common::GetFileExtension(name) != QStringLiteral("PDF"); });
    return names;
  };
  const QStringList inputs = pdfs();
  if (inputs.isEmpty()) return true;
  const QString destination = AbortedBatchDestination(qm);
  const QString batch =
      qm.batch.CurrentBatchId.isEmpty() ? QString() : QStringLiteral(" of batch %1").arg(qm.batch.CurrentBatchId);
  const QString pages = pagesThere ? QStringLiteral("its pages are there as page images too: feed back one or the "
                                                    "other, not both")
                                   : QStringLiteral("the page images made from it were deleted");
  QStringList lines;
  const KeptFolder keptFolder(destination, qm);
  const QString refused = keptFolder.refused();
  bool allKept = refused.isEmpty();
  for (const QString& name : inputs) {
    const QString from = common::JoinPath(aside, name);
    if (allKept) {
      try {
        const QString kept = keptFolder.MoveIn(from, name);
        lines << QStringLiteral("%1 is the input file %2%3 as it came, kept as it was before intake made page "
                                "images from it; %4")
                     .arg(kept, name, batch, pages);
        continue;
      } catch (const common::QmError&) {
        allKept = false;
      }
    }
    // It stays in the record, which the next run keeps or puts back.
    lines << QStringLiteral("%1 is the input file %2%3 as it came; it could not be moved to %4 and stays where it is")
                 .arg(from, name, batch, destination) +
                 (refused.isEmpty() ? QString() : QStringLiteral(": %1").arg(refused));
  }
  // On disk before the record that held them goes; a flush that fails
  // leaves them moved all the same.
  try {
    if (QFileInfo(destination).isDir()) common::SyncFolder(destination);
  } catch (const common::QmError&) {
  }
  qm.services.prompter().Message(lines.join(QLatin1Char('\n')), QStringLiteral("Files Not Released"),
                                 common::MsgButtons::OK, common::MsgIcon::Exclamation);
  for (const QString& line : lines) qm.ReportLoss(line);
  return pdfs().isEmpty();
}

namespace {

// Puts the recorded batch back; false (each file left named) when it could
// not all go back. `back` holds what went where.
bool PutBack(QuillmarkState& qm, const Record& record, BatchReturn& back) {
  const QString temp = qm.TempFolder();
  try {
    if (!common::CreateFolderPath(qm.Held(record.input)))
      throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), record.input);
    back.Run();
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Put Back Batch"));
    for (const QString& line : back.kept()) qm.ReportLoss(line);
    const common::QmError error = ToQmError(e);
    qm.ReportLoss(QStringLiteral("the batch in %1 that was never released could not be put back into %2 (%3 - %4); "
                                 "its files stay in %1: %5")
                      .arg(temp, record.input)
                      .arg(error.number())
                      .arg(error.description(), FilesIn(temp).join(QStringLiteral(", "))));
    return false;
  }
  // What is left was made by intake and indexing: page files of split
  // input, text side files, the last OCR result.
  common::RemoveFilesIn(temp);
  DropIntakeRecord(qm);
  common::SyncFolder(qm.Held(record.input));
  return true;
}

}  // namespace

bool PutBackStoppedIntake(QuillmarkState& qm) {
  const QString temp = qm.TempFolder();
  if (temp.isEmpty() || !common::EntryExists(IntakeRecordFolder(qm))) return true;
  QString why;
  const Record record = ReadRecord(qm, why);
  if (!why.isEmpty() || record.input.isEmpty()) {
    // Without its record nothing says where a file came from: the batch's
    // files are kept as an unfinished batch's are, each named.
    qm.ReportLoss(QStringLiteral("the record of what intake took was not used: %1")
                      .arg(why.isEmpty() ? QStringLiteral("%1 names no input folder").arg(TakenFile(qm)) : why));
    KeepBatchFiles(qm, temp);
    KeepSetAsideInputs(qm);
    return false;
  }
  BatchReturn back(temp, IntakeAsideFolder(qm), record, qm.Held(record.input));
  if (!PutBack(qm, record, back)) return false;
  qm.ReportLoss(QStringLiteral("intake stopped before it took the whole batch: nothing was released, and the %1 "
                               "file(s) it took were put back into %2")
                    .arg(back.returned())
                    .arg(record.input));
  for (const QString& line : back.kept()) qm.ReportLoss(line);
  return true;
}

bool PutBackUnreleasedBatch(QuillmarkState& qm) {
  const QString temp = qm.TempFolder();
  if (temp.isEmpty() || !common::EntryExists(IntakeRecordFolder(qm))) return true;
  QString why;
  Record record = ReadRecord(qm, why);
  if (!why.isEmpty()) {
    qm.ReportLoss(QStringLiteral("the batch in %1 that was never released was not put back: its record was not "
                                 "used: %2")
                      .arg(temp, why));
    // The input files it set aside stay in it, each named.
    const QString originals = IntakeAsideFolder(qm);
    for (const QString& name : FilesIn(originals))
      qm.ReportLoss(QStringLiteral("%1 was not put back into the input folder (%2); it is kept there")
                        .arg(common::JoinPath(originals, name), why));
    ShowModuleError(qm,
                    common::QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat),
                                    TakenFile(qm), why),
                    QStringLiteral("Unfinished Batch"));
    return false;
  }
  const QStringList left = FilesIn(temp);
  const bool aside = !FilesIn(IntakeAsideFolder(qm)).isEmpty();
  if (record.input.isEmpty() || (left.isEmpty() && !aside)) {
    DropIntakeRecord(qm);  // nothing of a batch is left to put back
    return true;
  }
  common::Prompter& prompter = qm.services.prompter();
  if (!qm.batch.AutomaticProcessing &&
      prompter.Message(QStringLiteral("The temporary folder %1 holds a batch taken from %2 that was never released.  "
                                      "Put its files back into %2 and take the whole batch again?")
                           .arg(temp, record.input),
                       QStringLiteral("Unfinished Batch"), common::MsgButtons::YesNo,
                       common::MsgIcon::Question) == common::MsgResult::No)
    return true;  // the batch is kept aside as any unfinished batch
  BatchReturn back(temp, IntakeAsideFolder(qm), record, qm.Held(record.input));
  if (!PutBack(qm, record, back)) return false;
  QString text = QStringLiteral(
                     "The temporary folder %1 held a batch that was never released.  Its %2 file(s) were "
                     "put back into %3; the whole batch is taken again.")
                     .arg(temp)
                     .arg(back.returned())
                     .arg(record.input);
  if (!back.kept().isEmpty()) text += QLatin1Char('\n') + back.kept().join(QLatin1Char('\n'));
  prompter.Message(text, QStringLiteral("Unfinished Batch"), common::MsgButtons::OK,
                   back.kept().isEmpty() ? common::MsgIcon::Information : common::MsgIcon::Exclamation);
  for (const QString& line : back.kept()) qm.ReportLoss(line);
  return true;
}

}  // namespace quillmark

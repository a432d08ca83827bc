#include "quillmark/engine/intake/intake_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_removal.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/folder_identity.h"
#include "common/held_path.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"
#include "common/user_folders.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/batch/clear_temp_folder.h"
#include "quillmark/engine/driver/interrupt_line.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/state/job_folder_hold.h"

namespace quillmark {
namespace {

const QString kProgram = QStringLiteral("Quillmark");
const QString kFolder = QStringLiteral("intake");
const QString kAside = QStringLiteral("originals");
const QString kTaken = QStringLiteral("taken.log");
// The batch's files a record left while its input folder's name led
// elsewhere wait beside the record: its "move" files in kTakenFiles, its
// "aside" files in kAside as ever. Each such record is a folder of kLeft.
const QString kTakenFiles = QStringLiteral("taken");
const QString kLeft = QStringLiteral("intake-left");
// An input file's identity as intake found it, and its side file's.
const QString kFileId = QStringLiteral("id");
const QString kSideId = QStringLiteral("sideId");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");
// The input folder the run held: its identity, and its real path then (for
// the messages). Earlier versions read neither and act by the name.
const QString kInputId = QStringLiteral("inputFolder");
const QString kInputPath = QStringLiteral("inputFolderPath");

QString TakenFile(const QString& recordFolder) {
  return common::JoinPath(recordFolder, kTaken);
}

QString TakenFile(const QuillmarkState& qm) {
  return TakenFile(IntakeRecordFolder(qm));
}

QString LeftRecordsFolder(const QuillmarkState& qm) {
  return common::JoinPath(common::JobStateFolder(kProgram, qm.TempFolder(), qm.batch.JobFilePath), kLeft);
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

// The path the folder open at `fd` has now, for a message.
QString RealPathOf(int fd) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink(common::DescriptorPathBytes(fd).constData(), path, sizeof path);
  return length > 0 ? common::NameFromBytes(QByteArray(path, int(length))) : QString();
}

struct Record {
  QString batch;  // the Kept sub-folder's name
  QString input;
  // The input folder the batch was taken from; none in a record of an
  // earlier version, which is acted on by the name.
  std::optional<common::FolderIdentity> inputId;
  QString inputPath;
  std::vector<QJsonObject> files;
};

// Reads the record in `recordFolder`; `why` says why it could not be read.
Record ReadRecord(const QString& recordFolder, QString& why) {
  Record record;
  why.clear();
  const QString path = TakenFile(recordFolder);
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
      record.inputId = common::FolderIdentity::FromText(o.value(kInputId).toString());
      record.inputPath = o.value(kInputPath).toString();
    } else {
      record.files.push_back(o);
    }
  }
  return record;
}

Record ReadRecord(const QuillmarkState& qm, QString& why) {
  return ReadRecord(IntakeRecordFolder(qm), why);
}

std::optional<common::FileId> RecordedId(const QJsonObject& file, const QString& key) {
  const QJsonObject id = file.value(key).toObject();
  if (id.isEmpty()) return std::nullopt;
  return common::FileId{id.value(kDevice).toString().toULongLong(), id.value(kInode).toString().toULongLong()};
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
  // `temp`: the job's temporary folder, where the record's "move" files
  // are (empty for a record left aside, whose files all wait in its own
  // folder); `recordFolder`: the record's folder; `input`: where the files
  // go back, the record's input folder as the run holds it.
  BatchReturn(const QuillmarkState& qm, const QString& temp, const QString& recordFolder, Record record,
              const common::HeldFile& input)
      : qm_(qm), temp_(temp), recordFolder_(recordFolder), record_(std::move(record)), input_(input) {}

  void Run() {
    for (const QJsonObject& file : record_.files) {
      const QString name = file.value(QStringLiteral("name")).toString();
      const QString side = file.value(QStringLiteral("side")).toString();
      const QString how = file.value(QStringLiteral("how")).toString();
      if (name.isEmpty() || how == HowText(Taking::Copy)) continue;  // the input folder kept it
      if (!common::IsPlainFileName(name) || (!side.isEmpty() && !common::IsPlainFileName(side))) continue;
      Return(FileOf(how, name), name, RecordedId(file, kFileId));
      if (!side.isEmpty()) Return(FileOf(how, side), side, RecordedId(file, kSideId));
    }
  }

  int returned() const { return returned_; }
  const QStringList& kept() const { return kept_; }
  // One line for each file the record names that is there and did not go
  // back, naming it and why.
  const QStringList& notReturned() const { return notReturned_; }
  // The names of the temporary folder's files the record names that stay
  // there: the put-back did not place them.
  const QStringList& leftInTemp() const { return leftInTemp_; }

 private:
  // Where a file the record names is: an "aside" file in the record's own
  // folder; a "move" file in the temporary folder, or beside the record
  // once the record was left aside.
  QString FileOf(const QString& how, const QString& name) const {
    if (how == HowText(Taking::Aside)) return common::JoinPath(common::JoinPath(recordFolder_, kAside), name);
    const QString inTemp = temp_.isEmpty() ? QString() : common::JoinPath(temp_, name);
    if (!inTemp.isEmpty() && common::EntryExists(inTemp)) return inTemp;
    return common::JoinPath(common::JoinPath(recordFolder_, kTakenFiles), name);
  }

  // A file back into the input folder under its name; the same file there
  // already (a move across file systems cut short before its source went)
  // is the file itself; another file of that name goes to Kept/<batch>.
  // The file goes only while it is the batch's own: the user's own regular
  // file with one link (common::IsOwnFile), or the very file intake took,
  // by the identity the record holds, whoever owns it (an input file of
  // another account set aside by a rename). Anything else under the name
  // is named and left where it is.
  void Return(const QString& file, const QString& name, const std::optional<common::FileId>& recorded) {
    struct stat info {};
    if (::lstat(common::NameBytes(file).constData(), &info) != 0) return;  // never taken
    const bool taken = S_ISREG(info.st_mode) && info.st_nlink == 1 && recorded && common::FileIdOf(info) == *recorded;
    if (!common::IsOwnFile(info) && !taken) {
      notReturned_ << QStringLiteral("%1 was not put back into %2: %3")
                          .arg(file, record_.input, common::WhyNotOwnFile(file, info));
      if (!temp_.isEmpty() && common::GetFolderPart(file) == temp_) leftInTemp_ << name;
      return;
    }
    const QString target = common::JoinPath(record_.input, name);
    const QString targetAt = input_.Entry(name).ToOpen();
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
    const KeptFolder folder(keptFolder, qm_);
    if (!folder.refused().isEmpty())
      throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError),
                            keptFolder, folder.refused());
    const QString kept = folder.MoveIn(common::HeldFile(file), name);
    kept_ << QStringLiteral(
                 "%1 of a batch that was never released was not put back: %2 is taken again there; it "
                 "is kept as %3")
                 .arg(name, target, kept);
  }

  const QuillmarkState& qm_;
  QString temp_;
  QString recordFolder_;
  Record record_;
  common::HeldFile input_;
  int returned_ = 0;
  QStringList kept_;
  QStringList notReturned_;
  QStringList leftInTemp_;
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
  QJsonObject begun{{QStringLiteral("batch"), AbortedBatchSubfolder(qm)},
                    {QStringLiteral("input"), common::CleanSpelling(common::FullPath(inputFolder))}};
  // Which folder that is: the next start puts the batch back only into it.
  common::UniqueFd opened;
  int fd = qm.HeldFolder(inputFolder);
  if (fd < 0) {
    opened.Reset(::open(common::NameBytes(inputFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fd = opened.get();
  }
  if (const auto id = fd >= 0 ? common::FolderIdentityOfFd(fd) : std::nullopt) {
    begun[kInputId] = id->ToText();
    begun[kInputPath] = RealPathOf(fd);
  }
  AppendLine(qm, begun);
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
  for (const QJsonObject& file : record.files)
    for (const QString& key : {kFileId, kSideId})
      if (const auto id = RecordedId(file, key)) held.push_back(*id);
  return held;
}

void MoveAside(const QuillmarkState& qm, const common::HeldFile& heldSource, const struct stat& read,
               const common::HeldFile& heldSide, const struct stat* sideRead) {
  const QString& source = heldSource.ToOpen();
  const QString& side = heldSide.ToOpen();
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
  // Another account's input waits there as a copy of the user's own,
  // whole and flushed, its original removed by its identity: what waits is
  // the batch's, whoever put it in the input folder.
  const auto setAside = [&aside](const QString& path, const struct stat& read) {
    const QString target = common::JoinPath(aside, common::GetFileNamePart(path));
    if (common::IsOwnFile(read))
      common::MoveFile(path, target, common::ExistingTarget::Replace);
    else
      try {
        common::MoveAsCopy(path, target, common::ExistingTarget::Replace);
      } catch (const common::MovedNotFlushed&) {
        throw;
      } catch (...) {
        // The original stayed: it is the one that waits for the next batch.
        if (QFileInfo::exists(path)) common::RemoveInOwnFolder(target);
        throw;
      }
  };
  if (!side.isEmpty() && sideRead && stillRead(side, *sideRead)) setAside(side, *sideRead);
  if (stillRead(source, read)) setAside(source, read);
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
        const QString kept = keptFolder.MoveIn(common::HeldFile(from), name);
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

// Where a record's files go back: the input folder the run holds under the
// record's name for it, only when it is the very folder the record names
// (a record of an earlier version names none, and is acted on by the name).
struct InputCheck {
  bool same = true;
  common::HeldFile held;  // the folder as the run holds it, when the same
  QString now;   // where the name leads now, when not
};

InputCheck CheckInputFolder(QuillmarkState& qm, const Record& record) {
  InputCheck check;
  if (!record.inputId) {
    check.held = qm.Held(record.input);
    return check;
  }
  // The job's other folder of that name is held for the run as the job's
  // own are, so the put-back works in the folder judged here.
  QString refusal;
  HoldJobFolder(qm, record.input, QStringLiteral("input"), refusal);
  const int fd = qm.HeldFolder(record.input);
  const std::optional<common::FolderIdentity> now = fd >= 0 ? common::FolderIdentityOfFd(fd) : std::nullopt;
  if (now && record.inputId->IsSameFolder(*now)) {
    check.held = qm.Held(record.input);
    return check;
  }
  check.same = false;
  check.now = fd >= 0         ? RealPathOf(fd)
              : refusal.isEmpty() ? QStringLiteral("no folder")
                                  : refusal;
  return check;
}

// The record and the batch's files stay in the user's own folders, out of
// the way of the next batch: the files the record names in the temporary
// folder go beside it, what intake and indexing made there goes, and the
// record's folder becomes one of the left records, which every start puts
// back once its input folder is the one recorded again, and names until
// then. The folder it is in now.
QString LeaveRecord(QuillmarkState& qm, const QString& recordFolder, const Record& record) {
  const QString temp = qm.TempFolder();
  const QString left = LeftRecordsFolder(qm);
  if (recordFolder != IntakeRecordFolder(qm)) return recordFolder;  // left already
  const QString taken = common::JoinPath(recordFolder, kTakenFiles);
  if (!QFileInfo(taken).isDir() && ::mkdir(common::NameBytes(taken).constData(), 0700) != 0)
    throw common::QmError::FromErrno(errno, taken);
  QStringList named;
  for (const QJsonObject& file : record.files) {
    if (file.value(QStringLiteral("how")).toString() != HowText(Taking::Move)) continue;
    for (const QString& key : {QStringLiteral("name"), QStringLiteral("side")}) {
      const QString name = file.value(key).toString();
      if (name.isEmpty() || !common::IsPlainFileName(name)) continue;
      named << name;
      const QString path = common::JoinPath(temp, name);
      struct stat info {};
      if (::lstat(common::NameBytes(path).constData(), &info) != 0) continue;
      const auto recorded = RecordedId(file, key == QStringLiteral("name") ? kFileId : kSideId);
      if (!common::IsOwnFile(info) && !(recorded && common::FileIdOf(info) == *recorded)) continue;
      common::MoveFile(path, common::JoinPath(taken, name), common::ExistingTarget::Replace);
    }
  }
  for (const QString& name : FilesIn(temp))
    if (!named.contains(name)) common::RemoveFileIn(temp, name);
  common::MakeJobStateFolder(kProgram, left);
  const QString to = common::JoinPath(
      left, FreeName(common::HeldFile(left), record.batch.isEmpty() ? QStringLiteral("batch") : record.batch));
  if (::rename(common::NameBytes(recordFolder).constData(), common::NameBytes(to).constData()) != 0)
    throw common::QmError::FromErrno(errno, recordFolder);
  common::SyncFolder(left);
  common::SyncFolder(common::GetFolderPart(recordFolder));
  return to;
}

// The record's files in its own folder, by name.
QStringList FilesOfRecord(const QString& recordFolder) {
  QStringList files = FilesIn(common::JoinPath(recordFolder, kTakenFiles));
  files += FilesIn(common::JoinPath(recordFolder, kAside));
  return files;
}

// Names a record left while its input folder's name leads elsewhere: the
// folder it was taken from, where the name leads now, where its files
// wait and how to go on.
void NameLeftRecord(QuillmarkState& qm, const QString& recordFolder, const Record& record, const InputCheck& check) {
  const QString then = record.inputPath.isEmpty() ? record.input : record.inputPath;
  const QString text =
      QStringLiteral(
          "The batch %1 taken from %2 was not put back: %2 now leads to %3, not to the folder it was taken from "
          "(%4 when it was taken, folder %5).  Nothing was put into %3.  Its %6 file(s) are kept in %7: %8\n"
          "To take them again, make %2 lead to the folder they came from and run the job; or move them where "
          "they belong yourself and remove %7.")
          .arg(record.batch, record.input, check.now, then, record.inputId->ToText())
          .arg(FilesOfRecord(recordFolder).size())
          .arg(recordFolder, FilesOfRecord(recordFolder).join(QStringLiteral(", ")));
  qm.services.prompter().Message(qm.AsNamed(text), QStringLiteral("Unfinished Batch"), common::MsgButtons::OK,
                                 common::MsgIcon::Exclamation);
  qm.ReportLoss(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// What a put-back did.
enum class Back { Done, Failed, Left };

// Puts the recorded batch back; Failed (each file left named) when it could
// not all go back; Left when the record's input folder is another than the
// one recorded (the record and its files are left aside and named). `back`
// holds what went where. The temporary folder is emptied of what the
// put-back placed and of what the record does not name.
Back PutBack(QuillmarkState& qm, const QString& recordFolder, const Record& record, std::optional<BatchReturn>& back) {
  const QString temp = recordFolder == IntakeRecordFolder(qm) ? qm.TempFolder() : QString();
  try {
    const InputCheck check = CheckInputFolder(qm, record);
    if (!check.same) {
      NameLeftRecord(qm, LeaveRecord(qm, recordFolder, record), record, check);
      return Back::Left;
    }
    if (!common::CreateFolderPath(check.held.ToOpen()))
      throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), record.input);
    back.emplace(qm, temp, recordFolder, record, check.held);
    back->Run();
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Put Back Batch"));
    if (back)
      for (const QString& line : back->kept()) qm.ReportLoss(line);
    const common::QmError error = ToQmError(e);
    const QString where = temp.isEmpty() ? recordFolder : temp;
    qm.ReportLoss(QStringLiteral("the batch in %1 that was never released could not be put back into %2 (%3 - %4); "
                                 "its files stay in %1: %5")
                      .arg(where, record.input)
                      .arg(error.number())
                      .arg(error.description(), (temp.isEmpty() ? FilesOfRecord(recordFolder) : FilesIn(temp))
                                                    .join(QStringLiteral(", "))));
    return Back::Failed;
  }
  for (const QString& line : back->notReturned()) qm.ReportLoss(line);
  // What else is there was made by intake and indexing: page files of
  // split input, text side files, the last OCR result.
  if (!temp.isEmpty())
    for (const QString& name : FilesIn(temp))
      if (!back->leftInTemp().contains(name)) common::RemoveFileIn(temp, name);
  if (back->notReturned().isEmpty()) common::RemoveEntry(recordFolder);
  common::SyncFolder(qm.Held(record.input).ToOpen());
  return back->notReturned().isEmpty() ? Back::Done : Back::Failed;
}

// The lines of what did not go back where it was, for a box.
QString BackLines(const BatchReturn& back) {
  const QStringList lines = back.kept() + back.notReturned();
  return lines.isEmpty() ? QString() : QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// Records an earlier start left while their input folder's name led
// elsewhere: each goes back once that name leads to the folder it was
// taken from again, and is named at every start until then. Never blocks
// the job.
void PutBackLeftBatches(QuillmarkState& qm) {
  const QString left = LeftRecordsFolder(qm);
  if (!QFileInfo(left).isDir()) return;
  for (const QString& name : QDir(left).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString recordFolder = common::JoinPath(left, name);
    QString why;
    const Record record = ReadRecord(recordFolder, why);
    if (!why.isEmpty() || record.input.isEmpty()) {
      qm.ReportLoss(QStringLiteral("the record of a batch that was never released, in %1, was not used: %2")
                        .arg(recordFolder, why.isEmpty() ? QStringLiteral("it names no input folder") : why));
      continue;
    }
    std::optional<BatchReturn> back;
    if (PutBack(qm, recordFolder, record, back) != Back::Done || !back) continue;
    const QString text = QStringLiteral(
                             "The batch %1 that was never released, kept in %2 while %3 led to another folder, "
                             "was put back: its %4 file(s) are in %3 again and are taken with this batch.")
                             .arg(record.batch, recordFolder, record.input)
                             .arg(back->returned()) +
                         BackLines(*back);
    qm.services.prompter().Message(qm.AsNamed(text), QStringLiteral("Unfinished Batch"), common::MsgButtons::OK,
                                   back->kept().isEmpty() ? common::MsgIcon::Information
                                                          : common::MsgIcon::Exclamation);
    for (const QString& line : back->kept()) qm.ReportLoss(line);
  }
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
  std::optional<BatchReturn> back;
  if (PutBack(qm, IntakeRecordFolder(qm), record, back) != Back::Done) return false;
  qm.ReportLoss(QStringLiteral("intake stopped before it took the whole batch: nothing was released, and the %1 "
                               "file(s) it took were put back into %2")
                    .arg(back->returned())
                    .arg(record.input));
  for (const QString& line : back->kept()) qm.ReportLoss(line);
  return true;
}

bool PutBackUnreleasedBatch(QuillmarkState& qm) {
  const QString temp = qm.TempFolder();
  if (temp.isEmpty()) return true;
  PutBackLeftBatches(qm);
  if (!common::EntryExists(IntakeRecordFolder(qm))) return true;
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
  const bool aside = !FilesIn(IntakeAsideFolder(qm)).isEmpty() ||
                     !FilesIn(common::JoinPath(IntakeRecordFolder(qm), kTakenFiles)).isEmpty();
  if (record.input.isEmpty() || (left.isEmpty() && !aside)) {
    DropIntakeRecord(qm);  // nothing of a batch is left to put back
    return true;
  }
  // A batch whose input folder's name leads elsewhere now is left aside,
  // named, without a question: nothing is put into that folder.
  common::Prompter& prompter = qm.services.prompter();
  if (!qm.batch.AutomaticProcessing && CheckInputFolder(qm, record).same &&
      prompter.Message(QStringLiteral("The temporary folder %1 holds a batch taken from %2 that was never released.  "
                                      "Put its files back into %2 and take the whole batch again?")
                           .arg(temp, record.input),
                       QStringLiteral("Unfinished Batch"), common::MsgButtons::YesNo,
                       common::MsgIcon::Question) == common::MsgResult::No)
    return true;  // the batch is kept aside as any unfinished batch
  std::optional<BatchReturn> back;
  switch (PutBack(qm, IntakeRecordFolder(qm), record, back)) {
    case Back::Left: return true;  // named; the job runs on
    case Back::Failed:
      if (!back) return false;
      break;
    case Back::Done: break;
  }
  const QString text = QStringLiteral(
                           "The temporary folder %1 held a batch that was never released.  Its %2 file(s) were "
                           "put back into %3; the whole batch is taken again.")
                           .arg(temp)
                           .arg(back->returned())
                           .arg(record.input) +
                       BackLines(*back);
  prompter.Message(text, QStringLiteral("Unfinished Batch"), common::MsgButtons::OK,
                   back->kept().isEmpty() && back->notReturned().isEmpty() ? common::MsgIcon::Information
                                                                           : common::MsgIcon::Exclamation);
  for (const QString& line : back->kept()) qm.ReportLoss(line);
  return true;
}

}  // namespace quillmark

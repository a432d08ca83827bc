#include "quillmark/engine/intake/intake_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "quillmark/engine/batch/clear_temp_folder.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

const QString kFolder = QStringLiteral("BatchIntake");
const QString kAside = QStringLiteral("originals");
const QString kTaken = QStringLiteral("taken.log");

QString TakenFile(const QString& tempFolder) {
  return common::JoinPath(IntakeRecordFolder(tempFolder), kTaken);
}

QString HowText(Taking how) {
  switch (how) {
    case Taking::Move: return QStringLiteral("move");
    case Taking::Aside: return QStringLiteral("aside");
    case Taking::Copy: return QStringLiteral("copy");
  }
  return {};
}

void AppendLine(const QString& tempFolder, const QJsonObject& line) {
  common::AppendFileBytes(TakenFile(tempFolder), QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

struct Record {
  QString batch;  // the Kept sub-folder's name
  QString input;
  std::vector<QJsonObject> files;
};

// Reads the record when it is the user's own; `why` says otherwise.
Record ReadRecord(const QString& tempFolder, QString& why) {
  Record record;
  why = common::NotOwnFolder(IntakeRecordFolder(tempFolder));
  if (why.isEmpty() && common::EntryExists(IntakeAsideFolder(tempFolder)))
    why = common::NotOwnFolder(IntakeAsideFolder(tempFolder));
  const QString path = TakenFile(tempFolder);
  if (!why.isEmpty() || !common::EntryExists(path)) return record;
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

// Why the record may not be acted on: it puts files back only into the
// job's input folder, by plain names, from the temporary folder's own files.
QString Mismatch(const QuillmarkState& qm, const QString& temp, const Record& record) {
  const QString input = qm.InputFolder();
  if (!record.input.isEmpty() && (input.isEmpty() || common::ResolvedPath(record.input) != common::ResolvedPath(input)))
    return QStringLiteral("it names another input folder (%1) than the job's (%2)").arg(record.input, input);
  if (!record.batch.isEmpty() && !common::IsPlainFileName(record.batch))
    return QStringLiteral("its batch name %1 is no plain name").arg(record.batch);
  for (const QJsonObject& file : record.files) {
    const QString how = file.value(QStringLiteral("how")).toString();
    if (how != HowText(Taking::Move) && how != HowText(Taking::Aside) && how != HowText(Taking::Copy))
      return QStringLiteral("it names no way of taking a file (%1)").arg(how);
    const QString from = how == HowText(Taking::Aside) ? IntakeAsideFolder(temp) : temp;
    for (const char* field : {"name", "side"}) {
      const QString name = file.value(QLatin1String(field)).toString();
      if (name.isEmpty() && QLatin1String(field) == QLatin1String("side")) continue;
      if (!common::IsPlainFileName(name)) return QStringLiteral("the file name %1 is no plain name").arg(name);
      const QString path = common::JoinPath(from, name);
      if (common::EntryExists(path) && !common::PathInside(path, temp))
        return QStringLiteral("the file %1 leads outside the temporary folder").arg(path);
    }
  }
  return {};
}

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Puts the batch's files back, in the record's order.
class BatchReturn {
 public:
  BatchReturn(const QString& temp, Record record) : temp_(temp), record_(std::move(record)) {}

  void Run() {
    for (const QJsonObject& file : record_.files) {
      const QString name = file.value(QStringLiteral("name")).toString();
      const QString side = file.value(QStringLiteral("side")).toString();
      const QString how = file.value(QStringLiteral("how")).toString();
      if (name.isEmpty() || how == HowText(Taking::Copy)) continue;  // the input folder kept it
      const QString from = how == HowText(Taking::Aside) ? IntakeAsideFolder(temp_) : temp_;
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
    if (!QFileInfo::exists(file)) return;  // never taken, or only its copy began
    const QString target = common::JoinPath(record_.input, name);
    if (!QFileInfo::exists(target)) {
      common::MoveFile(file, target);
      ++returned_;
      return;
    }
    if (common::SameBytes(file, target)) {
      QFile::remove(file);
      ++returned_;
      return;
    }
    const QString keptFolder = common::JoinPath(common::JoinPath(record_.input, QStringLiteral("Kept")), record_.batch);
    if (!common::CreateFolderPath(keptFolder))
      throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), keptFolder);
    const QString kept = common::JoinPath(keptFolder, FreeName(keptFolder, name));
    common::MoveFile(file, kept);
    kept_ << QStringLiteral(
                 "%1 of a batch that was never released was not put back: %2 is taken again there; it "
                 "is kept as %3")
                 .arg(name, target, kept);
  }

  QString temp_;
  Record record_;
  int returned_ = 0;
  QStringList kept_;
};

}  // namespace

QString IntakeRecordFolder(const QString& tempFolder) {
  return common::JoinPath(tempFolder, kFolder);
}

QString IntakeAsideFolder(const QString& tempFolder) {
  return common::JoinPath(IntakeRecordFolder(tempFolder), kAside);
}

void BeginIntakeRecord(QuillmarkState& qm, const QString& tempFolder, const QString& inputFolder) {
  DropIntakeRecord(tempFolder);
  const QString folder = IntakeRecordFolder(tempFolder);
  if (!QDir().mkpath(IntakeAsideFolder(tempFolder)))
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), folder);
  AppendLine(tempFolder, {{QStringLiteral("batch"), AbortedBatchSubfolder(qm)},
                          {QStringLiteral("input"), QFileInfo(inputFolder).absoluteFilePath()}});
  common::SyncFolder(tempFolder);
}

void RecordTaking(const QString& tempFolder, const QString& name, const QString& sideName, Taking how) {
  if (!QFileInfo::exists(TakenFile(tempFolder))) return;  // no record was begun (scanning, a caller of its own)
  AppendLine(
      tempFolder,
      {{QStringLiteral("name"), name}, {QStringLiteral("side"), sideName}, {QStringLiteral("how"), HowText(how)}});
}

void MoveAside(const QString& tempFolder, const QString& source, const QString& side) {
  const QString aside = IntakeAsideFolder(tempFolder);
  if (!QFileInfo(aside).isDir()) {
    // Without a record nothing would bring it back: the input simply goes.
    QFile::remove(source);
    if (!side.isEmpty()) QFile::remove(side);
    return;
  }
  if (!side.isEmpty() && QFileInfo::exists(side))
    common::MoveFile(side, common::JoinPath(aside, common::GetFileNamePart(side)), common::ExistingTarget::Replace);
  common::MoveFile(source, common::JoinPath(aside, common::GetFileNamePart(source)), common::ExistingTarget::Replace);
}

void DropIntakeRecord(const QString& tempFolder) {
  if (tempFolder.isEmpty()) return;
  // Never through a link put in its place.
  common::RemoveEntry(IntakeRecordFolder(tempFolder));
}

bool PutBackUnreleasedBatch(QuillmarkState& qm) {
  const QString temp = qm.job.TempFolder;
  if (temp.isEmpty() || !common::EntryExists(IntakeRecordFolder(temp))) return true;
  QString why;
  Record record = ReadRecord(temp, why);
  if (why.isEmpty()) why = Mismatch(qm, temp, record);
  if (!why.isEmpty()) {
    // The input files it had set aside stay in it, each named.
    SetAsideForeignRecord(
        qm, IntakeRecordFolder(temp), QStringLiteral("intake record"), why, QStringLiteral("no file was put back"),
        QStringLiteral("Unfinished Batch"), [&qm](const QString& aside) {
          const QString originals = common::JoinPath(aside, kAside);
          if (!common::NotOwnFolder(originals).isEmpty()) return;
          for (const QString& name : FilesIn(originals))
            qm.ReportLoss(QStringLiteral("%1 was not put back into the input folder; it is kept there")
                              .arg(common::JoinPath(originals, name)));
        });
    return false;
  }
  const QStringList left = FilesIn(temp);
  const bool aside = !FilesIn(IntakeAsideFolder(temp)).isEmpty();
  if (record.input.isEmpty() || (left.isEmpty() && !aside)) {
    DropIntakeRecord(temp);  // nothing of a batch is left to put back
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
  BatchReturn back(temp, record);
  try {
    if (!common::CreateFolderPath(record.input))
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
  for (const QString& name : FilesIn(temp)) QFile::remove(common::JoinPath(temp, name));
  DropIntakeRecord(temp);
  common::SyncFolder(record.input);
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

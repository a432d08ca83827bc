#include "quillmark/release/text_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/folder_identity.h"
#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/file_writers.h"
#include "common/folder_trust.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/batch/clear_temp_folder.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {

using common::MsgButtons;
using common::MsgIcon;

namespace {

QString TextOutputExtension(const QString& ocrFileType) {
  if (ocrFileType == QStringLiteral("TEXT")) return QStringLiteral("txt");
  if (ocrFileType == QStringLiteral("HTML")) return QStringLiteral("htm");
  if (ocrFileType == QStringLiteral("WORD")) return QStringLiteral("doc");
  return {};
}

const QString kTextStep = QStringLiteral("text");

const QString kTemporary = QStringLiteral("temporary");

const QString kSection = QStringLiteral("section");

// The end of a text step that renamed its text into place: the file's
// spelling (as the job names it) and its identity then.
const QString kWritten = QStringLiteral("written");
const QString kIdentity = QStringLiteral("identity");

// The sections of a text output's text: its page-break lines.
qint32 SectionsIn(const QString& text, const QString& pageBreak) {
  qint32 sections = 0;
  for (const QString& line : common::SplitLines(text))
    if (line.compare(pageBreak, Qt::CaseInsensitive) == 0) ++sections;
  return sections;
}

// Adds a page's text to the end of a text output exactly once, whatever
// other stations write to the same file: under the file's lock the old text
// and the page's go whole to a temporary of this step's own
// (common::FileReplacement, its name recorded with the step's start), which
// is renamed over the file. The step is done when it began that rename and
// the temporary of its latest start is gone; nothing else (equal text from
// another station above all) counts. So the absence of an earlier
// attempt's temporary is never taken for its rename, that temporary goes
// only once a later start records it as stale: a stop leaves it to the run
// that finishes the release, which writes the text again from the file as
// it is then, and a rename that fails removes it at once, once it is
// recorded as stale. `data` goes with the step's start (what its bytes
// hold besides the page's text). A text appended to keeps its own mode; a
// new one gets a new file's (FileReplacement reads the old one through its
// own descriptor). The start records the section the page's text begins
// (`section`: the sections there before it, and the empty ones `data`'s
// gaps put ahead of it), by which the PDF stage gives each converted page
// its own text.
// The caller holds the document (its TIFF); the text's own lock is the one
// a record save takes with a PDF document of the same name, so the two
// never write the file at once. The file is the one there under any letter
// case, so a record save's "TXT" and the release's "txt" stay one file.
// The step's end records the file it renamed into place (its spelling and
// its identity then), which the PDF stage and the export read, and which
// `wrote` gets.
void AddTextOnce(QuillmarkState& qm, ReleaseJournal& journal, const QString& key, const QString& spelt,
                 const QString& pageBreak, const QByteArray& bytes, const QJsonObject& data,
                 std::optional<common::FileIdentity>& wrote) {
  const QString rename = QStringLiteral("text rename");
  const QString staleKey = QStringLiteral("stale");
  if (journal.Done(kTextStep, key)) return;
  QStringList stale;
  if (const auto wrote = journal.Started(kTextStep, key)) {
    const QString temporary = wrote->value(kTemporary).toString();
    const auto renamed = journal.Started(rename, key);
    if (!temporary.isEmpty() && renamed && renamed->value(kTemporary).toString() == temporary &&
        !QFileInfo::exists(qm.Held(temporary).ToOpen())) {
      journal.Finish(kTextStep, key);
      return;
    }
    stale << temporary;
    for (const QJsonValue& old : wrote->value(staleKey).toArray()) stale << old.toString();
    stale.removeAll(QString());
  }
  QJsonObject placed = data;
  const auto start = [&](const QString& temporary, const QStringList& old) {
    QJsonObject line = placed;
    line[kTemporary] = qm.AsNamed(temporary);
    QStringList oldNamed;
    for (const QString& path : old) oldNamed << qm.AsNamed(path);
    line[staleKey] = QJsonArray::fromStringList(oldNamed);
    journal.Start(kTextStep, key, line);
  };
  // Written through the output folder the run holds; the journal keeps the
  // job's names.
  const common::HeldFile held = qm.Held(spelt);
  const platform::system::DocumentLock lock(held.ToOpen(), spelt);
  const QString path = common::FindPathNoCase(held).ToOpen();
  // Never through a link another account put under the name.
  const QByteArray before = common::ReadSharedFile(path);
  placed[kSection] = SectionsIn(common::DecodeText(before), pageBreak) +
                     qint32(data.value(QStringLiteral("gaps")).toArray().size());
  const QByteArray whole = before + bytes;
  // Made under a hidden name of its own that no file had (the journal's
  // TemporaryWatch records it as it is made, so a stop before the start
  // below leaves nothing the next run does not remove).
  common::FileReplacement text(path);
  start(text.temporaryPath(), stale);
  for (const QString& old : std::as_const(stale)) RemoveOwnTemporaryOf(qm, &journal, qm.Held(old));
  text.device().write(whole);
  text.CheckWrites();
  journal.Start(rename, key, {{kTemporary, qm.AsNamed(text.temporaryPath())}});
  std::optional<common::MovedNotFlushed> unflushed;
  try {
    text.Commit();
  } catch (const common::QmError& e) {
    // Still there, it was not renamed: recorded as stale first, it goes at
    // once (as the replacement ends) rather than stay in the output folder.
    // Gone, it was renamed, and only the folder's flush failed after: the
    // text is in, which the step records, and the failed flush is said (a
    // later flush on a new descriptor would not see the error again).
    if (common::EntryExists(text.temporaryPath())) {
      start(QString(), {text.temporaryPath()});
      throw;
    }
    unflushed.emplace(e.number(), e.description(), e.path(), e.detail());
  }
  journal.Finish(rename, key);
  // Still under the text's lock: no station has written it since.
  wrote = common::EntryIdentityAt(path);
  QJsonObject end;
  if (wrote) end = {{kWritten, qm.AsNamed(path)}, {kIdentity, wrote->ToFullText()}};
  journal.Finish(kTextStep, key, end);
  if (unflushed) throw *unflushed;
}

// The sections of the text output `path` that pages before batch file i
// left unwritten, by those pages' journal keys. A release finished by a
// later run finds them in its journal: a page whose text and empty section
// both failed, less those a later page's text wrote ahead of its own.
QStringList& MissingSections(BatchOutputs& outputs, const QString& path, qint32 i) {
  const auto known = outputs.text.missingSections.find(path);
  if (known != outputs.text.missingSections.end()) return known->second;
  QStringList& missing = outputs.text.missingSections[path];
  const ReleaseJournal* journal = outputs.journal;
  if (!journal || !journal->resumed()) return missing;
  for (qint32 k = 0; k < i; ++k) {
    const QString key = QString::number(k);
    const auto done = journal->Done(kTextStep, key);
    if (!done) continue;
    if (done->value(QStringLiteral("gap")).toBool()) {
      if (done->value(QStringLiteral("file")).toString() == path) missing << key;
      continue;
    }
    if (const auto started = journal->Started(kTextStep, key))
      for (const QJsonValue& gap : started->value(QStringLiteral("gaps")).toArray()) missing.removeAll(gap.toString());
  }
  return missing;
}

// The sections of the text output; nothing when it cannot be read.
std::optional<qint32> SectionCount(const QuillmarkState& qm, const QString& path, const QString& pageBreak) {
  try {
    return SectionsIn(common::DecodeText(common::ReadSharedFile(common::FindPathNoCase(qm.Held(path)).ToOpen())),
                      pageBreak);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const QString kKept = QStringLiteral("kept");
const QString kKeptIdentity = QStringLiteral("kept identity");
const QString kKeptSection = QStringLiteral("kept section");

// Whether the file at the text output `path` (under any letter case) is
// still the one this run's text step left there.
bool WrittenThisRun(const QuillmarkState& qm, const BatchOutputs& outputs, const QString& path) {
  const auto written = outputs.text.written.find(path);
  if (written == outputs.text.written.end()) return false;
  const std::optional<common::FileIdentity> now =
      common::EntryIdentityAt(common::FindPathNoCase(qm.Held(path)).ToOpen());
  return now && now->isRegular() && *now == written->second;
}

// The page's section goes where the batch's unreleased files go
// (AbortedBatchDestination), into a file under the text output's name,
// which every later page of the document in this release adds to; the box
// and the run's losses name the refusal and where the text is. Where it
// cannot be kept there, its side file stays with the unreleased files. Its
// section in the text output stays its own: should the name take text
// again in this release, that section goes in empty ahead of the next
// page's.
bool KeepRefusedText(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& path,
                     const QByteArray& section, const QString& reason) {
  const QString key = QString::number(i);
  MissingSections(outputs, path, i) << key;
  QString kept;
  QString notKept;
  common::FileIdentity keptIdentity;
  qint32 keptSection = 0;
  try {
    const QString destination = AbortedBatchDestination(qm);
    const KeptFolder folder(destination, qm);
    if (!folder.refused().isEmpty())
      throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError),
                            destination, folder.refused());
    auto name = outputs.text.keptTexts.find(path);
    if (name == outputs.text.keptTexts.end()) {
      name = outputs.text.keptTexts.emplace(path, folder.FreeNameFor(common::GetFileNamePart(path))).first;
      outputs.text.keptSections[path] = 0;
    }
    keptSection = outputs.text.keptSections[path];
    try {
      kept = folder.AppendTo(name->second, section, &keptIdentity);
    } catch (const std::exception&) {
      // What the failed append left there may be part of a section: the
      // next page's text starts a file of its own, whose sections are known.
      outputs.text.keptTexts.erase(path);
      throw;
    }
    ++outputs.text.keptSections[path];
  } catch (const std::exception& e) {
    notKept = Reason(e);
  }
  if (outputs.journal) {
    QJsonObject end{{QStringLiteral("failed"), true}, {QStringLiteral("gap"), true}, {QStringLiteral("file"), path}};
    if (!kept.isEmpty()) {
      // The kept file as this page's text left it, and the page's section
      // there: the PDF's text layer and the row's full text read it.
      end[kKept] = kept;
      if (keptIdentity.isRegular()) end[kKeptIdentity] = keptIdentity.ToFullText();
      end[kKeptSection] = keptSection;
    }
    outputs.journal->Finish(kTextStep, key, end);
  }
  const QString where = kept.isEmpty()
                            ? QStringLiteral("it could not be kept (%1) and stays with the batch's unreleased files")
                                  .arg(notKept)
                            : QStringLiteral("it is kept in %1").arg(kept);
  if (kept.isEmpty()) outputs.text.textsFailed.insert(i);
  outputs.held.laterBoxes.push_back(
      {QStringLiteral("%1\nThe text of %2 was not written to %3: %4.\nThe document is released without that text.")
           .arg(reason, BatchFilePath(qm, i), path, where),
       QStringLiteral("Error writing text output"), MsgButtons::OK, MsgIcon::Critical});
  qm.ReportLoss(QStringLiteral("the text of %1 was not written to %2 (%3); %4")
                    .arg(BatchFilePath(qm, i), path, reason, where));
  return false;
}

}  // namespace

namespace {

// A text name as RefusedTextName judges it: the refusal, else the file
// judged, open for reading (none when the name is free).
struct JudgedText {
  std::optional<common::QmError> refused;
  common::UniqueFd fd;
};

JudgedText JudgeTextName(const common::HeldFile& path) {
  const QString entry = common::FindPathNoCase(path).ToOpen();
  JudgedText judged;
  int opened = -1;
  try {
    // A link, pipe or folder, a second link, a file the user may not read.
    opened = common::OpenInSharedFolder(entry, O_RDONLY);
  } catch (const common::QmError& e) {
    if (e.number() == common::kPathFileAccessError || e.number() == common::kPermissionDenied) {
      judged.refused = e;
      return judged;
    }
    throw;
  }
  if (opened < 0) return judged;
  judged.fd.Reset(opened);
  const common::UniqueFd& fd = judged.fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw common::QmError::FromErrno(errno, entry);
  const QString owner = common::AccountName(info.st_uid);
  const QString mode = common::ModeText(info.st_mode);
  const auto refused = [&](const QString& why) {
    return common::QmError(
        common::kPermissionDenied,
        QStringLiteral("%1: %2").arg(common::DescriptionOf(common::kPermissionDenied), why.arg(entry, owner, mode)),
        entry);
  };
  const auto refuse = [&judged](common::QmError refusal) {
    judged.refused = std::move(refusal);
    judged.fd.Reset(-1);
    return std::move(judged);
  };
  // An account outside the user's groups may have put lines into it, the
  // user's own file included.
  if (const QString stranger = common::UntrustedWriter(common::WhoMayWrite(fd.get())); !stranger.isEmpty())
    return refuse(common::QmError(common::kPermissionDenied,
                                  QStringLiteral("%1: %2 %3")
                                      .arg(common::DescriptionOf(common::kPermissionDenied), entry, stranger),
                                  entry));
  // The user's own file is the user's to mend: a write that fails there
  // fails as any write does.
  if (info.st_uid == ::geteuid()) return judged;
  const QByteArray self = common::DescriptorPathBytes(fd.get());
  if (::faccessat(AT_FDCWD, self.constData(), W_OK, AT_EACCESS) != 0)
    return refuse(refused(QStringLiteral("%1 belongs to %2 (mode %3), and you may not write it")));
  // The text goes in by a rename over the name, which the sticky bit of a
  // folder not the user's keeps from replacing another account's file.
  struct stat folder {};
  if (::geteuid() != 0 && ::stat(common::NameBytes(common::FolderOfEntry(entry)).constData(), &folder) == 0 &&
      (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != ::geteuid())
    return refuse(refused(
        QStringLiteral("%1 belongs to %2 (mode %3), and the sticky bit of its folder keeps you from replacing it")));
  return judged;
}

}  // namespace

std::optional<common::QmError> RefusedTextName(const common::HeldFile& path) {
  return JudgeTextName(path).refused;
}

// The page's text goes into its section of the document's text output;
// true once it is there, or when there is none to write. A page whose text
// fails gets an empty section, so every later page keeps its place (one
// that cannot be written now goes in ahead of the next page's text); the
// failure names the page, and the page's text side file stays with the
// batch's unreleased files. Where the release may not write the text
// output's name in place (RefusedTextName), nothing goes there: the page's
// text is kept under that name where the batch's unreleased files go. The
// document is released all the same.
// `target`: the file the page went into; `perFile`: one of its own.
bool WriteTextOutput(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& target, bool perFile) {
  if (!qm.program.OutputOcrText) return true;
  const QString extension = TextOutputExtension(qm.program.OcrFileType);
  QString text = qm.batch.BatchFiles->at(size_t(i))[BatchFile::SideText];
  if (extension.isEmpty() || (text.isEmpty() && (perFile || !outputs.DocumentHasText(i)))) return true;
  const QString key = QString::number(i);
  ReleaseJournal* journal = outputs.journal;
  if (const auto done = journal ? journal->Done(kTextStep, key) : std::nullopt) {
    const auto started = journal->Started(kTextStep, key);
    const bool in = !done->value(QStringLiteral("failed")).toBool() &&
                    !(started && started->value(QStringLiteral("empty")).toBool());
    // A text kept where the batch's unreleased files go needs its side
    // file no more.
    if (!in && !done->contains(kKept)) outputs.text.textsFailed.insert(i);
    return in;
  }
  const QString pageBreak = qm.program.PageBreakText;
  if (!pageBreak.isEmpty()) text.remove(pageBreak, Qt::CaseInsensitive);
  const QString path = ChangeExtension(target, extension);
  const QByteArray empty = common::EncodeText(QStringLiteral("\r\n") + pageBreak + QStringLiteral("\r\n"));
  QStringList& missing = MissingSections(outputs, path, i);
  const QByteArray ahead = empty.repeated(missing.size());
  const QJsonArray gaps = QJsonArray::fromStringList(missing);
  const auto add = [&](const QByteArray& bytes, const QJsonObject& data) {
    std::optional<common::FileIdentity> wrote;
    if (journal) {
      try {
        AddTextOnce(qm, *journal, key, path, pageBreak, bytes, data, wrote);
      } catch (const common::MovedNotFlushed& e) {
        // The text is in its file, whose folder could not be flushed after.
        outputs.held.laterBoxes.push_back(DocumentWriteError(
            AsNamed(qm, e), target,
            QStringLiteral("its text output %1 could not be flushed to disk: a power loss may still lose its text")
                .arg(path)));
      }
    } else {
      const common::HeldFile held = qm.Held(path);
      const platform::system::DocumentLock lock(held.ToOpen(), path);
      const QString file = common::FindPathNoCase(held).ToOpen();
      common::AppendFileBytes(file, bytes);
      wrote = common::EntryIdentityAt(file);
    }
    if (wrote)
      outputs.text.written.insert_or_assign(path, *wrote);
    else
      outputs.text.written.erase(path);
  };
  std::optional<common::QmError> error;
  const auto reasonOf = [&qm](const common::QmError& held) {
    const common::QmError e = AsNamed(qm, held);
    QString reason = QStringLiteral("%1 - %2").arg(e.number()).arg(e.description());
    if (!e.detail().isEmpty() && !e.description().contains(e.detail())) reason += QStringLiteral(" (") + e.detail() + ')';
    return reason;
  };
  const QByteArray section = common::EncodeText(text + QStringLiteral("\r\n") + pageBreak + QStringLiteral("\r\n"));
  try {
    // Nothing goes to a name the release may not write in place: the
    // page's text is kept instead. The file this run wrote there, as it
    // left it, is added to whatever mode the umask gave it.
    if (const std::optional<common::QmError> refused =
            WrittenThisRun(qm, outputs, path) ? std::nullopt : RefusedTextName(qm.Held(path)))
      return KeepRefusedText(qm, outputs, i, path, section, reasonOf(*refused));
    add(ahead + section, {{QStringLiteral("gaps"), gaps}});
    missing.clear();
    return true;
  } catch (const std::exception& e) {
    error = ToQmError(e);
  }
  const QString reason = reasonOf(*error);
  // What was put at the name while the text was being written is judged
  // the same way.
  std::optional<common::QmError> refused;
  try {
    if (!WrittenThisRun(qm, outputs, path)) refused = RefusedTextName(qm.Held(path));
  } catch (const std::exception&) {
  }
  if (refused) return KeepRefusedText(qm, outputs, i, path, section, reason);
  // The page's section alone, empty: small, it may fit where its words did not.
  bool gap = false;
  try {
    add(ahead + empty, {{QStringLiteral("gaps"), gaps}, {QStringLiteral("empty"), true}});
    missing.clear();
  } catch (const std::exception&) {
    missing << key;
    gap = true;
  }
  if (journal) {
    journal->Finish(kTextStep, key,
                    {{QStringLiteral("failed"), true}, {QStringLiteral("gap"), gap}, {QStringLiteral("file"), path}});
  }
  outputs.text.textsFailed.insert(i);
  // The text file is there all the same, if empty (an empty file needs no
  // data block): the document's index line names it, and a reader takes
  // the line's columns by position. One that cannot even be made is named.
  QString missingFile;
  if (gap) {
    try {
      const common::HeldFile held = qm.Held(path);
      const platform::system::DocumentLock lock(held.ToOpen(), path);
      ::close(common::OpenInSharedFolder(common::FindPathNoCase(held).ToOpen(), O_WRONLY | O_CREAT | O_APPEND));
    } catch (const std::exception& e) {
      missingFile = QStringLiteral("\n%1 is missing: it could not be made (%2).").arg(path, qm.AsNamed(Reason(e)));
    }
  }
  // Its place: the sections there now and those still to be written.
  const std::optional<qint32> sections = SectionCount(qm, path, pageBreak);
  const QString page =
      sections ? QStringLiteral("page %1").arg(*sections + qint32(missing.size())) : QStringLiteral("a page");
  // Shown once the document is let go: its pages are still coming.
  outputs.held.laterBoxes.push_back(
      {QStringLiteral("%1\nThe text of %2 (%3) could not be written to %4; its section "
                      "there is left empty.%5\nThe document is released without that text.")
           .arg(reason, page, BatchFilePath(qm, i), path, missingFile),
       QStringLiteral("Error writing text output"), MsgButtons::OK, MsgIcon::Critical});
  qm.ReportLoss(QStringLiteral("the text of %1 (%2) was not written to %3 (%4); its section there is left empty%5")
                    .arg(page, BatchFilePath(qm, i), path, reason,
                         missingFile.isEmpty() ? QString() : QStringLiteral("; ") + missingFile.mid(1)));
  return false;
}

DocumentTextRead ReadDocumentText(const QuillmarkState& qm, const ReleaseJournal* journal,
                                  const common::HeldFile& document) {
  const QString own = ChangeExtension(document, QStringLiteral("txt")).ToOpen();
  const QString folder = common::GetFolderPart(own);
  const QString name = common::GetFileNamePart(own);
  DocumentTextRead read;
  try {
    // Each file the text step renamed into place at the document's text
    // name, or kept elsewhere for it, newest first.
    std::vector<std::pair<qint32, QJsonObject>> ends;
    for (const QString& key : journal ? journal->Keys(kTextStep) : QStringList())
      if (const auto done = journal->Done(kTextStep, key);
          done && (done->contains(kIdentity) || done->contains(kKeptIdentity)))
        ends.emplace_back(key.toInt(), *done);
    std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto isDocumentsText = [&](const QString& entry) {
      const QString entryFolder = common::GetFolderPart(entry);
      return common::GetFileNamePart(entry).compare(name, Qt::CaseInsensitive) == 0 &&
             (entryFolder == folder || common::SameFile(entryFolder, folder));
    };
    for (const auto& written : ends) {
      const QJsonObject& end = written.second;
      if (end.contains(kKeptIdentity)) {
        if (!isDocumentsText(qm.Held(end.value(QStringLiteral("file")).toString()).ToOpen())) continue;
        // Read through the kept folder as the text step reached it, and only
        // while its file is still the one the step left.
        const QString kept = end.value(kKept).toString();
        const std::optional<common::FileIdentity> left =
            common::FileIdentity::FromText(end.value(kKeptIdentity).toString());
        const KeptFolder keptFolder(common::GetFolderPart(kept), qm);
        const std::optional<QByteArray> bytes =
            left ? keptFolder.ReadIfStill(common::GetFileNamePart(kept), *left) : std::nullopt;
        if (!bytes) continue;
        read.path = common::HeldFile(kept);
        read.keptIn = kept;
        read.bytes = *bytes;
        return read;
      }
      const QString entry = qm.Held(end.value(kWritten).toString()).ToOpen();
      if (!isDocumentsText(entry)) continue;
      const std::optional<common::FileIdentity> wrote = common::FileIdentity::FromText(end.value(kIdentity).toString());
      int opened = -1;
      try {
        opened = common::OpenInSharedFolder(entry, O_RDONLY);
      } catch (const common::QmError&) {
        continue;  // not what was written: judged below
      }
      if (opened < 0) continue;
      const common::UniqueFd fd(opened);
      const std::optional<common::FileIdentity> now = common::IdentityOfFd(fd.get());
      if (!wrote || !now || !(*now == *wrote)) continue;
      read.path = common::HeldFile(entry);
      read.bytes = common::ReadOpenFile(fd.get(), entry);
      return read;
    }
    read.path = common::EntryExists(own) ? common::HeldFile(own)
                                         : common::FindPathNoCase(ChangeExtension(document, QStringLiteral("TXT")));
    if (!common::EntryExists(read.path.ToOpen())) return {};
    const JudgedText judged = JudgeTextName(read.path);
    if (judged.refused) {
      read.refused = judged.refused;
    } else if (judged.fd.get() >= 0) {
      read.bytes = common::ReadOpenFile(judged.fd.get(), read.path.ToOpen());
    }
  } catch (const std::exception& e) {
    read.refused = ToQmError(e);
  }
  return read;
}

std::optional<qint32> RecordedSection(const ReleaseJournal& journal, qint32 i, const QString& keptIn) {
  const QString key = QString::number(i);
  const auto done = journal.Done(kTextStep, key);
  if (!keptIn.isEmpty()) {
    if (!done || done->value(kKept).toString() != keptIn || !done->contains(kKeptSection)) return std::nullopt;
    return done->value(kKeptSection).toInt();
  }
  const auto started = journal.Started(kTextStep, key);
  if (!done || !started || done->value(QStringLiteral("failed")).toBool() || !started->contains(kSection))
    return std::nullopt;
  return started->value(kSection).toInt();
}

// The text side file of a batch file, when it has one of its own; empty
// otherwise. The batch's folder is listed once a release, not once a page
// (looking a name up in any letter case would read the whole folder every
// time): no text side file comes into it while the batch is released.
QString SideTextOf(BatchOutputs& outputs, const QString& source) {
  const QString folder = common::GetFolderPart(source);
  if (!outputs.text.sideTexts || outputs.text.sideTexts->folder != folder) {
    outputs.text.sideTexts.emplace();
    outputs.text.sideTexts->folder = folder;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    for (const QString& entry :
         dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
      outputs.text.sideTexts->byName.insert(entry.toUpper(), common::JoinPath(folder, entry));
  }
  const QString text = outputs.text.sideTexts->byName.value(
      common::GetFileNamePart(ChangeExtension(source, QStringLiteral("TXT"))).toUpper());
  return !text.isEmpty() && text != source && QFileInfo(text).isFile() ? text : QString();
}

// A batch file's text side file goes once the file is in its document and
// its words are in the text output, or go into none (intake then left the
// original in the input folder): kept, it would be a file of the batch that
// was never released. One whose words could not go in stays.
void RemoveSideText(BatchOutputs& outputs, qint32 i, const QString& source) {
  if (outputs.text.textsFailed.contains(i)) return;
  // Beside its batch file in the job's own temporary folder.
  if (const QString text = SideTextOf(outputs, source); !text.isEmpty()) RemoveFromOwnTempFolder(text);
}

// A page dropped whole takes its text side file with it: left behind, the
// text of a cover sheet would stay in the temporary folder as a file of the
// batch that was never released.
void RemoveWithItsText(BatchOutputs& outputs, const QString& source) {
  // Both in the job's own temporary folder, where only this account writes.
  if (QFileInfo::exists(source)) RemoveFromOwnTempFolder(source);
  if (const QString text = SideTextOf(outputs, source); !text.isEmpty()) RemoveFromOwnTempFolder(text);
}

}  // namespace quillmark

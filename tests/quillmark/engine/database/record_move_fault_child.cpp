// One record file move as a program of its own, for the fault tables in
// update_files_test.cpp:
//   record_move_fault_child replace SOURCE TARGET
//     builds the new TARGET from SOURCE (unarmed), then puts it in place with
//     the fault shim armed around that step, and finishes the move.
//   record_move_fault_child replace-saved SOURCE TARGET MARK JOURNAL
//     the same for a save's Replace with the save's MARK: what the save's
//     own record would hold (the move's journal, with the record's image
//     text "/NAME" of SOURCE and key 1) is written to JOURNAL before the
//     step, as a save writes its record before placing anything, and the
//     save's note beside SOURCE (for a job with no data source set).
//   record_move_fault_child append-saved SOURCE TARGET MARK JOURNAL
//     the same for a save's Append of SOURCE's pages (TIFFs) to TARGET.
//   record_move_fault_child replace-stored SOURCE TARGET MARK JOURNAL
//     a save's Replace as replace-saved, placed unarmed as if its row were
//     stored then, and finished (the record's file and text removed) with
//     the fault shim armed.
//   record_move_fault_child append-pdf SOURCE TARGET
//     a save's Append of the PDF SOURCE to the PDF TARGET through the
//     program's appender, with the fault shim armed around the whole move
//     (the append into the new file included); what the run would report
//     as lost is written to stderr.
//   record_move_fault_child delete FILE
//     what an update save's Delete does to the files of a record it has
//     deleted: FILE and its text side file read (unarmed), then removed as
//     read with the fault shim armed.
//   record_move_fault_child note-done FILE DOCUMENT MARK
//     what a finished save does to this account's note beside the record's
//     FILE: the lines of its save (MARK) into DOCUMENT leave it, with the
//     fault shim armed.
//   record_move_fault_child take-back TARGET JOURNAL INPUT OUTPUT
//     the repair of a save to TARGET whose own record is JOURNAL (its row not
//     stored, record key 1 naming "/rec.tif" still, the job's folders INPUT
//     and OUTPUT), with the fault shim armed: the save taken back, each step
//     written into JOURNAL first. Exits 3 when it named anything as left
//     (each on stderr); a failure's text names its file there too.
// Any of these may begin with "--as UID:GID:GROUP,GROUP...": the child then
// runs as that account (its groups, group and user taken on first), as an
// ordinary operator's station would.
// Exits 0 when the move was placed and finished, 1 when placing threw (its
// text on stderr; what it did is undone by then).
#include <grp.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "common/file_move.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/record_file_move.h"
#include "quillmark/engine/database/save_notes.h"
#include "quillmark/engine/database/stopped_save_repair.h"
#include "quillmark/engine/database/update_targets.h"
#include "quillmark/engine/intake/side_files.h"
#include "tests/support/fault_arm.h"

namespace {

// "UID:GID:GROUP,GROUP...": the account's supplementary groups, group and
// user, for good. False when the kernel refused any of them.
bool BecomeAccount(const QString& account) {
  const QStringList parts = account.split(u':');
  if (parts.size() != 3) return false;
  std::vector<gid_t> groups;
  for (const QString& group : parts[2].split(u',', Qt::SkipEmptyParts)) groups.push_back(gid_t(group.toUInt()));
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid_t(parts[1].toUInt())) == 0 &&
         ::setuid(uid_t(parts[0].toUInt())) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--as")) {
    if (!BecomeAccount(QString::fromLocal8Bit(argv[2]))) {
      std::fprintf(stderr, "could not become the account %s\n", argv[2]);
      return 125;
    }
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == QStringLiteral("delete") && argc == 3) {
    const common::HeldFile file(QString::fromLocal8Bit(argv[2]));
    const common::HeldFile side = quillmark::SideFileOf(file);
    const auto fileRead = common::EntryIdentityAt(file.ToOpen());
    const auto sideRead = side != file ? common::EntryIdentityAt(side.ToOpen()) : std::nullopt;
    quillmark::HeldFiles left;
    const int armed = testing_support::RunArmed(
        [&] { left = quillmark::RemoveDeletedRecordFiles(file, fileRead, side, sideRead); });
    return armed != 0 ? 1 : left.isEmpty() ? 0 : 3;
  }
  if (mode == QStringLiteral("take-back") && argc == 6) {
    quillmark::QuillmarkState qm;
    qm.job.InputFolder = QString::fromLocal8Bit(argv[4]);
    qm.job.OutputFolder = QString::fromLocal8Bit(argv[5]);
    const QString journal = QString::fromLocal8Bit(argv[3]);
    const QByteArray record = common::ReadFileBytes(journal);
    QStringList left;
    const int armed = testing_support::RunArmed([&] {
      try {
        quillmark::RepairInterruptedSave(
            qm, QString::fromLocal8Bit(argv[2]), record, [](const QString& image) { return image == "/rec.tif"; }, {},
            [](const QStringList&) { return std::optional<QString>("/rec.tif"); }, &left, 0,
            [&journal](const QByteArray& bytes) {
              common::WriteFileBytesAtomic(journal, bytes, common::FileAccess::OwnerOnly);
            });
      } catch (const common::QmError& e) {
        // The file the message names, as the user would see it.
        std::fprintf(stderr, "file: %s\n", qPrintable(e.path()));
        throw;
      }
    });
    for (const QString& each : left) std::fprintf(stderr, "left: %s\n", qPrintable(each));
    return armed != 0 ? 1 : left.isEmpty() ? 0 : 3;
  }
  if (mode == QStringLiteral("note-done") && argc == 5) {
    return testing_support::RunArmed([&] {
      quillmark::RemoveSaveFromNote(common::HeldFile(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]),
                                    QString::fromLocal8Bit(argv[4]));
    });
  }
  if (mode == QStringLiteral("append-pdf") && argc == 4) {
    quillmark::QuillmarkState qm;
    quillmark::RecordFileMove move(
        common::HeldFile(QString::fromLocal8Bit(argv[2])), common::HeldFile(QString::fromLocal8Bit(argv[3])),
        quillmark::RecordFileMove::Kind::Append,
        [&qm](const QString& from, const QString& to) { return quillmark::AppendRecordImage(qm, from, to); });
    const int armed = testing_support::RunArmed([&] {
      move.Prepare();
      move.Place();
    });
    for (const QString& loss : qm.RunLosses) std::fprintf(stderr, "%s\n", qPrintable(loss));
    if (armed != 0) return 1;
    move.Finish();
    return 0;
  }
  const bool append = mode == QStringLiteral("append-saved") && argc == 6;
  const bool stored = mode == QStringLiteral("replace-stored") && argc == 6;
  const bool saved = (mode == QStringLiteral("replace-saved") && argc == 6) || append || stored;
  if (!(mode == QStringLiteral("replace") && argc == 4) && !saved) {
    std::fprintf(stderr,
                 "usage: record_move_fault_child replace SOURCE TARGET\n"
                 "       record_move_fault_child replace-saved|append-saved|replace-stored SOURCE TARGET MARK "
                 "JOURNAL\n"
                 "       record_move_fault_child append-pdf SOURCE TARGET\n"
                 "       record_move_fault_child delete FILE\n"
                 "       record_move_fault_child note-done FILE DOCUMENT MARK\n"
                 "       record_move_fault_child take-back TARGET JOURNAL INPUT OUTPUT\n");
    return 64;
  }
  const QString source = QString::fromLocal8Bit(argv[2]);
  const quillmark::ImageAppender appender = [](const QString& from, const QString& to) {
    platform::imaging::AppendPages(to, from, 1, platform::imaging::PageCount(from));
    return qint32(0);
  };
  quillmark::RecordFileMove move(
      common::HeldFile(source), common::HeldFile(QString::fromLocal8Bit(argv[3])),
      append ? quillmark::RecordFileMove::Kind::Append : quillmark::RecordFileMove::Kind::Replace,
      append ? appender : quillmark::ImageAppender(), saved ? QString::fromLocal8Bit(argv[4]) : QString());
  try {
    move.Prepare();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  const quillmark::QuillmarkState qm;
  if (saved) {
    const QStringList row{QStringLiteral("image=/") + source.section(u'/', -1), QStringLiteral("key.ID=1")};
    // Whole or not at all, as a save writes its record.
    const auto write = [&argv, row](const QStringList& lines) {
      common::WriteFileBytesAtomic(QString::fromLocal8Bit(argv[5]), ((lines + row).join(u'\n') + u'\n').toUtf8(),
                                   common::FileAccess::OwnerOnly);
    };
    try {
      write(move.Journal());
    } catch (const std::exception&) {
      return 2;
    }
    // The note a save writes beside the record's file, for the account's
    // other stations, and both told again as the save writes them while
    // placing.
    quillmark::KeepSaveRecordsWithPlace(qm, move, write);
    quillmark::NoteMarkedSave(qm, move);
  }
  if (stored) {
    move.Place();
    return testing_support::RunArmed([&] { move.Finish(); }) != 0 ? 1 : 0;
  }
  if (testing_support::RunArmed([&] { move.Place(); }) != 0) return 1;
  move.Finish();
  return 0;
}

#include "quillmark/engine/intake/load_folder.h"

#include <QFileInfo>

#include "common/file_tools.h"
#include "quillmark/engine/batch/sort_folder.h"
#include "quillmark/engine/names/autonumbers.h"
#include "quillmark/engine/names/tokens.h"

namespace quillmark {
namespace {

enum Increment : qint16 { EveryPage = 0, BlankPages = 1, Barcodes = 2, EndOfBatch = 3, EveryMaxPages = 4 };

QString FieldType(const QuillmarkState& qm, qint16 field) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][Field::FieldType] : QString();
}

// The first value of an Autonumber field on file i; "next" advances the
// field's template.
QString AutonumberValue(QuillmarkState& qm, qint16 field, qint32 i, const QString& mark) {
  const auto current = [&] { return GetFixedFieldString(qm, qm.FieldDefs[size_t(field)][Field::FieldTemplate]); };
  switch (qm.job.AutonumberIncrement) {
    case EveryPage:
      if (i == 0 || (qm.job.SkipBlankAutonumber && mark != QStringLiteral("0"))) return current();
      return NextAutonumber(qm, field);
    case BlankPages: return i > 0 && mark == QStringLiteral("1") ? NextAutonumber(qm, field) : current();
    case EveryMaxPages: return i == 0 ? current() : QString();
    default:  // the auto-indexer numbers by barcodes and at the end of the batch
      return {};
  }
}

void FillRow(QuillmarkState& qm, qint32 i) {
  QStringList row;
  for (qint16 v = 0; v <= qm.MaxFieldIndex; ++v) {
    try {
      if (FieldType(qm, v) == QStringLiteral("Fixed")) qm.panel.box(v).text = GetFixedFieldValue(qm, v, false);
    } catch (const std::exception&) {
      // the box keeps its text
    }
    row << qm.panel.box(v).text;
  }
  const QString mark = (*qm.batch.BatchFiles)[size_t(i)][BatchFile::Mark];
  for (qint16 v = 0; v <= qm.MaxFieldIndex; ++v) {
    if (FieldType(qm, v) != QStringLiteral("Autonumber")) continue;
    try {
      row[v] = AutonumberValue(qm, v, i, mark);
    } catch (const std::exception&) {
      // the value stays as the box gave it
    }
  }
  (*qm.batch.IndexValues)[size_t(i)] = row;
}

}  // namespace

void LoadFolder(QuillmarkState& qm, const QString& folder) {
  BatchState& batch = qm.batch;
  if (!QFileInfo(folder).isDir()) {
    batch.BatchFolder.clear();
    batch.CurrentFile = {};
    batch.CurrentFileIndex = -1;
    return;
  }
  batch.BatchFolder = folder;
  batch.BatchFiles.emplace();
  // The batch's files are listed, shown and taken by their names there.
  batch.LastFileIndex = SortFolder(qm, *batch.BatchFiles, common::HeldFile(folder), 0, true);
  if (batch.LastFileIndex < 0) {
    batch.CurrentFile = {};
    batch.CurrentFileIndex = -1;
    return;
  }
  batch.CurrentFile = qm.Held(common::JoinPath(folder, batch.BatchFiles->front()[BatchFile::Name]));
  batch.CurrentFileIndex = 0;
  if (!batch.IndexValues) batch.IndexValues.emplace();
  batch.IndexValues->resize(size_t(batch.LastFileIndex) + 1);
  qm.panel.Resize(qm.MaxFieldIndex);
  for (qint32 i = 0; i <= batch.LastFileIndex; ++i) FillRow(qm, i);
}

}  // namespace quillmark

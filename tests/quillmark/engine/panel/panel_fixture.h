#pragma once
// A state whose field table the panel tests shape field by field.

#include <QString>

#include "common/prompter.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/test_support.h"

namespace panel_testing {

class PanelState {
 public:
  PanelState() {
    qm.services.Use(prompter);
    qm.ProgramFolder = program.path();
    testing_support::MarkBuildProgramFolder(qm.ProgramFolder);
  }
  // Fields 0..last, each of `type` and named "Field <n>".
  void SetFields(int last, const QString& type = QStringLiteral("Text")) {
    qm.MaxFieldIndex = static_cast<qint16>(last);
    qm.FieldDefs.assign(size_t(last + 1), quillmark::DefaultFieldRow());
    for (int field = 0; field <= last; ++field) {
      Row(field)[quillmark::Field::FieldType] = type;
      Row(field)[quillmark::Field::FieldName] = QStringLiteral("Field %1").arg(field + 1);
    }
  }
  quillmark::FieldRow& Row(int field) { return qm.FieldDefs.at(size_t(field)); }

  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
  testing_support::TempFolder program;
};

}  // namespace panel_testing

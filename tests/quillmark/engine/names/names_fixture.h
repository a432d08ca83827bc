#pragma once
// The job the name tests share: five fields, a batch started on 7 March 2005
// at 14:05:09 by jdoe, and a prompter that records every box.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <initializer_list>

#include "common/prompter.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace names_testing {

using namespace quillmark;

struct NamesTest : ::testing::Test {
  NamesTest() {
    qm.services.Use(prompter);
    qm.FieldDefs.assign(5, DefaultFieldRow());
    qm.batch.BatchStartTime = QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9));
    qm.batch.LoginUserId = "jdoe";
  }
  void SetField(int k, const QString& type, const QString& name = {}, const QString& fieldTemplate = {}) {
    qm.FieldDefs[size_t(k)][Field::FieldType] = type;
    qm.FieldDefs[size_t(k)][Field::FieldName] = name;
    qm.FieldDefs[size_t(k)][Field::FieldTemplate] = fieldTemplate;
  }
  void SetValues(std::initializer_list<QStringList> rows) {
    qm.batch.IndexValues = IndexValueList{};
    for (const QStringList& row : rows) qm.batch.IndexValues->push_back(row);
    qm.batch.LastFileIndex = qint32(rows.size()) - 1;
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

}  // namespace names_testing

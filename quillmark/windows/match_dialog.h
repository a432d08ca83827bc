#pragma once
// "Index Autofill Settings": the data source, table and key columns of the
// auto-fill look-up and the index fields matched against them. It writes the
// six auto-fill settings at Apply and OK, nothing else.

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

class QComboBox;

namespace Ui {
class frmMatch;
}

namespace quillmark {

// What the dialog reads of the job options dialog that opens it: its
// top-left corner in twips and the text of its data source box.
struct MatchOpener {
  int left = 0;
  int top = 0;
  QString dbSource;
};

class frmMatch : public QDialog {
 public:
  frmMatch(QuillmarkState& qm, const MatchOpener& opener, QWidget* parent = nullptr);
  ~frmMatch() override;

  QComboBox* cboMatchSource() const;
  QComboBox* cboMatchTable() const;
  QComboBox* cboMatchDBKey() const;
  QComboBox* cboMatchKey() const;
  QComboBox* cboMatchDBKey2() const;
  QComboBox* cboMatchKey2() const;

  void LoadMatchTables();
  void LoadMatchFields();
  void cmdSetMatchODBC_Click();
  void cmdApply_Click();
  void cmdOK_Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Form_Load(const MatchOpener& opener);
  // A key field setting as the list's selection: "None" for -1, no
  // selection for a field the job no longer has (Apply then keeps it).
  void SelectKeyField(QComboBox* box, qint16 field);
  qint16 SelectedKeyField(const QComboBox* box, qint16 stored) const;

  QuillmarkState& qm_;
  std::unique_ptr<Ui::frmMatch> ui_;
};

}  // namespace quillmark

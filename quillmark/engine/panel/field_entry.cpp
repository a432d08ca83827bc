#include "quillmark/engine/panel/field_entry.h"

namespace quillmark {

void cboIndex_Change(QuillmarkState& qm, int field) {
  (void)qm;
  (void)field;
}

void cboIndex_Click(QuillmarkState& qm, int field) {
  (void)qm;
  (void)field;
}

void cboIndex_GotFocus(QuillmarkState& qm, int field) {
  (void)qm;
  (void)field;
}

void cboIndex_LostFocus(QuillmarkState& qm, int field) {
  (void)qm;
  (void)field;
}

void cboIndex_Validate(QuillmarkState& qm, int field, bool& cancel) {
  (void)qm;
  (void)field;
  (void)cancel;
}

void ValidateAllFieldBoxes(QuillmarkState& qm) {
  for (int field = 0; field < static_cast<int>(qm.panel.boxes.size()); ++field) {
    bool cancel = false;
    cboIndex_Validate(qm, field, cancel);
  }
}

void InstallFieldEntryChecks(QuillmarkState& qm) {
  qm.seams.FieldBoxChanged = cboIndex_Change;
}

}  // namespace quillmark

#pragma once
// The main window's data control Data1: the record set of the database modes
// ("Retrieve" and "Update"), the columns the field boxes and txtImageFile are
// bound to, its look (caption, shown, enabled) and its three events.
//
// One instance per run, owned by the state: QuillmarkState::Data1() gives it
// to the engine (RefreshDB, the record save, the seams) and to the window
// (the record bar, the document commands), so both move the same rows and
// every move raises MoveComplete.
//
// Binding: when a row becomes current the bound boxes show its values (a Null
// shows as an empty text) and their data-changed flags are cleared; when the
// row is stored or left, the text of every bound box that differs from its
// column's value is written into the column first (CommitBoxes).

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/state/index_panel_model.h"

namespace quillmark {

// Why a row became current, as the move event reports it (the data
// control's reason codes): Update follows the storing of a row.
enum class MoveReason : int {
  AddNew = 1,
  Delete = 2,
  Update = 3,
  Requery = 7,
  Move = 10,
  MoveFirst = 12,
  MoveNext = 13,
  MovePrevious = 14,
  MoveLast = 15,
};

// The outcome a field change event reports.
enum class FieldChangeStatus : int { Ok = 1, ErrorsOccurred = 2 };

struct DataControlOptions {
  qint32 maxRecords = 0;  // 0: every row
  bool readOnly = true;   // "Retrieve"; "Update" opens the rows writable
};

// The buttons of the record bar.
enum class RecordButton { First, Previous, Next, Last };

class DataControl {
 public:
  explicit DataControl(IndexPanelModel& boxes);
  ~DataControl();
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  // The panel whose boxes are bound (the state rebinds it when it is copied).
  void UsePanel(IndexPanelModel& boxes) { boxes_ = &boxes; }

  // --- Look ------------------------------------------------------------------
  QString Caption;
  bool Visible = false;
  bool Enabled = false;
  // Set while a record save waits for its document's lock: the record it
  // saves stays the current one, so the bar and every move do nothing.
  int SaveWaiting = 0;

  // --- Where the rows come from -------------------------------------------
  // ODBC connection string, and the user and password it is opened as.
  QString ConnectionString;
  QString UserName;
  QString Password;
  // The statement of the rows and the values bound to its "?" markers.
  QString RecordSource;
  QVariantList RecordSourceParameters;
  DataControlOptions Options;

  // Sets the four above and opens the rows (Refresh).
  void Open(const QString& connectionString, const QString& recordSource, const QVariantList& parameters,
            const DataControlOptions& options);
  // Opens the connection (again when its text or user changed) and the
  // record source; the first row becomes current and MoveComplete(Move) is
  // raised. Failures throw platform::data::DbError and leave it closed.
  void Refresh();
  bool IsOpen() const;
  // The open rows; throws DbError NoCurrentRecord when nothing is open.
  platform::data::RecordSet& Records();
  // The open rows, or null.
  platform::data::RecordSet* OpenRecords();
  // The open connection (the record set's); throws when none is open.
  platform::data::Connection& connection();
  // Closes the record set and the connection. The bindings stay.
  void Close();
  // Runs before any row of the record sets opened from now on is written or
  // deleted; what it throws stops the write (a station that lost the lock
  // on its user ID's records writes none of them). Empty: no check.
  void CheckWritesWith(std::function<void()> check);

  // --- Bound columns ---------------------------------------------------------
  // An empty column unbinds. Binding does not change a box's text.
  void BindField(int field, const QString& column);
  QString FieldColumn(int field) const;
  void BindImageFile(const QString& column);
  QString ImageFileColumn() const { return imageColumn_; }
  void UnbindAll();
  // txtImageFile's text; the window shows and edits it.
  FieldBox& ImageFileBox() { return imageBox_; }
  const FieldBox& ImageFileBox() const { return imageBox_; }

  // The value of a column of the current row; a null QVariant when nothing
  // is current or the column is Null. A missing column throws DbError.
  QVariant CurrentValue(const QString& column) const;
  // Whether a row is current (open, not at BOF or EOF).
  bool HasCurrentRow() const;

  // Writes the text of each bound box that differs from its column into the
  // current row (not yet stored). A value the column cannot take raises
  // FieldChangeComplete(ErrorsOccurred) and throws the DbError.
  void CommitBoxes();
  // Shows the current row in the bound boxes and clears their data-changed
  // flags (empty texts when no row is current).
  void ShowCurrentRow();

  // --- Moves (each commits the boxes, moves, shows the row, then raises
  // MoveComplete with its reason). A move past the last row stays at EOF.
  void MoveFirst();
  void MovePrevious();
  void MoveNext();
  void MoveLast();
  // Row `number` (1-based); out of range does nothing.
  void MoveTo(qint32 number);
  // Commits the boxes and stores the current row; raises MoveComplete(Update).
  void Update();
  // For a move made on Records() directly (after CommitBoxes): shows the row
  // and raises MoveComplete(reason).
  void RowMoved(MoveReason reason) { AfterMove(reason); }

  // The record bar's buttons: opens the rows first when they are not open
  // (nothing happens before a record source was set),
  // and turns a failure into the Error event (its data-control number)
  // instead of throwing, as the control does for the operator's clicks.
  // The previous and next buttons stop at the first and last row.
  void Click(RecordButton button);

  // --- Events (installed by the database modes; empty ones are skipped) ---
  std::function<void(int errorNumber)> Error;
  std::function<void(FieldChangeStatus status)> FieldChangeComplete;
  std::function<void(MoveReason reason)> MoveComplete;
  // Told after anything the window shows changed (look, rows, boxes).
  std::function<void()> Changed;
  // The driver's text of the failure the last Error event reported.
  QString LastErrorText;

  // --- What the move handler asks of the window ---------------------------
  // mScanThisFile: enabled for a record without an image.
  bool ScanThisFileEnabled = false;
  // Gives a field box the focus; empty where there is no window.
  std::function<void(int field)> FocusField;

 private:
  void AfterMove(MoveReason reason);
  void Storing(const std::function<void()>& step);
  // Commits the boxes, makes the move and raises MoveComplete(reason).
  void Step(void (platform::data::RecordSet::*move)(), MoveReason reason);
  void Notify();
  FieldBox* BoundBox(int field);

  IndexPanelModel* boxes_;
  std::unique_ptr<platform::data::Connection> connection_;
  std::unique_ptr<platform::data::RecordSet> records_;
  QString openedWith_;  // connection string and user the connection was opened with
  std::vector<QString> fieldColumns_;
  QString imageColumn_;
  FieldBox imageBox_;
  std::function<void()> writeCheck_;
};

}  // namespace quillmark

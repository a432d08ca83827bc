/*
 * Keeps an open record set and the panel boxes bound to its columns in step. A move writes the
 * changed box texts into the current row, moves the record set, shows the new row in the boxes and
 * then raises Changed and MoveComplete. Failures reach the caller as DbError, except through
 * Click, which turns them into the Error event. The rows are read through the connection held
 * beside them, so Refresh and Close let go of the rows before the connection.
 */
#include "quillmark/engine/database/data_control.h"

namespace quillmark {

using platform::data::DbError;
using platform::data::Failure;

namespace {

QString ShownText(const QVariant& value) {
  return value.isNull() ? QString() : value.toString();
}

DbError NothingOpen() {
  return DbError(Failure::NoCurrentRecord, QStringLiteral("The data control has no open record set."));
}

}  // namespace

DataControl::DataControl(IndexPanelModel& boxes) : boxes_(&boxes) {}

DataControl::~DataControl() = default;

void DataControl::Open(const QString& connectionString, const QString& recordSource, const QVariantList& parameters,
                       const DataControlOptions& options) {
  ConnectionString = connectionString;
  RecordSource = recordSource;
  RecordSourceParameters = parameters;
  Options = options;
  Refresh();
}

void DataControl::Refresh() {
  if (SaveWaiting > 0) return;
  if (records_) records_->Close();
  records_.reset();
  // The password is not part of the key. A refused login leaves connection_ empty, so the next
  // call opens again with the password set by then.
  const QString key = ConnectionString + QChar(0) + UserName;
  if (!connection_ || !connection_->IsOpen() || key != openedWith_) {
    connection_.reset();
    auto connection = std::make_unique<platform::data::Connection>();
    connection->Open(ConnectionString, UserName, Password);
    connection_ = std::move(connection);
    openedWith_ = key;
  }
  // Opened in a local first: when Open throws, records_ stays empty and IsOpen is false, while the
  // connection is kept for the next try.
  auto records = std::make_unique<platform::data::RecordSet>();
  records->Open(*connection_, RecordSource, RecordSourceParameters,
                platform::data::RecordSetOptions{Options.maxRecords, Options.readOnly});
  records->SetWriteCheck(writeCheck_);
  records_ = std::move(records);
  AfterMove(MoveReason::Move);
}

bool DataControl::IsOpen() const {
  return records_ && records_->IsOpen();
}

platform::data::RecordSet& DataControl::Records() {
  if (!IsOpen()) throw NothingOpen();
  return *records_;
}

platform::data::RecordSet* DataControl::OpenRecords() {
  return IsOpen() ? records_.get() : nullptr;
}

platform::data::Connection& DataControl::connection() {
  if (!connection_ || !connection_->IsOpen()) throw NothingOpen();
  return *connection_;
}

// Raises Changed but not MoveComplete, and the bound boxes keep the text they showed.
void DataControl::Close() {
  if (records_) records_->Close();
  records_.reset();
  if (connection_) connection_->Close();
  connection_.reset();
  openedWith_.clear();
  Notify();
}

// The check goes to a record set that is already open as well; Refresh hands it to each later one.
void DataControl::CheckWritesWith(std::function<void()> check) {
  writeCheck_ = std::move(check);
  if (records_) records_->SetWriteCheck(writeCheck_);
}

// Grows the list as needed; the columns skipped over are empty, that is, unbound.
void DataControl::BindField(int field, const QString& column) {
  if (field < 0) return;
  if (size_t(field) >= fieldColumns_.size()) fieldColumns_.resize(size_t(field) + 1);
  fieldColumns_[size_t(field)] = column;
}

QString DataControl::FieldColumn(int field) const {
  if (field < 0 || size_t(field) >= fieldColumns_.size()) return {};
  return fieldColumns_[size_t(field)];
}

void DataControl::BindImageFile(const QString& column) {
  imageColumn_ = column;
}

void DataControl::UnbindAll() {
  fieldColumns_.clear();
  imageColumn_.clear();
}

// Null for an unbound field and for a column bound beyond the panel's boxes. A negative field has
// an empty column, so it is out before the cast to size_t.
FieldBox* DataControl::BoundBox(int field) {
  if (FieldColumn(field).isEmpty() || size_t(field) >= boxes_->boxes.size()) return nullptr;
  return &boxes_->box(field);
}

bool DataControl::HasCurrentRow() const {
  return IsOpen() && !records_->Bof() && !records_->Eof();
}

QVariant DataControl::CurrentValue(const QString& column) const {
  if (!HasCurrentRow()) return {};
  return records_->Value(column);
}

void DataControl::CommitBoxes() {
  if (!HasCurrentRow() || Options.readOnly) return;
  auto write = [this](const QString& column, const QString& text) {
    // Null and an empty text compare equal here, so an untouched empty box over a Null column
    // writes nothing. Emptying a box that showed "12" writes Null, not an empty text.
    if (column.isEmpty() || ShownText(records_->Value(column)) == text) return;
    try {
      records_->SetValue(column, text.isEmpty() ? QVariant() : QVariant(text));
    } catch (const DbError&) {
      if (FieldChangeComplete) FieldChangeComplete(FieldChangeStatus::ErrorsOccurred);
      throw;
    }
  };
  for (int field = 0; size_t(field) < fieldColumns_.size(); ++field)
    if (FieldBox* box = BoundBox(field)) write(fieldColumns_[size_t(field)], box->text);
  write(imageColumn_, imageBox_.text);
}

void DataControl::ShowCurrentRow() {
  const bool current = HasCurrentRow();
  auto show = [&](const QString& column, FieldBox& box) {
    box.text = current ? ShownText(records_->Value(column)) : QString();
    box.caret = box.selectionStart = box.selectionLength = 0;
    box.dataChanged = false;
  };
  for (int field = 0; size_t(field) < fieldColumns_.size(); ++field)
    if (FieldBox* box = BoundBox(field)) show(fieldColumns_[size_t(field)], *box);
  if (!imageColumn_.isEmpty()) show(imageColumn_, imageBox_);
}

// A value the database refuses for its column (a data exception) is a field
// that could not be written; the caller still gets the failure.
void DataControl::Storing(const std::function<void()>& step) {
  try {
    step();
  } catch (const DbError& error) {
    if (error.sqlState().startsWith(QStringLiteral("22")) && FieldChangeComplete)
      FieldChangeComplete(FieldChangeStatus::ErrorsOccurred);
    throw;
  }
}

// MoveComplete comes last because its handler may change the row and the boxes again; showing the
// row after it would undo the handler's box changes.
void DataControl::AfterMove(MoveReason reason) {
  ShowCurrentRow();
  Notify();
  if (MoveComplete) MoveComplete(reason);
}

void DataControl::Notify() {
  if (Changed) Changed();
}

// CommitBoxes stays outside Storing because it raises FieldChangeComplete itself; inside, one
// refused value could be reported twice. When it throws, no move is made and the box still holds
// the text.
void DataControl::Step(void (platform::data::RecordSet::*move)(), MoveReason reason) {
  CommitBoxes();
  Storing([&] { (Records().*move)(); });
  AfterMove(reason);
}

void DataControl::MoveFirst() {
  if (SaveWaiting > 0) return;
  Step(&platform::data::RecordSet::MoveFirst, MoveReason::MoveFirst);
}

void DataControl::MovePrevious() {
  if (SaveWaiting > 0) return;
  Step(&platform::data::RecordSet::MovePrevious, MoveReason::MovePrevious);
}

void DataControl::MoveNext() {
  if (SaveWaiting > 0) return;
  Step(&platform::data::RecordSet::MoveNext, MoveReason::MoveNext);
}

void DataControl::MoveLast() {
  if (SaveWaiting > 0) return;
  Step(&platform::data::RecordSet::MoveLast, MoveReason::MoveLast);
}

void DataControl::MoveTo(qint32 number) {
  if (SaveWaiting > 0) return;
  platform::data::RecordSet& records = Records();
  if (number < 1 || number > records.RecordCount()) return;
  CommitBoxes();
  Storing([&] {
    records.MoveFirst();
    // Row 1 needs no step; for number 3 the loop runs with i = 1 and 2, two rows on from the
    // first.
    for (qint32 i = 1; i < number; ++i) records.MoveNext();
  });
  AfterMove(MoveReason::Move);
}

// Unlike the moves, this also runs while SaveWaiting is set.
void DataControl::Update() {
  CommitBoxes();
  Storing([this] { Records().Update(); });
  AfterMove(MoveReason::Update);
}

void DataControl::Click(RecordButton button) {
  if (SaveWaiting > 0) return;
  if (!IsOpen() && RecordSource.isEmpty()) return;  // no job has given it rows yet
  try {
    // Refresh raises MoveComplete for the first row, then the button's own move follows: Next on a
    // closed control ends on row 2 when there is one.
    if (!IsOpen()) Refresh();
    platform::data::RecordSet& records = Records();
    if (records.RecordCount() == 0) return;
    switch (button) {
      case RecordButton::First: MoveFirst(); break;
      case RecordButton::Previous:
        if (records.AbsolutePosition() > 1) MovePrevious();
        break;
      case RecordButton::Next:
        if (records.AbsolutePosition() < records.RecordCount()) MoveNext();
        break;
      case RecordButton::Last: MoveLast(); break;
    }
  } catch (const DbError& error) {
    // Set before the event is raised, since its handler may show this text.
    LastErrorText = error.description();
    if (Error) Error(error.dataControlNumber());
  }
}

}  // namespace quillmark

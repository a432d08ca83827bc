/*
 * Turns a list of scan devices into rows to pick from, and a scanner's option descriptors into
 * form controls whose edits go back to the scanner. The settings form is built once from
 * Scanner::Options(), and a starting value is recorded for each control as it is added. OK
 * compares the controls with those starting values and passes the differences to
 * Scanner::SetOption(); Cancel sets nothing.
 */
#include "platform/scan/widgets/scanner_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "common/qm_error.h"
#include "platform/scan/scanner.h"

namespace platform::scan {
namespace {

// The connection names QDialog::accept, but the call is virtual, so OK in the settings dialog runs
// ScannerSettingsDialog::accept() and with it Apply().
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

QString Suffix(const ScanOption& option) {
  return option.unit.isEmpty() ? QString() : " " + option.unit;
}

// The list constraint is tested before the number and text types, so an Int, Fixed or String
// option with fixed choices becomes a combo box. A type without a branch gives null, and the
// caller leaves that option out.
QWidget* MakeControl(const ScanOption& option, QWidget* parent) {
  QWidget* control = nullptr;
  if (option.type == ScanOption::Type::Bool) {
    auto* box = new QCheckBox(parent);
    box->setChecked(option.value.toBool());
    control = box;
  } else if (option.constraint == ScanOption::Constraint::List) {
    auto* combo = new QComboBox(parent);
    // The unit is in the visible text alone, as in "300 dpi"; the item data keeps the bare choice,
    // which is what ControlValue() returns.
    for (const QVariant& choice : option.choices) combo->addItem(choice.toString() + Suffix(option), choice);
    // indexOf() gives -1 for a value that is not among the choices; the first choice is then
    // shown.
    combo->setCurrentIndex(std::max(0, static_cast<int>(option.choices.indexOf(option.value))));
    control = combo;
  } else if (option.type == ScanOption::Type::Int) {
    auto* spin = new QSpinBox(parent);
    const bool ranged = option.constraint == ScanOption::Constraint::Range;
    // A spin box starts out with the range 0 to 99 and clamps its value, so the range must be set
    // before the value, and an option without one needs the whole span of int.
    spin->setRange(ranged ? static_cast<int>(option.minimum) : std::numeric_limits<int>::min(),
                   ranged ? static_cast<int>(option.maximum) : std::numeric_limits<int>::max());
    if (ranged && option.step >= 1) spin->setSingleStep(static_cast<int>(option.step));
    spin->setSuffix(Suffix(option));
    spin->setValue(option.value.toInt());
    control = spin;
  } else if (option.type == ScanOption::Type::Fixed) {
    auto* spin = new QDoubleSpinBox(parent);
    const bool ranged = option.constraint == ScanOption::Constraint::Range;
    spin->setDecimals(2);
    // SANE's fixed-point numbers have a signed 16-bit whole part, hence the limits for an option
    // without a range. With two decimals, 1.2345 is held as 1.23.
    spin->setRange(ranged ? option.minimum : -32768.0, ranged ? option.maximum : 32767.0);
    if (ranged && option.step > 0) spin->setSingleStep(option.step);
    spin->setSuffix(Suffix(option));
    spin->setValue(option.value.toDouble());
    control = spin;
  } else if (option.type == ScanOption::Type::String) {
    control = new QLineEdit(option.value.toString(), parent);
  }
  if (control) {
    control->setObjectName(option.name);
    control->setToolTip(option.description);
  }
  return control;
}

}  // namespace

ScannerChooserDialog::ScannerChooserDialog(const QList<ScanDevice>& devices, const QString& current, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
  setWindowTitle(tr("Select Scanner"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(devices.isEmpty() ? tr("No scanner found.") : tr("Scanners:"), this));
  for (const ScanDevice& device : devices) {
    // Constructing the item with list_ adds it at once, so count() is 1 just for the first device,
    // which is preselected when `current` is empty.
    auto* item = new QListWidgetItem(QString("%1 %2 (%3)").arg(device.vendor, device.model, device.name), list_);
    item->setData(Qt::UserRole, device.name);
    if (device.name == current || (current.isEmpty() && list_->count() == 1)) list_->setCurrentItem(item);
  }
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(list_);
  layout->addWidget(OkCancel(this));
}

QString ScannerChooserDialog::SelectedDevice() const {
  const QListWidgetItem* item = list_->currentItem();
  return item ? item->data(Qt::UserRole).toString() : QString();
}

std::optional<QString> ChooseScanner(const QString& current, QWidget* parent) {
  ScannerChooserDialog dialog(ListScanDevices(), current, parent);
  // OK without a selected row counts as cancelling, since an empty name given to
  // Scanner::SelectDevice() would mean the first device listed.
  if (dialog.exec() != QDialog::Accepted || dialog.SelectedDevice().isEmpty()) return std::nullopt;
  return dialog.SelectedDevice();
}

ScannerSettingsDialog::ScannerSettingsDialog(Scanner& scanner, QWidget* parent) : QDialog(parent), scanner_(scanner) {
  setWindowTitle(tr("Scanner Settings") + (scanner.DeviceName().isEmpty() ? QString() : " - " + scanner.DeviceName()));
  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  // Stays null until a group begins, so options listed before the first group get a box of their
  // own.
  QFormLayout* form = nullptr;
  const auto newGroup = [&](const QString& title) {
    auto* group = new QGroupBox(title, content);
    form = new QFormLayout(group);
    contentLayout->addWidget(group);
  };
  for (const ScanOption& option : scanner.Options()) {
    if (option.type == ScanOption::Type::Group) {
      newGroup(option.title);
      continue;
    }
    // Only what an operator can set now, one value at a time.
    if (!option.active || !option.settable || !option.IsScalar() || option.name.isEmpty()) continue;
    if (!form) newGroup(tr("Options"));
    QWidget* control = MakeControl(option, content);
    if (!control) continue;
    form->addRow(option.title + ":", control);
    controls_.insert(option.name, control);
    order_ << option.name;
    // Read back from the control, not taken from option.value: the control may have rounded or
    // clamped it, and an untouched control must not look changed. ControlValue() looks in
    // controls_, so the insertion there has to come first.
    initial_.insert(option.name, ControlValue(option.name));
  }
  contentLayout->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(OkCancel(this));
}

QVariant ScannerSettingsDialog::ControlValue(const QString& name) const {
  QWidget* control = controls_.value(name);
  if (auto* box = qobject_cast<QCheckBox*>(control)) return box->isChecked();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentData();
  if (auto* spin = qobject_cast<QSpinBox*>(control)) return spin->value();
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) return spin->value();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  return {};
}

bool ScannerSettingsDialog::Apply() {
  bool ok = true;
  // order_ is needed because a QHash keeps no order, and setting one option may affect a later
  // one.
  for (const QString& name : order_) {
    const QVariant value = ControlValue(name);
    if (value == initial_.value(name)) continue;
    // One refused value (the device may tie options together) leaves the others to be set.
    try {
      scanner_.SetOption(name, value);
    } catch (const common::QmError&) {
      ok = false;
    }
  }
  return ok;
}

void ScannerSettingsDialog::accept() {
  // Runs before the dialog closes, so the values are with the scanner by the time exec() returns
  // and a scan starts.
  Apply();
  QDialog::accept();
}

bool ShowScannerSettings(Scanner& scanner, QWidget* parent) {
  ScannerSettingsDialog dialog(scanner, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace platform::scan

#pragma once
// The two dialogs a scanner brings along: choosing the device, and its
// settings built from the device's own option descriptors. Windows hand
// the settings dialog to Scanner::SetSettingsDialog (see ShowScannerSettings).

#include <QDialog>
#include <QHash>
#include <optional>

#include "platform/scan/sane_runtime.h"

class QListWidget;

namespace platform::scan {

class Scanner;

class ScannerChooserDialog : public QDialog {
  Q_OBJECT
 public:
  ScannerChooserDialog(const QList<ScanDevice>& devices, const QString& current, QWidget* parent = nullptr);
  // The device name of the selected row; empty when there is none.
  QString SelectedDevice() const;

 private:
  QListWidget* list_;
};

// Lists the devices SANE finds; the chosen device name, or nothing when the
// dialog was cancelled.
std::optional<QString> ChooseScanner(const QString& current, QWidget* parent = nullptr);

class ScannerSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  ScannerSettingsDialog(Scanner& scanner, QWidget* parent = nullptr);
  // Sets the options whose controls were changed, in the device's order;
  // false when the scanner refused one (the rest are still tried).
  bool Apply();
  // The control made for an option (its object name is the option name).
  QWidget* ControlFor(const QString& optionName) const { return controls_.value(optionName); }

  void accept() override;

 private:
  QVariant ControlValue(const QString& name) const;

  Scanner& scanner_;
  QHash<QString, QWidget*> controls_;
  QHash<QString, QVariant> initial_;
  QStringList order_;
};

// For Scanner::SetSettingsDialog: runs the settings dialog modally.
bool ShowScannerSettings(Scanner& scanner, QWidget* parent = nullptr);

}  // namespace platform::scan

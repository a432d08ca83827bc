#pragma once
// One field of a cover sheet, a label or a bar code: its kind, name and
// value, where the value comes from, and the texts each view shows of it.

#include <QString>
#include <QStringList>

#include "common/prompter.h"

namespace frontleaf {

// The values of `fieldInfo::FieldType`. Labels take 0 to 5, bar codes 10 to 15.
enum FieldKind : int {
  kLabelHandwritten = 0,
  kLabelTyped = 1,
  kLabelFromTextFile = 2,
  kLabelPickedFromTextFile = 3,
  kLabelPickedFromDataSource = 4,
  kLabelFromDataSource = 5,
  kBarCodeTyped = 10,
  kBarCodeStatic = 11,
  kBarCodePickedFromTextFile = 12,
  kBarCodeFromTextFile = 13,
  kBarCodePickedFromDataSource = 14,
  kBarCodeFromDataSource = 15,
};

// First bar code kind: lower kinds are labels.
constexpr int kFirstBarCodeKind = 10;
// Longest value a field prints; a bar code of more no longer fits the page.
constexpr int kMaxValueLength = 80;
// Column in which a label's value ends.
constexpr int kLabelColumns = 35;

// The drop-down list of the items a user picks from, as the window shows it.
struct PickList {
  QStringList items;
  int selectedRow = -1;  // -1: none
};

class fieldInfo {
 public:
  // Reading failures are reported on `prompter`, which must outlive the node.
  explicit fieldInfo(common::Prompter& prompter) : prompter_(&prompter) {}

  int FieldType = 0;
  QString Name;
  QString value;
  int Index = 0;
  int Cursor = 0;
  QString ExtraInfo;
  bool Cycle = false;
  bool DisplayName = false;
  // Items of a populated field as last counted; 1 until counted.
  int maxCycle = 1;

  // Counts the items of a populated field (-1 for other kinds) into maxCycle.
  int GetMaximumCycle();
  QString GetPreview() const;
  QString GetName() const;
  // Refills the list with the items the user may pick, keeping the row
  // selected before as Cursor.
  void GetOptions(PickList& aComboBox);
  // False when a typed value fails the template: the template then becomes
  // the value.
  bool SetValue(const QString& theValue);
  // The printed text: a label's line or a bar code's glyph text. Cuts the
  // value to 80 characters for good.
  QString GetValue();
  QString GetBCLbl() const;
  // Takes the value of page `Index`.
  void UpdateValue(int Index);
  // Occurrences of `find` in `aString`, letters compared without regard to case.
  static int CountChar(const QString& find, const QString& aString);

  bool ReadsTextFile() const;
  bool ReadsDataSource() const;
  bool IsPopulated() const;

 private:
  static bool TemplateMatch(const QString& t, const QString& m);
  void ReportReadFailure(const std::exception& error, const QString& fileText, const QString& dbText);

  common::Prompter* prompter_;
};

}  // namespace frontleaf

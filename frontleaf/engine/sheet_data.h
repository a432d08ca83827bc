#pragma once
// The open cover sheet: an ordered list of labels ("fill-ins") and one of bar
// codes, the page shown and the number of pages the sheet prints.
//
// Each list keeps its nodes in order with `Index` equal to the position; -1
// names the place before the first node when inserting. The sheet owns its
// nodes: GetNodeFI and GetNodeBC hand out the node itself.

#include <QStringList>
#include <memory>
#include <vector>

#include "common/prompter.h"
#include "frontleaf/engine/field_info.h"

namespace frontleaf {

class csData {
 public:
  using NodeList = std::vector<std::unique_ptr<fieldInfo>>;

  // Failures are reported on `prompter`, which must outlive the sheet.
  explicit csData(common::Prompter& prompter) : prompter_(&prompter) {}
  csData(csData&&) = default;
  csData& operator=(csData&&) = default;

  // Current page, from 1.
  int pageCursor = 1;
  // Pages as last counted by GetMaximumCycle; -1 when no field limits them.
  int csMaxCycle = -1;

  // Inserts after the node whose Index is `Index` (-1: at the front).
  void InsertFieldInfo(int Index, int iType, const QString& sName, const QString& sValue, const QString& sEInfo,
                       int curcursor, bool bCycle);
  void InsertBarCodeInfo(int Index, int iType, const QString& sName, const QString& sValue, const QString& sEInfo,
                         int curcursor, bool bCycle, bool bDispName);
  // Removing from an empty list does nothing; an Index naming no node of a
  // list that has some throws common::QmError.
  void RemoveFieldInfo(int Index);
  void RemoveBarCodeInfo(int Index);
  // Clears the list and adds every node's Name in order.
  void FillInsToList(QStringList& aListBox) const;
  void BarCodesToList(QStringList& aListBox) const;
  int CountFillIns() const { return static_cast<int>(fillIns_.size()); }
  int CountBarCodes() const { return static_cast<int>(barCodes_.size()); }
  // The node's SetValue; an Index naming no node throws common::QmError.
  bool SetBCValue(int Index, const QString& theValue);
  bool SetLblValue(int Index, const QString& theValue);
  // Optionally moves to the next page; false, evaluating nothing, when that
  // lies past the last page. Otherwise every node takes the current page.
  bool UpdateValues(bool updateCursor);
  void SetFirstPage();
  void SetLastPage();
  void IncrementPage();
  void DecrementPage();
  fieldInfo& GetNodeFI(int Index);
  fieldInfo& GetNodeBC(int Index);
  // Cursor 1 on every node of both lists.
  void ResetProgress();
  // Counts the pages into csMaxCycle: the most items of a populated field
  // that does not cycle, -1 without such a field.
  int GetMaximumCycle();

  // The lists in order, for walks.
  const NodeList& FillIns() const { return fillIns_; }
  const NodeList& BarCodes() const { return barCodes_; }

 private:
  void Insert(NodeList& list, int Index, std::unique_ptr<fieldInfo> node);
  static void Remove(NodeList& list, int Index);
  static fieldInfo& Find(NodeList& list, int Index);
  static void Renumber(NodeList& list);
  static void ToList(const NodeList& list, QStringList& aListBox);
  std::unique_ptr<fieldInfo> NewNode(int iType, const QString& sName, const QString& sValue, const QString& sEInfo,
                                     int curcursor, bool bCycle) const;
  void EvaluateAll();

  common::Prompter* prompter_;
  NodeList fillIns_;
  NodeList barCodes_;
};

}  // namespace frontleaf

/*
 * Edits the label and bar code lists of a sheet and moves the page its nodes show. The public
 * methods for the two kinds pass their own list to the same private helpers, and a changed list is
 * renumbered, so a node's Index stays equal to its position. Page moves change pageCursor first
 * and then have EvaluateAll hand the new page to the nodes. The limit they compare with is
 * csMaxCycle, which these methods set only in GetMaximumCycle, so that count has to be taken again
 * after the nodes change.
 */
#include "frontleaf/engine/sheet_data.h"

#include "common/qm_error.h"
#include "frontleaf/engine/error_box.h"

namespace frontleaf {
namespace {

common::QmError NoSuchNode() {
  return common::QmError(common::kObjectNotSet, common::DescriptionOf(common::kObjectNotSet));
}

bool Names(const csData::NodeList& list, int Index) {
  return Index >= 0 && Index < int(list.size());
}

}  // namespace

std::unique_ptr<fieldInfo> csData::NewNode(int iType, const QString& sName, const QString& sValue,
                                           const QString& sEInfo, int curcursor, bool bCycle) const {
  auto node = std::make_unique<fieldInfo>(*prompter_);
  node->FieldType = iType;
  node->Name = sName;
  node->value = sValue;
  node->ExtraInfo = sEInfo;
  node->Cursor = curcursor;
  node->Cycle = bCycle;
  return node;
}

void csData::Renumber(NodeList& list) {
  for (size_t i = 0; i < list.size(); ++i) list[i]->Index = static_cast<int>(i);
}

// The node goes in at Index + 1: Index 1 in a list of three puts it at position 2 and moves the
// old third node to 3, while -1 gives position 0. A wrong Index shows a message instead of
// throwing; the node is then destroyed and the list stays as it was.
void csData::Insert(NodeList& list, int Index, std::unique_ptr<fieldInfo> node) {
  if (Index != -1 && !Names(list, Index)) {
    ShowErrorMessage(*prompter_, QStringLiteral("Error inserting new label node into linked list."),
                     ErrorInfoOf(NoSuchNode()), QStringLiteral("Linked List Node Insert Error"));
    return;
  }
  list.insert(list.begin() + (Index + 1), std::move(node));
  Renumber(list);
}

void csData::Remove(NodeList& list, int Index) {
  // This test has to come first: in an empty list no Index names a node, so the next line would
  // throw.
  if (list.empty()) return;
  if (!Names(list, Index)) throw NoSuchNode();
  list.erase(list.begin() + Index);
  Renumber(list);
}

fieldInfo& csData::Find(NodeList& list, int Index) {
  if (!Names(list, Index)) throw NoSuchNode();
  return *list[static_cast<size_t>(Index)];
}

void csData::ToList(const NodeList& list, QStringList& aListBox) {
  aListBox.clear();
  for (const auto& node : list) aListBox << node->Name;
}

void csData::InsertFieldInfo(int Index, int iType, const QString& sName, const QString& sValue, const QString& sEInfo,
                             int curcursor, bool bCycle) {
  Insert(fillIns_, Index, NewNode(iType, sName, sValue, sEInfo, curcursor, bCycle));
}

void csData::InsertBarCodeInfo(int Index, int iType, const QString& sName, const QString& sValue, const QString& sEInfo,
                               int curcursor, bool bCycle, bool bDispName) {
  auto node = NewNode(iType, sName, sValue, sEInfo, curcursor, bCycle);
  node->DisplayName = bDispName;
  Insert(barCodes_, Index, std::move(node));
}

void csData::RemoveFieldInfo(int Index) {
  Remove(fillIns_, Index);
}
void csData::RemoveBarCodeInfo(int Index) {
  Remove(barCodes_, Index);
}
void csData::FillInsToList(QStringList& aListBox) const {
  ToList(fillIns_, aListBox);
}
void csData::BarCodesToList(QStringList& aListBox) const {
  ToList(barCodes_, aListBox);
}
bool csData::SetBCValue(int Index, const QString& theValue) {
  return GetNodeBC(Index).SetValue(theValue);
}
bool csData::SetLblValue(int Index, const QString& theValue) {
  return GetNodeFI(Index).SetValue(theValue);
}
fieldInfo& csData::GetNodeFI(int Index) {
  return Find(fillIns_, Index);
}
fieldInfo& csData::GetNodeBC(int Index) {
  return Find(barCodes_, Index);
}

void csData::EvaluateAll() {
  for (auto* list : {&fillIns_, &barCodes_}) {
    for (const auto& node : *list) node->UpdateValue(pageCursor);
  }
}

bool csData::UpdateValues(bool updateCursor) {
  // The page is raised before the test and stays raised on false: with csMaxCycle 3 and pageCursor
  // 3, pageCursor ends at 4 and the nodes are not evaluated.
  if (updateCursor) ++pageCursor;
  if (csMaxCycle != -1 && pageCursor > csMaxCycle) return false;
  EvaluateAll();
  return true;
}

void csData::SetFirstPage() {
  pageCursor = 1;
  EvaluateAll();
}

void csData::SetLastPage() {
  if (csMaxCycle == -1) return;
  pageCursor = csMaxCycle;
  EvaluateAll();
}

void csData::IncrementPage() {
  // Without a limit csMaxCycle is -1, which a page counted from 1 does not equal, so the move goes
  // ahead.
  if (pageCursor == csMaxCycle) return;
  ++pageCursor;
  EvaluateAll();
}

void csData::DecrementPage() {
  if (pageCursor == 1) return;
  --pageCursor;
  EvaluateAll();
}

void csData::ResetProgress() {
  for (auto* list : {&fillIns_, &barCodes_}) {
    for (const auto& node : *list) node->Cursor = 1;
  }
}

int csData::GetMaximumCycle() {
  int result = -1;
  for (auto* list : {&fillIns_, &barCodes_}) {
    for (const auto& node : *list) {
      const int count = node->GetMaximumCycle();
      // A node with Cycle set puts no limit on the pages: counts 3 and 5 without Cycle and 8 with
      // it give 5.
      if (!node->Cycle && count > result) result = count;
    }
  }
  csMaxCycle = result;
  return result;
}

}  // namespace frontleaf

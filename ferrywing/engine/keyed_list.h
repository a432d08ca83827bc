#pragma once
// The ordered collection keyed by name that projects, file sets and transfers
// are made of: items stay in the order they were added, keys compare without
// regard to letter case, and a key is held once. Keys are found through a hash
// of their case-folded text, so a list of 20,000 found files fills in linear
// time; the folded text itself is not kept (each key is held in one copy, a
// list of 20,000 paths must not hold 40,000); removing shifts the positions
// after it. Adding a key that is already
// held, or naming one that is not, throws common::QmError, so a broken project
// file or command line stops where it breaks.

#include <QHash>
#include <QString>
#include <QStringList>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/name_bytes.h"
#include "common/qm_error.h"

namespace ferrywing {

template <typename T>
class KeyedList {
 public:
  struct Entry {
    QString key;
    T item;
  };

  void Add(const QString& key, T item) {
    if (Contains(key)) {
      throw common::QmError(common::kDuplicateKey, common::DescriptionOf(common::kDuplicateKey));
    }
    index_.emplace(qHash(Folded(key)), qsizetype(entries_.size()));
    entries_.push_back(Entry{key, std::move(item)});
  }

  void Remove(const QString& key) { EraseAt(IndexOrThrow(key)); }

  // Removes the item and hands it over.
  T Take(const QString& key) {
    const qsizetype at = IndexOrThrow(key);
    T item = std::move(entries_[at].item);
    EraseAt(at);
    return item;
  }

  bool Contains(const QString& key) const { return IndexOf(key) >= 0; }

  // The key as it was added of the entry the key finds (which may differ
  // in case); empty when none.
  QString HeldKey(const QString& key) const {
    const qsizetype at = IndexOf(key);
    return at < 0 ? QString() : entries_[size_t(at)].key;
  }

  T& Item(const QString& key) { return entries_[IndexOrThrow(key)].item; }
  const T& Item(const QString& key) const { return entries_[IndexOrThrow(key)].item; }

  // The item under the key, or nullptr.
  T* Find(const QString& key) {
    const qsizetype at = IndexOf(key);
    return at < 0 ? nullptr : &entries_[at].item;
  }
  const T* Find(const QString& key) const {
    const qsizetype at = IndexOf(key);
    return at < 0 ? nullptr : &entries_[at].item;
  }

  void Reserve(qsizetype count) {
    entries_.reserve(size_t(count));
    index_.reserve(size_t(count));
  }

  qsizetype Count() const { return qsizetype(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }
  void Clear() {
    entries_.clear();
    index_.clear();
  }

  QStringList Keys() const {
    QStringList keys;
    for (const Entry& e : entries_) keys.append(e.key);
    return keys;
  }

  // Entries are handed out for their items; a key is changed only through
  // Remove and Add.
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  static QString Folded(const QString& key) { return common::CaseFoldedName(key); }

  qsizetype IndexOf(const QString& key) const {
    const QString folded = Folded(key);
    const auto [first, last] = index_.equal_range(qHash(folded));
    for (auto at = first; at != last; ++at)
      if (Folded(entries_[size_t(at->second)].key) == folded) return at->second;
    return -1;
  }
  // The index's slot for the entry at `at`.
  auto SlotOf(qsizetype at) {
    auto [first, last] = index_.equal_range(qHash(Folded(entries_[size_t(at)].key)));
    while (first != last && first->second != at) ++first;
    return first;
  }
  qsizetype IndexOrThrow(const QString& key) const {
    const qsizetype at = IndexOf(key);
    if (at < 0) throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument));
    return at;
  }

  void EraseAt(qsizetype at) {
    index_.erase(SlotOf(at));
    for (size_t i = size_t(at) + 1; i < entries_.size(); ++i) SlotOf(qsizetype(i))->second = qsizetype(i) - 1;
    entries_.erase(entries_.begin() + at);
  }

  std::vector<Entry> entries_;
  // The hash of each case-folded key to its position in entries_.
  std::unordered_multimap<size_t, qsizetype> index_;
};

// A list of names keyed by themselves.
using NameList = KeyedList<QString>;

inline void AddName(NameList& list, const QString& name) {
  list.Add(name, name);
}

}  // namespace ferrywing

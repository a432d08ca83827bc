/*
 * Holds the locks of a group of files for as long as an EditLocks object lives.
 */
#include "proofloom/engine/edit_locks.h"

#include <QFileInfo>

#include "common/file_tools.h"
#include "platform/system/document_lock.h"

namespace proofloom {

QString SameFileKey(const QString& path) {
  return common::ResolvedPath(path);
}

EditLocks::EditLocks(const QStringList& files, std::chrono::milliseconds wait) {
  QStringList order;
  for (const QString& file : files) {
    if (!file.isEmpty()) order << SameFileKey(file);
  }
  // Works on resolved keys, so two spellings of one file ask for its lock once.
  order.removeDuplicates();
  locks_ = platform::system::LockDocuments(order, wait);
}

// Released in the reverse order of taking.
EditLocks::~EditLocks() {
  while (!locks_.empty()) locks_.pop_back();
}

}  // namespace proofloom

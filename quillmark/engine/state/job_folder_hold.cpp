/*
 * Opens job folders and keeps their descriptors in the batch state. HoldJobFolder leaves the
 * lock-wait names alone, so its caller must run NameHeldJobFolders afterwards, as JobFolderHold
 * does. That class ties one hold to a scope and removes its own entry at the end.
 */
#include "quillmark/engine/state/job_folder_hold.h"

#include <algorithm>

#include "common/level_walk.h"
#include "common/unique_fd.h"
#include "platform/system/lock_wait.h"

namespace quillmark {

std::shared_ptr<common::UniqueFd> HoldJobFolder(QuillmarkState& qm, const QString& folder, const QString& kind,
                                                QString& refusal) {
  refusal.clear();
  if (folder.isEmpty()) return nullptr;
  if (qm.HeldFolder(folder) >= 0) return nullptr;
  common::FolderWalk walk = common::WalkToNamedFolder(folder);
  if (walk.Reached()) {
    auto fd = std::make_shared<common::UniqueFd>(walk.fd.Release());
    qm.batch.JobFoldersHeld.push_back({folder, fd});
    return fd;
  }
  if (!walk.refusedLevel.isEmpty() || walk.error == 0)
    refusal = QStringLiteral("The %1 folder %2 cannot be used: %3.").arg(kind, folder, walk.why);
  return nullptr;
}

void NameHeldJobFolders(QuillmarkState& qm) {
  // The old scope ends before the new one is built; assignment alone would have both alive at
  // once.
  qm.batch.JobFoldersNamed.reset();
  if (!qm.batch.JobFoldersHeld.empty())
    qm.batch.JobFoldersNamed = std::make_shared<platform::system::LockWaitNamingScope>(qm.HeldNaming());
}

JobFolderHold::JobFolderHold(QuillmarkState& qm, const QString& folder, const QString& kind) : qm_(qm) {
  taken_ = HoldJobFolder(qm, folder, kind, refusal_);
  if (taken_) NameHeldJobFolders(qm);
}

JobFolderHold::~JobFolderHold() {
  // Also null when the folder was already held, so a running batch keeps its entry.
  if (!taken_) return;
  std::vector<BatchState::HeldFolder>& held = qm_.batch.JobFoldersHeld;
  // Matched by descriptor, not by name; if the batch has cleared the list meanwhile, nothing is
  // found.
  held.erase(std::remove_if(held.begin(), held.end(), [&](const BatchState::HeldFolder& h) { return h.fd == taken_; }),
             held.end());
  NameHeldJobFolders(qm_);
}

}  // namespace quillmark

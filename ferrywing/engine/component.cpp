/*
 * Turns a component type number into a new component or its editor, and holds two helpers for
 * reading arguments. Both switches must keep matching kinds under one number, since SetForm
 * refuses an editor of another kind.
 */
#include "ferrywing/engine/component.h"

#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/webdav_transfer.h"

namespace ferrywing {

std::unique_ptr<Component> NewComponent(qint16 comType, FerrywingState& app) {
  switch (comType) {
    case kFileSetComponent: return std::make_unique<fwFileGroup>(app);
    case kFtpComponent: return std::make_unique<fwFTPTransfer>(app);
    case kWebDavComponent: return std::make_unique<fwWebDAVTransfer>(app);
    case kEmailComponent: return std::make_unique<fwEmailTransfer>(app);
    default: return nullptr;
  }
}

std::unique_ptr<ComponentEditor> NewEditor(qint16 comType) {
  switch (comType) {
    case kFileSetComponent: return std::make_unique<FileSetEditor>();
    case kFtpComponent: return std::make_unique<FtpEditor>();
    case kWebDavComponent: return std::make_unique<WebDavEditor>();
    case kEmailComponent: return std::make_unique<EmailEditor>();
    default: return nullptr;
  }
}

qint16 NextArgument(const QStringList& commandLine, qint16 i) {
  // With three arguments, 1 gives 2, and 2 throws. The caller's `i` is not moved, so the call can
  // also serve as a mere check.
  if (i + 1 >= commandLine.size()) {
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange));
  }
  return qint16(i + 1);
}

QString PasswordOrEnvironment(const QString& password) {
  // A given password wins over the environment; with the variable unset too, the result is empty.
  if (!password.isEmpty()) return password;
  return qEnvironmentVariable("FERRYWING_PASSWORD");
}

}  // namespace ferrywing

#pragma once
// The passwords that Ferrywing's command line can carry, found in the
// arguments as the system passed them, so the program can overwrite them
// once they were read (common::HideArgumentSecrets).

#include <QByteArray>

#include "common/argument_secrets.h"

namespace ferrywing {

// The password of an FTP or WebDAV component switch ("/FTP:user:SECRET@host",
// "/WEBDAV:user:SECRET@host"): the text after the user name's colon up to
// the next "@" (to the end when there is none); nowhere in any other
// argument.
common::ByteSpan PasswordInArgument(const QByteArray& argument);

}  // namespace ferrywing

/*
 * Locates the password in an FTP or WebDAV switch as a start and a length in the argument's bytes.
 */
#include "ferrywing/engine/command_line_secrets.h"

namespace ferrywing {

common::ByteSpan PasswordInArgument(const QByteArray& argument) {
  for (const char* prefix : {"/FTP:", "/WEBDAV:"}) {
    if (!argument.startsWith(prefix)) continue;
    // The search starts past the prefix's own colon: "/FTP:bob:pw@host" has the colon at 8 and "@"
    // at 11, giving start 9 and length 2.
    const qsizetype colon = argument.indexOf(':', qsizetype(qstrlen(prefix)));
    if (colon < 0) return {};
    const qsizetype at = argument.indexOf('@', colon + 1);
    return {colon + 1, (at < 0 ? argument.size() : at) - colon - 1};
  }
  return {};
}

}  // namespace ferrywing

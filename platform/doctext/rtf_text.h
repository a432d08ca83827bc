#pragma once
// Plain text of an RTF document: the body text with paragraph and line
// breaks, tabs, table cells as tabs and rows as lines, and the characters
// given as code-page bytes (\'hh) or Unicode (\uN). Font, colour and style
// tables, pictures, objects and other ignorable groups are left out.

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::doctext {

// Empty when the bytes are not RTF or the groups do not balance.
std::optional<QString> RtfText(const QByteArray& rtf);

}  // namespace platform::doctext

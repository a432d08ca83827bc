#pragma once
// The hidden names the programs give their own files beside a file they
// serve: a move's temporary copy (".NAME.~mvXXXXXX"), a save's temporaries
// and asides (".~NAME.XXXXXX.ext", ".~NAME.kept.XXXXXX.ext"), a record's
// notes (".~NAME.UID.qmsaves"). A file's name may take every byte the file system
// allows, and no tag fits beside such a name as it stands: there NAME is
// shortened to whole characters of its start, "~" and eight hex digits of a
// hash of the whole name, so that every hidden name fits and those of two
// long names still differ. A name with room for its tags stays as it is, so
// hidden names of the forms made before are the same names.

#include <QString>
#include <QStringList>
#include <optional>

namespace common {

// The longest file name (in bytes) the file systems the programs write take.
inline constexpr qsizetype kFileNameMax = 255;

// lead + NAME + tail: NAME is `name`, shortened where the whole would not
// fit in kFileNameMax bytes.
QString HiddenName(const QString& lead, const QString& name, const QString& tail);

// Whether `part`, the NAME read back from a hidden name, stands for `name`:
// it is the name itself or the name shortened.
bool IsHiddenPartOf(const QString& part, const QString& name);

// Whether `part` is a shortened name, which names no file by itself.
bool IsShortenedPart(const QString& part);

// The name among `names` that `part` stands for: `part` itself when it is not
// shortened; empty when none of `names` is that shortened name.
QString NameOfHiddenPart(const QString& part, const QStringList& names);

// What follows NAME in `rest` (a hidden name without its lead) when that
// NAME stands for `name`; nothing when it does not. For readers whose tail
// carries a value (".NAME.MARK.qmconvert").
std::optional<QString> AfterHiddenPart(const QString& rest, const QString& name);

}  // namespace common

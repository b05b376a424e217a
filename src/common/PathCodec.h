#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names on this system are bytes, usually UTF-8 but not always: a name
// copied from an old archive or another system may hold Latin-1 ("caf\xe9.mp3").
// Qt's own conversion turns such bytes into U+FFFD and the file can no longer
// be reached. Paths therefore travel as text in which every byte that is not
// part of valid UTF-8 is kept as the code point U+DC80 + byte (the scheme
// Python calls "surrogateescape"), and every conversion between a path and the
// bytes the system takes goes through these functions, so a path always names
// the file it came from. Such a text is for the program, not for the eye:
// displayPath() is what the user sees.
//
// Threads: any.

namespace loopdeck {

// The text of a path's bytes: valid UTF-8 decoded, any other byte b kept as
// U+DC80 + b.
QString decodePath(QByteArrayView bytes);
// The bytes of a path: U+DC80 … U+DCFF back to the bytes they keep, the rest
// as UTF-8.
QByteArray encodePath(QStringView path);
// Whether the path holds bytes that are not text.
bool hasUndecodedBytes(QStringView path);
// The path for the eye: every kept byte shown as U+FFFD, as file managers do.
QString displayPath(QStringView path);

} // namespace loopdeck

#pragma once

#include "common/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Whole-file reading, and writing text lines atomically (common/AtomicFile.h):
// a crash or power cut leaves the old file or the new one, never a mix of both.

namespace loopdeck {

// How the lines of a file are text. A list of paths keeps each path's own bytes
// (common/PathCodec.h): a name that is not UTF-8 is written and read back as
// the bytes it is, where plain text would turn them into U+FFFD.
enum class LineText { Utf8, PathBytes };

// Writes the lines as UTF-8, each ended by CR LF (also the last).
bool writeTextLines(const QString &path, const QStringList &lines, QString *errorText = nullptr,
                    LineText text = LineText::Utf8);

// Reads a UTF-8 text file into lines. Accepts CR LF, LF or CR line ends and a leading
// byte-order mark; invalid UTF-8 sequences become U+FFFD. A final line end does not
// add an empty line. Returns nothing when the file cannot be read, or is larger than
// maxBytes (a text list is never that large; refusing bounds the memory used).
std::optional<QStringList> readTextLines(const QString &path, qint64 maxBytes = 64 * 1024 * 1024,
                                        LineText text = LineText::Utf8);

// Splits text into lines the same way readTextLines does.
QStringList splitLines(const QString &text);

} // namespace loopdeck

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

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

// What the file system says of the path's bytes (a stat, following links; never
// an open, which would wait on a FIFO). Qt's own checks go through a lossy
// conversion and miss a file whose name is not text.
bool isRegularFileAt(QStringView path);
bool isFolderAt(QStringView path);
// The path with every link and "." or ".." resolved, as realpath(3) gives it;
// empty when it does not exist (or cannot be resolved).
QString realPathAt(QStringView path);

// A file URL of the path's exact bytes (each byte that is not plain ASCII
// percent-encoded, as desktops write them), and the path of a local file URL,
// a byte that is not text included. A URL that is not a local file gives nothing.
QUrl fileUrlOf(QStringView path);
QString pathOfFileUrl(const QUrl &url);

} // namespace loopdeck

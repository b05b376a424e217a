#pragma once

#include <QByteArray>
#include <QString>

// Files whose names are bytes that are not text. Qt's own file calls convert
// names lossily, so these are made and removed by their bytes.
namespace loopdeck::test {

// Writes content to the file at bytes (its folder must exist); returns its
// path in the program's form (common/PathCodec.h).
QString writeFileByBytes(const QByteArray &bytes, const QByteArray &content = {});
// Removes a folder and everything in it by the bytes of the names, which
// QTemporaryDir's own removal cannot reach.
void removeTreeByBytes(const QString &folder);

} // namespace loopdeck::test

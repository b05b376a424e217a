#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace loopdeck {

// What a drop on the window does with the first item dropped: a folder is
// shown, a playlist loaded, an audio file opened and played; anything else is
// ignored. A symbolic link counts as its target, and path is the target's.
struct DroppedItem
{
    enum class Kind { Ignored, Folder, Playlist, AudioFile };
    Kind kind = Kind::Ignored;
    QString path;
};

DroppedItem classifyDroppedPath(const QString &path);
// The first URL of a drop, when it names a local file or folder.
DroppedItem classifyDrop(const QList<QUrl> &urls);

} // namespace loopdeck

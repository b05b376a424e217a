#include "files/DroppedItem.h"

#include "common/AudioFileTypes.h"
#include "files/Playlist.h"

#include <QFileInfo>

namespace loopdeck {

DroppedItem classifyDroppedPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFileInfo info(path);
    if (info.isSymLink()) {
        // The target, every link of a chain followed; a loop of links names nothing.
        const QString target = info.canonicalFilePath();
        if (target.isEmpty())
            return {};
        info = QFileInfo(target);
    }
    const QString full = info.absoluteFilePath();
    if (info.isDir())
        return {DroppedItem::Kind::Folder, full};
    if (!info.isFile())
        return {};
    const QString extension = extensionOf(full);
    if (isPlaylistExtension(extension))
        return {DroppedItem::Kind::Playlist, full};
    if (isSupportedAudioFile(extension))
        return {DroppedItem::Kind::AudioFile, full};
    return {};
}

DroppedItem classifyDrop(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    return classifyDroppedPath(urls.first().toLocalFile());
}

} // namespace loopdeck

#include "files/DroppedItem.h"

#include "common/AudioFileTypes.h"
#include "common/PathCodec.h"
#include "files/Playlist.h"

#include <QFileInfo>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace loopdeck {

DroppedItem classifyDroppedPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    // By the name's bytes throughout, so a name that is not text is taken too.
    QString full = QFileInfo(path).absoluteFilePath();
    struct stat st{};
    if (::lstat(encodePath(full).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The target, every link of a chain followed; a loop of links names nothing.
        const std::unique_ptr<char, decltype(&std::free)> target(::realpath(encodePath(full).constData(), nullptr),
                                                                 &std::free);
        if (!target)
            return {};
        full = decodePath(target.get());
    }
    if (isFolderAt(full))
        return {DroppedItem::Kind::Folder, full};
    if (!isRegularFileAt(full))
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
    return classifyDroppedPath(pathOfFileUrl(urls.first()));
}

} // namespace loopdeck

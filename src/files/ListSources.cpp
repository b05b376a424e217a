/*
 * Fills the file list from one of three sources (the recent files, a folder or a playlist) and
 * names the one on show. Folders and playlists are read through runOffThread, and the two flags
 * and stored paths change only once a usable result is in. A replaced folder listing, or a
 * playlist that gives no paths, therefore leaves caption() and captionTip() describing the source
 * shown before.
 */
#include "files/ListSources.h"

#include "common/FileKey.h"
#include "common/OffThread.h"
#include "common/PathCodec.h"
#include "files/FolderListing.h"
#include "files/Playlist.h"
#include "files/RecentLists.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// A folder as the list's top row names it: the path without its final
// separator, and of that, when longer than 3 characters, the last part.
QString folderCaption(const QString &folder)
{
    QString path = folder;
    // A lone "/" keeps its separator, since chopping it would leave an empty caption.
    if (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(QDir::separator())))
        path.chop(1);
    if (path.size() <= 3)
        return path;
    // "/home/music/" gives "music". With no separator at all, cut is -1 and the whole path is
    // returned.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(QDir::separator()));
    return path.mid(cut + 1);
}

} // namespace

const QString ListSources::kRecentSource = u"recent"_s;

ListSources::ListSources(RecentLists &recent)
    : m_recent(recent)
{
}

ListSources::~ListSources()
{
    // A showFolder() still waiting holds its own reference to this flag, so it can see the flag
    // after this object is gone and return before it touches a member.
    if (m_listingAbandon)
        m_listingAbandon->store(true);
}

ListSources::Fill ListSources::showRecentFiles()
{
    m_recentShown = true;
    m_playlistShown = false;
    m_recent.tidyFiles();
    Fill fill;
    fill.paths = m_recent.files();
    fill.source = kRecentSource;
    return fill;
}

std::optional<ListSources::Fill> ListSources::showFolder(const QString &folder)
{
    const QString key = folderKeyOf(folder);
    // A newer listing replaces one still waiting on a slow folder.
    if (m_listingAbandon)
        m_listingAbandon->store(true);
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    m_listingAbandon = abandon;
    auto listed = runOffThread<FolderAudioFiles>(
        [key] { return std::make_unique<FolderAudioFiles>(listAudioFiles(key)); }, *abandon);
    // This must come before the reset below: after a replacement, m_listingAbandon belongs to the
    // newer listing.
    if (!listed || abandon->load())
        return std::nullopt; // replaced while it was read
    m_listingAbandon.reset();

    // A folder that could not be read still becomes the shown one, and its error travels in the
    // fill.
    m_recentShown = false;
    m_playlistShown = false;
    m_shownFolder = key;
    Fill fill;
    fill.paths = std::move(listed->paths);
    fill.source = key;
    fill.error = listed->error;
    return fill;
}

ListSources::PlaylistRead ListSources::loadPlaylist(const QString &path, Fill &fill)
{
    if (!isRegularFileAt(path))
        return PlaylistRead::Missing;
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    auto read = runOffThread<Fill>(
        [path] {
            auto found = std::make_unique<Fill>();
            found->paths = readPlaylist(path);
            found->listed = playlistEntryCount(path);
            return found;
        },
        *abandon);
    if (!read || read->paths.isEmpty())
        return PlaylistRead::NothingPlayable;
    m_recentShown = false;
    m_playlistShown = true;
    m_shownPlaylist = QFileInfo(path).absoluteFilePath();
    fill = std::move(*read);
    fill.source = m_shownPlaylist;
    // With 10 entries listed and 7 paths found, 3 are missing; the count never goes below 0.
    fill.missing = std::max(0, fill.listed - int(fill.paths.size()));
    return PlaylistRead::Loaded;
}

QString ListSources::caption() const
{
    if (m_recentShown)
        return u"Recent files list"_s;
    if (m_playlistShown)
        return displayPath(fileNameOf(m_shownPlaylist));
    return displayPath(folderCaption(m_shownFolder));
}

QString ListSources::captionTip() const
{
    if (m_recentShown)
        return {};
    return displayPath(m_playlistShown ? m_shownPlaylist : m_shownFolder);
}

} // namespace loopdeck

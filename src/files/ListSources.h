#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace loopdeck {

class RecentLists;

// Which source the file list shows — the recent files, the audio files of a
// folder, or a playlist — and the reading of each. A folder and a playlist
// are read off the window's thread (a hung network folder never freezes the
// window); a newer folder abandons one still being read. Holds no rows: each
// show returns the paths the list is filled with.
//
// The window's thread only.
class ListSources
{
public:
    // What a show fills the list with.
    struct Fill
    {
        QStringList paths;
        // The key the lengths of this fill are cached under: "recent", the
        // folder with its trailing separator, or the playlist's path.
        QString source;
        QString error;   // a folder that could not be read: why
        int listed = 0;  // a playlist's entries
        int missing = 0; // of them, those that name no file the player opens
    };

    static const QString kRecentSource;

    explicit ListSources(RecentLists &recent);
    ~ListSources();

    // The recent files, tidied of files that have gone.
    Fill showRecentFiles();
    // Reads the folder again even when it is the one shown. Nothing when a
    // newer listing replaced this one while it was read. A folder that cannot
    // be read fills an empty list and says why.
    std::optional<Fill> showFolder(const QString &folder);
    // A playlist's files (nothing is opened) into fill. A missing playlist, or
    // one that names no file the player can open, leaves the shown source.
    enum class PlaylistRead { Missing, NothingPlayable, Loaded };
    PlaylistRead loadPlaylist(const QString &path, Fill &fill);

    bool recentShown() const { return m_recentShown; }
    bool playlistShown() const { return m_playlistShown; }
    // The folder last shown; it stays while another source is shown.
    const QString &shownFolder() const { return m_shownFolder; }
    const QString &shownPlaylist() const { return m_shownPlaylist; }

    // The shown source as the list's top row names it, and its full name.
    QString caption() const;
    QString captionTip() const;

private:
    RecentLists &m_recent;
    bool m_recentShown = false;
    bool m_playlistShown = false;
    QString m_shownFolder;
    QString m_shownPlaylist;
    // The folder listing under way; a newer one abandons it.
    std::shared_ptr<std::atomic<bool>> m_listingAbandon;
};

} // namespace loopdeck

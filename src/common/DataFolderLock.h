#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace loopdeck {

// One player at a time owns a data folder's shared files: the settings, the
// presets and the recent lists. A second player on the same folder (started with
// --no-single-instance, or while the first could not be reached) finds the lock
// taken and leaves those files alone, so closing it never writes its stale copy
// over what the first one saved.
//
// On Unix the lock is the kernel's own (flock on loopdeck.lock): it belongs to
// the open file, so a player that dies, however it dies, never holds it, and
// what the file contains does not matter (an empty or damaged one left by a
// crash is simply taken). The owner's process id is written into it for people
// reading the folder, not for deciding anything.
//
// UI thread only (isHeldElsewhere: any thread).
class DataFolderLock
{
public:
    static constexpr const char16_t *kFileName = u"loopdeck.lock";

    explicit DataFolderLock(QString dataFolder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // Takes the lock without waiting. True when this process owns the folder
    // (also when it already did).
    bool acquire();
    bool isOwner() const { return m_owner; }

    enum class Refusal {
        None,        // owner, or not tried yet
        HeldByOther, // a live process holds it
        Failed,      // the lock file could not be opened or locked (see failure())
    };
    Refusal refusal() const { return m_refusal; }
    // Why the last acquire() failed, in words for the user (empty when it did not).
    const QString &failure() const { return m_failure; }
    const QString &lockFilePath() const { return m_path; }

    // Whether another open of the folder's lock holds it now: a live player owns
    // the folder, whether or not it answers. Takes nothing and creates nothing.
    static bool isHeldElsewhere(const QString &dataFolder);

private:
    void release();

    QString m_path;
#if defined(Q_OS_UNIX)
    int m_fd = -1;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
    bool m_owner = false;
    Refusal m_refusal = Refusal::None;
    QString m_failure;
};

} // namespace loopdeck

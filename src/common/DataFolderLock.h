#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace loopdeck {

// One player at a time owns a data folder's shared files: the settings, the
// presets and the recent lists. A second player on the same folder (started with
// --no-single-instance, or while the first could not be reached) finds the lock
// taken and leaves those files alone, so closing it never writes its stale copy
// over what the first one saved. A lock left by a player that died is taken over.
//
// UI thread only.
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

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_owner = false;
};

} // namespace loopdeck

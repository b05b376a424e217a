#include "common/DataFolderLock.h"

#include <QDir>
#include <QLockFile>

namespace loopdeck {

DataFolderLock::DataFolderLock(QString dataFolder)
    : m_path(QDir(dataFolder).filePath(QString::fromUtf16(kFileName)))
{
}

DataFolderLock::~DataFolderLock() = default;

bool DataFolderLock::acquire()
{
    if (m_owner)
        return true;
    m_lock = std::make_unique<QLockFile>(m_path);
    // Stale only when its process is gone, never by age: a player may run for days.
    m_lock->setStaleLockTime(0);
    m_owner = m_lock->tryLock(0);
    if (!m_owner)
        m_lock.reset();
    return m_owner;
}

} // namespace loopdeck

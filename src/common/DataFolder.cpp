#include "common/DataFolder.h"

#include "common/AtomicFile.h"
#include "common/StagedFile.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace loopdeck {

QString DataFolder::resolve(const QString &explicitFolder, const QString &applicationFolder,
                            const QString &perUserFolder)
{
    if (!explicitFolder.isEmpty())
        return QFileInfo(explicitFolder).absoluteFilePath();
    if (!applicationFolder.isEmpty() && QFileInfo::exists(QDir(applicationFolder).filePath(u"portable"_s)))
        return QFileInfo(applicationFolder).absoluteFilePath();
    return perUserFolder;
}

DataFolder::DataFolder(QString folder)
    : m_path(QDir::cleanPath(std::move(folder)))
{
    if (!m_path.endsWith(u'/'))
        m_path += u'/';
}

bool DataFolder::create(QString *errorText) const
{
    return makePrivateFolder(m_path, errorText) && makePrivateFolder(cacheFolder(), errorText)
        && makePrivateFolder(markersFolder(), errorText);
}

int DataFolder::removeStaleTemporaryFiles() const
{
    return loopdeck::removeStaleTemporaryFiles(m_path) + loopdeck::removeStaleTemporaryFiles(cacheFolder())
        + loopdeck::removeStaleTemporaryFiles(markersFolder()) + removeAbandonedStagedFiles(m_path);
}

} // namespace loopdeck

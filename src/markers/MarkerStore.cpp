#include "markers/MarkerStore.h"

#include "common/FileKey.h"
#include "common/TextFile.h"
#include "markers/SnapshotLine.h"

#include <QDir>
#include <QFile>

namespace loopdeck {

QString MarkerStore::pathFor(const QString &audioPath, std::int64_t streamLength) const
{
    return QDir(m_folder).filePath(QString::number(fileKey(audioPath, std::uint64_t(streamLength))));
}

bool MarkerStore::save(const QString &storePath, const MarkerCollection &markers, QString *errorText) const
{
    return writeFileAtomically(storePath, snapshotOf(markers), errorText);
}

std::optional<MarkerStore::Loaded> MarkerStore::load(const QString &storePath) const
{
    QFile file(storePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxStoreBytes)
        return std::nullopt;
    const QByteArray text = file.read(kMaxStoreBytes);
    Loaded loaded;
    loaded.markers = parseSnapshot(text, &loaded.malformedLines);
    return loaded;
}

} // namespace loopdeck

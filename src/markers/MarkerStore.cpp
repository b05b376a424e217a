#include "markers/MarkerStore.h"
#include "common/PathCodec.h"

#include "common/FileKey.h"
#include "common/TextFile.h"
#include "markers/SnapshotLine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

enum class Owner { None, This, Other };

// Names are compared as the key compares them: ASCII letters without case.
QByteArray foldedName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    for (char &c : bytes) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return bytes;
}

QByteArray ownerText(const QString &fileName, std::int64_t streamLength)
{
    return encodePath(fileName) + "\r\n" + QByteArray::number(qint64(streamLength)) + "\r\n";
}

Owner ownerOf(const QString &storePath, const QString &fileName, std::int64_t streamLength)
{
    const QString ownerPath = MarkerStore::ownerPathOf(storePath);
    if (!QFileInfo::exists(ownerPath))
        return Owner::None;
    // An owner file that cannot be read belongs to no one we know: not to us.
    const auto lines = readTextLines(ownerPath, 64 * 1024);
    if (!lines || lines->size() < 2)
        return Owner::Other;
    bool ok = false;
    const qint64 length = lines->at(1).toLongLong(&ok);
    // The owner file is read as text: a name's bytes that are not text read
    // as U+FFFD there.
    if (ok && length == streamLength && foldedName(lines->at(0)) == foldedName(displayPath(fileName)))
        return Owner::This;
    return Owner::Other;
}

} // namespace

QString MarkerStore::pathFor(const QString &audioPath, std::int64_t streamLength) const
{
    const QString name = fileNameOf(audioPath);
    const std::uint64_t key = fileKey(audioPath, std::uint64_t(streamLength));
    const QDir dir(m_folder);
    for (int i = 0; i < kMaxProbes; ++i) {
        const QString store = dir.filePath(QString::number(key + std::uint64_t(i)));
        switch (ownerOf(store, name, streamLength)) {
        case Owner::This:
            return store;
        case Owner::Other:
            continue;
        case Owner::None:
            // A store without an owner file at the file's own key is an older one
            // of this file (or of a file it collides with: there is no telling).
            // At another key it belongs to the file whose own key that is.
            if (QFileInfo::exists(store) && i > 0)
                continue;
            // Free (stores are never removed, so none of ours lies beyond it).
            return store;
        }
    }
    return {}; // never a store that names another file
}

bool MarkerStore::save(const QString &audioPath, std::int64_t streamLength, const MarkerCollection &markers,
                       QString *errorText) const
{
    return write(audioPath, streamLength, markers, false, errorText);
}

bool MarkerStore::saveRecovery(const QString &audioPath, std::int64_t streamLength, const MarkerCollection &markers,
                               QString *errorText) const
{
    return write(audioPath, streamLength, markers, true, errorText);
}

bool MarkerStore::write(const QString &audioPath, std::int64_t streamLength, const MarkerCollection &markers,
                        bool recovery, QString *errorText) const
{
    const QString store = pathFor(audioPath, streamLength);
    if (store.isEmpty()) {
        if (errorText)
            *errorText = u"too many other files share this file's key"_s;
        return false;
    }
    // The owner file first: a store never exists at a foreign key without one.
    const QByteArray owner = ownerText(fileNameOf(audioPath), streamLength);
    const QString ownerPath = ownerPathOf(store);
    QFile existing(ownerPath);
    const bool current = existing.open(QIODevice::ReadOnly) && existing.read(owner.size() + 1) == owner;
    if (!current && !writeFileAtomically(ownerPath, owner, errorText))
        return false;
    return writeFileAtomically(recovery ? recoveryPathOf(store) : store, snapshotOf(markers), errorText);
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

MarkerStore::Fingerprint MarkerStore::fingerprintOf(const QString &storePath)
{
    Fingerprint print;
    QFile file(storePath);
    if (!file.open(QIODevice::ReadOnly))
        return print;
    print.exists = true;
    print.size = file.size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    print.hash = hash.result();
    return print;
}

bool MarkerStore::Fingerprint::changedTo(const Fingerprint &now) const
{
    if (!now.exists)
        return false;
    return !exists || size != now.size || hash != now.hash;
}

} // namespace loopdeck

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

// A store's text split into its marker lines (byte for byte, line ends
// included) and the fields of its last grid line.
struct SplitStore
{
    QByteArray markers;
    QByteArray grid;
};

SplitStore splitGrid(const QByteArray &text)
{
    const QByteArrayView tag = MarkerStore::kGridTag;
    if (!text.startsWith(tag) && !text.contains("\n" + tag.toByteArray()) && !text.contains("\r" + tag.toByteArray()))
        return {text, {}};
    SplitStore out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        qsizetype next = end < n ? end + 1 : end;
        if (end < n && text[end] == '\r' && next < n && text[next] == '\n')
            ++next;
        const QByteArrayView line(text.constData() + start, end - start);
        if (line.startsWith(tag))
            out.grid = line.sliced(tag.size()).toByteArray().trimmed();
        else
            out.markers.append(text.constData() + start, next - start);
        start = next;
    }
    return out;
}

std::optional<QByteArray> readStore(const QString &storePath)
{
    QFile file(storePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MarkerStore::kMaxStoreBytes)
        return std::nullopt;
    return file.read(MarkerStore::kMaxStoreBytes);
}

QByteArray gridLine(const QByteArray &fields)
{
    return fields.isEmpty() ? QByteArray() : MarkerStore::kGridTag.toByteArray() + fields + "\r\n";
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

QString MarkerStore::claimStore(const QString &audioPath, std::int64_t streamLength, QString *errorText) const
{
    const QString store = pathFor(audioPath, streamLength);
    if (store.isEmpty()) {
        if (errorText)
            *errorText = u"too many other files share this file's key"_s;
        return {};
    }
    // The owner file first: a store never exists at a foreign key without one.
    const QByteArray owner = ownerText(fileNameOf(audioPath), streamLength);
    const QString ownerPath = ownerPathOf(store);
    QFile existing(ownerPath);
    const bool current = existing.open(QIODevice::ReadOnly) && existing.read(owner.size() + 1) == owner;
    if (!current && !writeFileAtomically(ownerPath, owner, errorText))
        return {};
    return store;
}

bool MarkerStore::write(const QString &audioPath, std::int64_t streamLength, const MarkerCollection &markers,
                        bool recovery, QString *errorText) const
{
    const QString store = claimStore(audioPath, streamLength, errorText);
    if (store.isEmpty())
        return false;
    if (recovery)
        return writeFileAtomically(recoveryPathOf(store), snapshotOf(markers), errorText);
    // The grid's corrections are not the markers': they stay as stored.
    QByteArray grid;
    if (const auto stored = readStore(store))
        grid = splitGrid(*stored).grid;
    return writeFileAtomically(store, snapshotOf(markers) + gridLine(grid), errorText);
}

bool MarkerStore::saveGrid(const QString &audioPath, std::int64_t streamLength, const QByteArray &gridFields,
                           QString *errorText) const
{
    const QString existing = pathFor(audioPath, streamLength);
    if (!existing.isEmpty() && !QFileInfo::exists(existing) && gridFields.isEmpty())
        return true; // no store and nothing to keep
    const QString store = claimStore(audioPath, streamLength, errorText);
    if (store.isEmpty())
        return false;
    QByteArray markers;
    if (QFileInfo::exists(store)) {
        const auto stored = readStore(store);
        if (!stored) {
            // Never write over marker lines that could not be read.
            if (errorText)
                *errorText = u"the stored markers could not be read"_s;
            return false;
        }
        markers = splitGrid(*stored).markers;
    }
    return writeFileAtomically(store, markers + gridLine(gridFields), errorText);
}

std::optional<MarkerStore::Loaded> MarkerStore::load(const QString &storePath) const
{
    const auto text = readStore(storePath);
    if (!text)
        return std::nullopt;
    SplitStore split = splitGrid(*text);
    Loaded loaded;
    loaded.markers = parseSnapshot(split.markers, &loaded.malformedLines);
    loaded.grid = std::move(split.grid);
    return loaded;
}

MarkerStore::Fingerprint MarkerStore::fingerprintOf(const QString &storePath)
{
    Fingerprint print;
    QFile file(storePath);
    if (!file.open(QIODevice::ReadOnly))
        return print;
    const SplitStore split = splitGrid(file.read(kMaxStoreBytes + 1));
    const QByteArray &markers = split.markers;
    // A store that holds only a grid line holds no markers anyone stored.
    print.exists = !(markers.isEmpty() && !split.grid.isEmpty());
    print.size = markers.size();
    print.hash = QCryptographicHash::hash(markers, QCryptographicHash::Sha256);
    return print;
}

bool MarkerStore::Fingerprint::changedTo(const Fingerprint &now) const
{
    if (!now.exists)
        return false;
    return !exists || size != now.size || hash != now.hash;
}

} // namespace loopdeck

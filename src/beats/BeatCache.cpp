/*
 * Stores a beat grid as a CBOR map and reads it back. save() writes the plain fields under named
 * keys and splits the beats into three parallel little-endian byte arrays. load() goes from cheap
 * checks to costly ones (file size, CBOR form, header, field ranges, array sizes, each beat) and
 * gives up at the first that fails. The two share no state, only the key names and the byte
 * widths, so a change to either must be made in both.
 */
#include "beats/BeatCache.h"

#include "common/AtomicFile.h"
#include "common/FileKey.h"

#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck::beats::beatcache {

namespace {

constexpr char kMagic[] = "LoopdeckBeatGrid";
// Per beat: its frame (8 bytes), bar (4) and place in the bar (1).
constexpr qint64 kBytesPerBeat = 13;
// The densest grid a file can hold: one beat per 60/kMostBpm seconds.
constexpr double kMostBpm = 1000.0;

// T cannot be deduced from a lambda, so callers name it; it also sets the width of each entry. The
// buffer may start uninitialised because the loop fills every byte: 3 beats as qint32 make 12
// bytes, written at 0, 4 and 8.
template <typename T>
QByteArray packed(const std::vector<Beat> &beats, T (*field)(const Beat &))
{
    QByteArray out(qsizetype(beats.size() * sizeof(T)), Qt::Uninitialized);
    for (std::size_t i = 0; i < beats.size(); ++i)
        qToLittleEndian(field(beats[i]), out.data() + i * sizeof(T));
    return out;
}

} // namespace

QString pathFor(const QString &cacheFolder, const QString &audioPath, std::int64_t streamLength)
{
    // The folder is joined as it stands, so cacheFolder must already end in a separator.
    return cacheFolder + QString::number(fileKey(audioPath, std::uint64_t(streamLength))) + u".beats"_s;
}

std::optional<BeatGrid> load(const QString &cachePath, std::int64_t streamLength, int bytesPerFrame)
{
    if (streamLength <= 0 || bytesPerFrame <= 0)
        return std::nullopt;
    // Whole frames only; a remainder smaller than one frame is dropped.
    const std::int64_t lengthFrames = streamLength / bytesPerFrame;
    const QFileInfo info(cachePath);
    if (!info.isFile())
        return std::nullopt;
    // The most beats audio of this length can have at any rate up to 384 kHz
    // is bounded by its frames; that bounds the file.
    const double mostBeats = double(lengthFrames) / (8000.0 * 60.0 / kMostBpm) + 2;
    // For example, 7938000 frames (3 minutes at 44100 Hz) allow 7938000 / 480 + 2 = 16539.5 beats,
    // so about 219 kB; the 4096 leaves room for the keys and plain fields.
    if (double(info.size()) > mostBeats * kBytesPerBeat + 4096)
        return std::nullopt;
    QFile file(cachePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got, so only error() tells a failed read from a short file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !root.isMap())
        return std::nullopt;
    const QCborMap map = root.toMap();
    // A missing number reads as -1, which matches neither kVersion nor a positive length.
    if (map.value("magic"_L1).toString() != QLatin1StringView(kMagic) || map.value("version"_L1).toInteger(-1) != kVersion
        || map.value("streamLength"_L1).toInteger(-1) != streamLength)
        return std::nullopt;

    BeatGrid grid;
    grid.sampleRate = int(map.value("rate"_L1).toInteger(0));
    grid.lengthFrames = lengthFrames;
    grid.bpm = map.value("bpm"_L1).toDouble(-1);
    grid.beatsPerBar = int(map.value("beatsPerBar"_L1).toInteger(0));
    grid.key = map.value("key"_L1).toString().toStdString();
    grid.keyCertainty = map.value("keyCertainty"_L1).toDouble(-1);
    grid.confidence = map.value("confidence"_L1).toDouble(-1);
    const qint64 source = map.value("source"_L1).toInteger(-1);
    // The negated comparisons also reject NaN. Missing numbers fail here through their defaults of
    // 0 or -1, while a missing key passes as "no key found".
    if (grid.sampleRate < 1000 || grid.sampleRate > 384000 || !(grid.bpm >= 0 && grid.bpm <= kMostBpm)
        || grid.beatsPerBar < 1 || grid.beatsPerBar > 255 || !(grid.keyCertainty >= 0 && grid.keyCertainty <= 1)
        || !(grid.confidence >= 0 && grid.confidence <= 1) || (source != 0 && source != 1) || grid.key.size() > 64)
        return std::nullopt;
    grid.source = source == 1 ? GridSource::Midi : GridSource::Analysis;

    const QByteArray frames = map.value("frames"_L1).toByteArray();
    const QByteArray bars = map.value("bars"_L1).toByteArray();
    const QByteArray places = map.value("beatInBar"_L1).toByteArray();
    // Three beats need 24, 12 and 3 bytes. Zero beats is valid and returns a grid without beats,
    // which is not the same as nullopt.
    const qsizetype count = frames.size() / 8;
    if (frames.size() % 8 != 0 || bars.size() != count * 4 || places.size() != count)
        return std::nullopt;
    grid.beats.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        Beat b;
        b.frame = qFromLittleEndian<qint64>(frames.constData() + i * 8);
        b.bar = qFromLittleEndian<qint32>(bars.constData() + i * 4);
        b.beatInBar = quint8(places[i]);
        // Frames must strictly ascend, so duplicates fail too; back() is reached only once a beat
        // has been stored.
        if (b.frame < 0 || b.frame >= lengthFrames || (i > 0 && b.frame <= grid.beats.back().frame) || b.bar < 0
            || b.beatInBar < 1)
            return std::nullopt;
        grid.beats.push_back(b);
    }
    return grid;
}

// lengthFrames is not written: load() works it out again from the stream length.
bool save(const QString &cachePath, std::int64_t streamLength, const BeatGrid &grid, QString *errorText)
{
    QCborMap map;
    map.insert("magic"_L1, QLatin1StringView(kMagic));
    map.insert("version"_L1, kVersion);
    map.insert("streamLength"_L1, qint64(streamLength));
    map.insert("rate"_L1, grid.sampleRate);
    map.insert("bpm"_L1, grid.bpm);
    map.insert("beatsPerBar"_L1, grid.beatsPerBar);
    map.insert("key"_L1, QString::fromStdString(grid.key));
    map.insert("keyCertainty"_L1, grid.keyCertainty);
    map.insert("confidence"_L1, grid.confidence);
    map.insert("source"_L1, grid.source == GridSource::Midi ? 1 : 0);
    map.insert("frames"_L1, packed<qint64>(grid.beats, [](const Beat &b) { return qint64(b.frame); }));
    map.insert("bars"_L1, packed<qint32>(grid.beats, [](const Beat &b) { return qint32(b.bar); }));
    map.insert("beatInBar"_L1, packed<quint8>(grid.beats, [](const Beat &b) { return quint8(b.beatInBar); }));
    return writeFileAtomically(cachePath, map.toCborValue().toCbor(), errorText);
}

} // namespace loopdeck::beats::beatcache

/*
 * Holds the open file's fingerprint and acts on it once the scan delivers it. fileOpened() clears
 * the print, and fingerprintFound() sets it and then either saves it beside an existing store or
 * goes through offer() to look for a matching recording. storeWritten() covers a store that is
 * first written after the scan. m_printFile and m_print change together, and the path comparisons
 * keep one file's print from being saved with another's store.
 */
#include "session/MarkerIdentity.h"

#include "audio/Player.h"
#include "common/AtomicFile.h"
#include "common/PathCodec.h"
#include "common/TextFile.h"
#include "identity/RecordingMatch.h"
#include "markers/MarkerDocument.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

std::optional<AudioFingerprint> readPrint(const QString &path)
{
    QFile file(path);
    // A print that cannot be opened or is larger than 1 MiB counts as none, and offer() passes
    // over that candidate.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    return AudioFingerprint::fromText(file.readAll());
}

// The name of the file whose store this is, as its owner record keeps it.
QString ownerName(const QString &storePath)
{
    const auto lines = readTextLines(MarkerStore::ownerPathOf(storePath), 64 * 1024);
    if (lines && !lines->isEmpty() && !lines->front().isEmpty())
        return displayPath(lines->front());
    return u"another file"_s;
}

} // namespace

// m_folder is declared before m_index, so it is initialised first and copies the string before
// m_index takes it by move. Swapping the two members would leave m_folder with a moved-from
// string.
MarkerIdentity::MarkerIdentity(Player &player, MarkerDocument &markers, QString markersFolder)
    : m_player(player)
    , m_markers(markers)
    , m_folder(markersFolder)
    , m_index(std::move(markersFolder))
{
}

QString MarkerIdentity::offerQuestion(const QString &fileName)
{
    return u"Markers from '"_s + fileName + u"' match this recording. Use them?"_s;
}

void MarkerIdentity::fileOpened()
{
    m_printFile.clear();
    m_print = {};
}

void MarkerIdentity::fingerprintFound(const QString &path, const AudioFingerprint &print)
{
    // A scan can end after another file has been opened; its result is dropped here.
    if (print.empty() || path != m_player.currentFile())
        return;
    m_printFile = path;
    m_print = print;
    const QString store = m_markers.store().pathFor(path, m_player.streamLength());
    if (store.isEmpty())
        return;
    if (QFileInfo::exists(store))
        remember(store);
    else
        offer();
}

void MarkerIdentity::storeWritten(const QString &audioPath, const QString &storePath)
{
    // Before the scan has ended the print is empty and nothing is saved; fingerprintFound() then
    // finds the store and does it.
    if (!m_print.empty() && audioPath == m_printFile)
        remember(storePath);
}

void MarkerIdentity::remember(const QString &storePath)
{
    // Derived from the sound, so nothing is lost when it cannot be written:
    // the next scan of the file makes it again.
    const QString printPath = FingerprintIndex::printPathOf(storePath);
    const QByteArray text = m_print.toText();
    QFile existing(printPath);
    // An identical print already on disk needs neither a write nor a new index entry. Comparing
    // sizes first avoids reading a file that cannot match.
    if (existing.open(QIODevice::ReadOnly) && existing.size() == text.size() && existing.readAll() == text)
        return;
    existing.close();
    // The index learns of the store only after its print is on disk, because offer() reads the
    // print from there.
    if (writeFileAtomically(printPath, text))
        m_index.add(storePath, m_print);
}

void MarkerIdentity::offer()
{
    if (!m_asker || m_markers.markers().count() > 0 || m_markers.hasUnsavedChanges())
        return;
    const QString mine = m_markers.store().pathFor(m_printFile, m_player.streamLength());
    QString bestStore;
    std::optional<RecordingMatch> best;
    std::optional<AudioFingerprint> bestPrint;
    for (const QString &store : m_index.candidates(m_print)) {
        if (store == mine || !QFileInfo::exists(store))
            continue;
        const auto print = readPrint(FingerprintIndex::printPathOf(store));
        if (!print)
            continue;
        const auto match = matchRecording(*print, m_print);
        // The lowest error rate wins, and a tie keeps the earlier candidate: rates 0.10, 0.05 and
        // 0.05 select the second.
        if (match && (!best || match->errorRate < best->errorRate)) {
            best = match;
            bestStore = store;
            bestPrint = print;
        }
    }
    if (!best)
        return;
    const auto stored = m_markers.store().load(bestStore);
    if (!stored || stored->markers.empty())
        return;
    if (m_asker(offerQuestion(ownerName(bestStore)), Choices::YesNo) != Answer::Yes)
        return;
    // The answer came from the user: the file may have changed meanwhile.
    if (m_player.currentFile() != m_printFile || m_markers.markers().count() > 0 || m_markers.hasUnsavedChanges())
        return;
    const std::vector<MarkerRecord> records = moved(stored->markers, *bestPrint, m_print, best->offsetSeconds);
    MarkerCollection collection;
    for (const MarkerRecord &r : records) {
        // Name and loop flags are set through the returned index, so a negative one is skipped.
        const int index = collection.addMarker(r.position, false);
        if (index < 0)
            continue;
        MarkerRecord &added = collection.at(index);
        added.markerName = r.markerName;
        added.isLoopStart = r.isLoopStart;
        added.isLoopEnd = r.isLoopEnd;
    }
    QString why;
    // The markers go to disk first and reach the screen only through loadMarkers() below, so a
    // failed save leaves the document unchanged.
    if (!m_markers.store().save(m_printFile, m_player.streamLength(), collection, &why)) {
        if (m_notifier)
            m_notifier(saveFailedMessage(u"The markers"_s, mine.isEmpty() ? m_folder : mine, why));
        return;
    }
    remember(m_markers.store().pathFor(m_printFile, m_player.streamLength()));
    m_markers.loadMarkers();
}

std::vector<MarkerRecord> MarkerIdentity::moved(const std::vector<MarkerRecord> &stored, const AudioFingerprint &from,
                                                const AudioFingerprint &to, double offsetSeconds)
{
    std::vector<MarkerRecord> out;
    // A frame is two bytes per channel, so a stereo frame is 4 bytes.
    const std::int64_t fromFrame = std::int64_t(from.channels) * 2, toFrame = std::int64_t(to.channels) * 2;
    if (from.rate <= 0 || to.rate <= 0 || fromFrame <= 0 || toFrame <= 0)
        return out;
    const bool same = offsetSeconds == 0 && from.rate == to.rate && from.channels == to.channels;
    for (MarkerRecord r : stored) {
        if (same) {
            // Where it was, to the byte: a renamed or moved copy.
            if (r.position >= 0 && r.position < to.streamLength) {
                r.selected = false;
                out.push_back(std::move(r));
            }
            continue;
        }
        // Whole frames become seconds, then frames of the opened format. In stereo, byte 176400 at
        // 44100 Hz is 1 s; an offset of 0.5 s makes it 1.5 s, which at 48000 Hz is frame 72000,
        // byte 288000.
        const double seconds = double(r.position / fromFrame) / from.rate + offsetSeconds;
        const std::int64_t position = std::llround(seconds * to.rate) * toFrame;
        // Seconds are tested as well because a time just below zero rounds to position 0 and would
        // otherwise be kept.
        if (seconds < 0 || position < 0 || position >= to.streamLength)
            continue;
        r.position = position;
        r.selected = false;
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace loopdeck

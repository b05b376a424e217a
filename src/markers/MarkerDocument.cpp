/*
 * Ties the markers of the player's open file to the loop, the undo history and the store on disk.
 * An edit changes the collection, in most cases commits a snapshot of it, and then emits
 * markersChanged; undo and redo rebuild the collection from a snapshot. Loop flags on markers and
 * the loop's bounds are kept in step in both directions, by applyLoopFlags and
 * setLoopFlagsFromLoop. Loading remembers the store's path and fingerprint, and saving compares
 * them before it writes, so a load has to come first for a foreign change to be noticed.
 */
#include "markers/MarkerDocument.h"

#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "common/AtomicFile.h"
#include "common/FileKey.h"
#include "markers/SnapshotLine.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck {

MarkerDocument::MarkerDocument(Player &player, LoopControl &loop, QString markersFolder, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_loop(loop)
    , m_store(std::move(markersFolder))
{
    // When the player gives up a region by itself, the flags must follow, or markers would still
    // claim bounds the loop no longer has.
    connect(&m_player, &Player::loopFellBackToWholeFile, this, &MarkerDocument::setLoopFlagsFromLoop);
}

int MarkerDocument::addMarker(std::int64_t position, bool select, bool commit)
{
    const int index = m_markers.addMarker(position, select);
    // The position is taken: nothing changed, so there is no history step and no signal.
    if (index < 0)
        return -1;
    if (commit)
        commitMarkerSnapshot();
    Q_EMIT markersChanged();
    return index;
}

void MarkerDocument::commitMarkerSnapshot()
{
    // Each step holds the whole marker set, not a difference, so a restore needs no other step.
    m_history.commit(snapshotOf(m_markers));
}

void MarkerDocument::restoreMarkerSnapshot()
{
    // addMarker is used first to refuse a repeated position; the full record, with name, selection
    // and flags, then replaces the default one.
    m_markers.clear();
    for (const MarkerRecord &line : parseSnapshot(m_history.current())) {
        const int index = m_markers.addMarker(line.position, false);
        if (index < 0)
            continue;
        m_markers.at(index) = line;
    }
    // Comes before the signal, so that listeners find loop and markers in agreement.
    applyLoopFlags();
    Q_EMIT markersChanged();
}

void MarkerDocument::applyLoopFlags()
{
    // Starts first, then ends: the line order of a snapshot does not matter.
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    // If several markers carry the same flag, the last one in z-order decides.
    for (const auto &m : m_markers.markers()) {
        if (m.isLoopStart)
            start = m.position;
        if (m.isLoopEnd)
            end = m.position;
    }
    // Without flags the loop stays as it is, so undoing to a snapshot without them does not move
    // it.
    if (!start && !end)
        return;
    // Setting the end also when only the start moved lets the player check the
    // region (a start past the old end falls back to the whole file).
    m_loop.setRegion(start ? *start : m_loop.start(), end ? *end : m_loop.end());
}

void MarkerDocument::undoMarkers()
{
    if (m_history.isEmpty())
        return;
    m_history.undo();
    restoreMarkerSnapshot();
}

void MarkerDocument::redoMarkers()
{
    if (m_history.isEmpty())
        return;
    m_history.redo();
    restoreMarkerSnapshot();
}

void MarkerDocument::deleteSelectedMarkers()
{
    // The loop keeps its bounds even when a marker on one of them is deleted.
    m_markers.removeSelected();
    commitMarkerSnapshot();
    Q_EMIT markersChanged();
}

bool MarkerDocument::clearAllMarkers(const Asker &ask)
{
    if (m_markers.isEmpty() || ask(u"Delete all markers?"_s, Choices::YesNo) != Answer::Yes)
        return false;
    m_markers.clear();
    // The lower limit matters for a stream length of 0, where the end would be -1.
    m_loop.setRegion(0, std::max<std::int64_t>(0, m_player.streamLength() - 1));
    commitMarkerSnapshot();
    Q_EMIT markersChanged();
    return true;
}

void MarkerDocument::importMarkers(const std::vector<MarkerRecord> &records, bool replace)
{
    const std::int64_t length = m_player.streamLength();
    // Set when a marker already here bounds the loop. The imported flags are then dropped, so
    // adding markers to a file with a chosen loop does not move that loop.
    bool loopKept = false;
    if (replace) {
        m_markers.clear();
        m_loop.setRegion(0, std::max<std::int64_t>(0, length - 1));
    } else {
        for (const MarkerRecord &m : m_markers.markers())
            loopKept = loopKept || m.isLoopStart || m.isLoopEnd;
    }
    for (const MarkerRecord &r : records) {
        // With a length of 1000, positions 0 to 999 are accepted.
        if (r.position < 0 || r.position >= length)
            continue;
        const int index = m_markers.addMarker(r.position, false);
        if (index < 0)
            continue;
        // Copied field by field, so an imported marker does not arrive selected. At a taken
        // position the marker already there keeps its name.
        MarkerRecord &added = m_markers.at(index);
        added.markerName = r.markerName;
        added.isLoopStart = r.isLoopStart && !loopKept;
        added.isLoopEnd = r.isLoopEnd && !loopKept;
    }
    if (!loopKept)
        applyLoopFlags();
    // One commit after the whole list, so a single undo takes back the import.
    commitMarkerSnapshot();
    Q_EMIT markersChanged();
}

void MarkerDocument::setLoopFlagsFromLoop()
{
    setLoopFlags(m_player.loopStart(), m_player.loopEnd());
}

void MarkerDocument::setLoopFlags(std::int64_t loopStart, std::int64_t loopEnd)
{
    // No history step: a change of the loop alone is not undone, and the flags enter the next
    // snapshot that is committed.
    m_markers.setLoopFlagsFrom(loopStart, loopEnd);
    Q_EMIT markersChanged();
}

int MarkerDocument::clickMarker(int index, Click how)
{
    // The index is valid only for the order before bringToFront, so selecting comes first in the
    // first two cases; the caller must go on with the returned index. An index of -1 with
    // Click::Only just clears the selection.
    switch (how) {
    case Click::Only:
        m_markers.selectOnlyMarker(index);
        index = m_markers.bringToFront(index);
        break;
    case Click::Toggle:
        m_markers.toggleMarkerSelection(index);
        index = m_markers.bringToFront(index);
        break;
    case Click::Range:
        // The range runs from an anchor to the clicked marker, which must be last.
        index = m_markers.bringToFront(index);
        m_markers.rangeSelectMarkers();
        break;
    }
    Q_EMIT markersChanged();
    return index;
}

void MarkerDocument::selectAllMarkers()
{
    m_markers.selectAllMarkers();
    Q_EMIT markersChanged();
}

void MarkerDocument::deselectAllMarkers()
{
    m_markers.deselectAllMarkers();
    Q_EMIT markersChanged();
}

void MarkerDocument::invertMarkerSelection()
{
    m_markers.invertMarkerSelection();
    Q_EMIT markersChanged();
}

// Commits no history step, so a caller that wants the move undoable commits afterwards. The index
// must be valid, and the position is neither limited to the file nor tested for another marker.
int MarkerDocument::moveMarker(int index, std::int64_t position)
{
    MarkerRecord &marker = m_markers.at(index);
    if (marker.position == position)
        return index;
    marker.position = position;
    if (marker.isLoopStart)
        m_loop.setStart(position);
    if (marker.isLoopEnd)
        m_loop.setEnd(position);
    // Must follow the last use of marker: the rotation puts another record where the reference
    // points.
    index = m_markers.bringToFront(index);
    Q_EMIT markersChanged();
    return index;
}

void MarkerDocument::moveSelectedMarkers(std::int64_t delta)
{
    const std::int64_t last = m_player.streamLength() - 1;
    for (int i = 0; i < m_markers.count(); ++i) {
        // Read through the const at(), so only markers that really move are noted for a recount.
        const MarkerRecord &seen = std::as_const(m_markers).at(i);
        const std::int64_t moved = seen.position + delta;
        // Each marker is judged alone: with a length of 1000 and a delta of 50, a selected 900
        // goes to 950 while a selected 980 stays.
        if (!seen.selected || moved < 0 || moved > last)
            continue;
        MarkerRecord &m = m_markers.at(i);
        m.position = moved;
        if (m.isLoopStart)
            m_loop.setStart(moved);
        if (m.isLoopEnd)
            m_loop.setEnd(moved);
    }
    commitMarkerSnapshot();
    Q_EMIT markersChanged();
}

bool MarkerDocument::renameMarker(int index, const QString &name)
{
    // The range test has to stand before at(), which does not check. An unchanged name makes no
    // history step.
    if (index < 0 || index >= m_markers.count() || m_markers.at(index).markerName == name)
        return false;
    m_markers.at(index).markerName = name;
    commitMarkerSnapshot();
    Q_EMIT markersChanged();
    return true;
}

MarkerDocument::Edit::~Edit()
{
    // Committed before the signal, so listeners find the history up to date. Early returns in the
    // scope that holds the edit come through here too.
    if (m_commit)
        m_doc.commitMarkerSnapshot();
    Q_EMIT m_doc.markersChanged();
}

bool MarkerDocument::saveMarkers(const QString &audioPath)
{
    const QString path = audioPath.isEmpty() ? m_player.currentFile() : audioPath;
    // Always the length of the open stream, so a path passed in must belong to that stream; path
    // and length together determine the store.
    const std::int64_t length = m_player.streamLength();
    if (path.isEmpty() || length <= 0)
        return false;
    const QString store = m_store.pathFor(path, length);
    // Another player on the same data folder may have stored this file's
    // markers since they were loaded here: never replace those unasked.
    if (!store.isEmpty() && store == m_loadedStore && m_loadedPrint.changedTo(MarkerStore::fingerprintOf(store))) {
        // Without anyone to ask, the conflict counts as Cancel and the stored markers stay
        // untouched.
        switch (m_conflictAsker ? m_conflictAsker(conflictQuestion()) : StoreConflict::Cancel) {
        case StoreConflict::KeepMine:
            break;
        case StoreConflict::TakeTheirs:
            // Drops the markers and history here and takes the new fingerprint; there is nothing
            // left to write, so this counts as success.
            readStore();
            return true;
        case StoreConflict::Merge:
            // Goes on to the normal save below, which writes the merged set.
            mergeStored(store);
            break;
        case StoreConflict::Cancel:
            // A user who chose Cancel knows why nothing was written; without a question the reason
            // has to be told.
            if (!m_conflictAsker)
                notify(saveFailedMessage(u"The markers"_s, store,
                                         u"another Loopdeck window stored other markers there since they were loaded"_s));
            return false;
        }
    }
    QString why;
    // Lines the last load could not read would be gone after this save: the
    // store as it was is kept beside it first, and the user told once.
    if (!store.isEmpty() && store == m_unreadStore && QFileInfo::exists(store)) {
        // If the copy cannot be made, the save stops before it writes, because the unread lines
        // exist only in that store.
        const QString kept = keepAside(store, false, &why);
        if (kept.isEmpty()) {
            notify(saveFailedMessage(u"The markers"_s, store, u"the lines that could not be read could not be kept: "_s + why));
            return false;
        }
        notify(u"Some lines of the stored markers could not be read. The store as it was is kept as:\r\n"_s + kept);
        // Cleared once the copy exists, so later saves do not make another.
        m_unreadStore.clear();
    }
    if (!m_store.save(path, length, m_markers, &why)) {
        notify(saveFailedMessage(u"The markers"_s, store.isEmpty() ? m_store.folder() : store, why));
        return false;
    }
    m_loadedStore = store;
    // Taken again after the write, or the next save would mistake this one for a change by another
    // window.
    m_loadedPrint = MarkerStore::fingerprintOf(store);
    // Stored now: an older recovery copy would only bring back what this replaced.
    QFile::remove(MarkerStore::recoveryPathOf(store));
    Q_EMIT stored(path, store);
    return true;
}

void MarkerDocument::mergeStored(const QString &store)
{
    const auto theirs = m_store.load(store);
    if (!theirs)
        return;
    const std::int64_t length = m_player.streamLength();
    // Ours keep their places, names and the loop; theirs fill the positions
    // ours leave free, without a say in the loop.
    for (MarkerRecord line : theirs->markers) {
        if (line.position < 0 || line.position >= length)
            continue;
        // With ours at 100 and 500 and theirs at 500 and 800, the result is 100, our 500 and their
        // 800.
        const int index = m_markers.addMarker(line.position, false);
        if (index < 0)
            continue;
        line.selected = false;
        line.isLoopStart = false;
        line.isLoopEnd = false;
        m_markers.at(index) = line;
    }
    // The merge becomes a history step of its own before the save goes on.
    commitMarkerSnapshot();
    Q_EMIT markersChanged();
}

QString MarkerDocument::conflictQuestion() const
{
    return u"The stored markers for:\r\n%1\r\nwere changed by another Loopdeck window after this one loaded them.\r\n"
           "Keep mine (replace theirs), take theirs (drop mine) or merge both?"_s
        .arg(fileNameOf(m_player.currentFile()));
}

void MarkerDocument::notify(const QString &message) const
{
    if (m_notifier)
        m_notifier(message);
}

void MarkerDocument::loadMarkers()
{
    // The flag holds for one reopen: the markers and history in memory stay, and the next load
    // reads the store again.
    if (m_player.keepMarkersOnReopen()) {
        m_player.setKeepMarkersOnReopen(false);
        return;
    }
    // Has to run first: it sets m_loadedStore, from which offerRecovery derives the copy's path,
    // and a recovered set is laid over the stored one.
    readStore();
    offerRecovery();
}

bool MarkerDocument::keepRecoveryCopy()
{
    const QString path = m_player.currentFile();
    const std::int64_t length = m_player.streamLength();
    // True here means that nothing is at risk, not that a copy was written.
    if (!hasUnsavedChanges() || path.isEmpty() || length <= 0)
        return true;
    QString why;
    if (m_store.saveRecovery(path, length, m_markers, &why))
        return true;
    const QString store = m_store.pathFor(path, length);
    notify(saveFailedMessage(u"The unsaved markers"_s,
                             store.isEmpty() ? m_store.folder() : MarkerStore::recoveryPathOf(store), why));
    return false;
}

void MarkerDocument::offerRecovery()
{
    // Without an asker the copy stays on disk.
    if (!m_recoveryAsker || m_loadedStore.isEmpty())
        return;
    const QString copy = MarkerStore::recoveryPathOf(m_loadedStore);
    if (!QFileInfo::exists(copy))
        return;
    // A copy that cannot be loaded brings no question and is treated as No. A Yes is therefore
    // possible only when recovered holds a value.
    const auto recovered = m_store.load(copy);
    // Cancel (or a question cut short by the end of the player) keeps the copy
    // for the next open.
    const Answer answer = recovered ? m_recoveryAsker(recoveryQuestion(), Choices::YesNoCancel) : Answer::No;
    if (answer == Answer::Cancel)
        return;
    if (answer == Answer::Yes) {
        const std::int64_t length = m_player.streamLength();
        // The recovered set replaces the stored markers; the two are not mixed.
        m_markers.clear();
        for (const MarkerRecord &line : recovered->markers) {
            if (line.position >= length)
                continue;
            const int index = m_markers.addMarker(line.position, false);
            if (index >= 0)
                m_markers.at(index) = line;
        }
        applyLoopFlags();
        // Over the stored set, so they count as unsaved until stored.
        commitMarkerSnapshot();
        Q_EMIT markersChanged();
    }
    // Reached after Yes and after No. After Yes the markers are only in memory until they are
    // stored or a new recovery copy is written.
    QFile::remove(copy);
}

QString MarkerDocument::recoveryQuestion() const
{
    return u"Markers of this file were not saved when Loopdeck was ended. Restore them?\r\nFile: "_s
        + fileNameOf(m_player.currentFile()) + u"\r\nNo discards them; Cancel asks again at the next open."_s;
}

void MarkerDocument::readStore()
{
    // All state of the previous file goes first, so without a file or a readable store the
    // document is empty. An empty m_loadedStore also turns off the conflict test in saveMarkers.
    m_history.clear();
    m_markers.clear();
    m_skippedLines = 0;
    m_unreadStore.clear();
    m_loadedStore.clear();
    m_loadedPrint = {};
    const std::int64_t length = m_player.streamLength();
    if (!m_player.currentFile().isEmpty() && length > 0) {
        const QString store = m_store.pathFor(m_player.currentFile(), length);
        // Taken before the read: a write in between then shows as a change at
        // the next save, never the other way round.
        m_loadedStore = store;
        m_loadedPrint = MarkerStore::fingerprintOf(store);
        // A store that cannot be loaded leaves m_loadedStore set, so a recovery copy is still
        // looked for when no markers were ever stored.
        if (auto loaded = m_store.load(store)) {
            m_skippedLines = loaded->malformedLines;
            for (const MarkerRecord &line : loaded->markers) {
                // A position past the end cannot come from this file's markers.
                if (line.position >= length) {
                    // Counted with the malformed lines, so it also causes the store to be kept
                    // aside: 2 malformed lines and 1 past the end are reported as 3.
                    ++m_skippedLines;
                    continue;
                }
                // The first line at a position wins.
                const int index = m_markers.addMarker(line.position, false);
                if (index >= 0)
                    m_markers.at(index) = line;
            }
            applyLoopFlags();
            if (m_skippedLines > 0) {
                m_unreadStore = store;
                // Told now, while the user can still look at the file as it is.
                notify(u"%1 line(s) of the stored markers could not be read and are left out.\r\nFile: %2\r\n"
                       "The store as it is will be kept beside itself when the markers are next stored."_s
                           .arg(m_skippedLines)
                           .arg(store));
            }
        }
    }
    // Runs even for an empty set: this is the first step of the new history, the state that undo
    // leads back to.
    commitMarkerSnapshot();
    Q_EMIT markersChanged();
}

QString MarkerDocument::storeQuestion() const
{
    return u"Store and overwrite existing markers for:\r\n"_s + fileNameOf(m_player.currentFile());
}

QString MarkerDocument::unsavedQuestion() const
{
    return u"Markers have not been saved. Save now?\r\nFile: "_s + fileNameOf(m_player.currentFile());
}

bool MarkerDocument::storeMarkers(const Asker &ask)
{
    if (m_player.currentFile().isEmpty() || m_player.streamLength() <= 0)
        return false;
    if (ask(storeQuestion(), Choices::YesNo) != Answer::Yes)
        return false;
    if (!saveMarkers(m_player.currentFile()))
        return false; // the history stays, so the changes still count as unsaved
    // Reading the store back starts a fresh history, which ends the unsaved state; saveMarkers
    // leaves the history alone when it writes.
    loadMarkers();
    return true;
}

Answer MarkerDocument::offerToSave(const Asker &ask)
{
    // No lets the caller go on, as there is nothing to lose.
    if (!hasUnsavedChanges())
        return Answer::No;
    const Answer answer = ask(unsavedQuestion(), Choices::YesNoCancel);
    // A failed save, or a conflict the user cancelled, becomes Cancel, so the caller does not go
    // on as if the markers were stored.
    if (answer == Answer::Yes && !saveMarkers(m_player.currentFile()))
        return Answer::Cancel;
    return answer;
}

} // namespace loopdeck

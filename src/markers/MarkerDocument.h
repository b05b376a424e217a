#pragma once

#include "common/Notifier.h"
#include "markers/Asker.h"
#include "markers/MarkerCollection.h"
#include "markers/MarkerHistory.h"
#include "markers/MarkerStore.h"

#include <QObject>

namespace loopdeck {

class LoopControl;
class Player;

// The markers of the open file with their undo history and their store. Loop
// boundaries are changed only through the loop control, whose player checks
// the region and re-arms the loop; the markers' loop flags follow the player's
// loop when it falls back to the whole file.
//
// UI thread only.
class MarkerDocument : public QObject
{
    Q_OBJECT

public:
    MarkerDocument(Player &player, LoopControl &loop, QString markersFolder = {}, QObject *parent = nullptr);

    // Read-only: every change goes through the operations below, which signal
    // markersChanged (and commit a history step where the change is one).
    const MarkerCollection &markers() const { return m_markers; }
    const MarkerHistory &history() const { return m_history; }
    Player &player() const { return m_player; }
    LoopControl &loop() const { return m_loop; }
    MarkerStore &store() { return m_store; }

    // Appends a marker (none at an occupied position: -1); optionally selects only
    // it and commits a history step.
    int addMarker(std::int64_t position, bool select, bool commit);
    void commitMarkerSnapshot();
    // Replaces the markers by the history's current snapshot and sets the loop from
    // its flagged markers; a snapshot without flags leaves the loop alone.
    void restoreMarkerSnapshot();
    void undoMarkers();
    void redoMarkers();
    // Removes the selected markers (the loop stays) and commits.
    void deleteSelectedMarkers();
    // After "Delete all markers?" is answered Yes: no markers, the whole file as
    // loop, one history step. Nothing without markers. True when cleared.
    bool clearAllMarkers(const Asker &ask);
    // Markers read from another tool's file, as one history step (unsaved until
    // stored). Replace drops the shown ones and takes the loop from the new
    // flags (else the whole file); add keeps them, and a loop they flag stays.
    // Markers outside the file or on a taken position are left out.
    void importMarkers(const std::vector<MarkerRecord> &records, bool replace);
    // Every marker's loop flags become whether it sits on the player's loop
    // boundaries, or on the given ones. No history step.
    void setLoopFlagsFromLoop();
    void setLoopFlags(std::int64_t loopStart, std::int64_t loopEnd);

    // Selection; none of it is a history step. A clicked marker comes to the
    // front: clickMarker returns its new index.
    enum class Click { Only, Toggle, Range };
    int clickMarker(int index, Click how);
    void selectAllMarkers();
    void deselectAllMarkers();
    void invertMarkerSelection();

    // Moves one marker (a drag: the history step is committed when it ends) and
    // brings it to the front; a loop boundary marker takes the loop boundary
    // along. Returns its new index; nothing happens when it is already there.
    int moveMarker(int index, std::int64_t position);
    // Moves every selected marker by delta bytes, except those that would leave
    // the file; loop boundary markers take the loop along. One history step, also
    // when nothing moved.
    void moveSelectedMarkers(std::int64_t delta);
    // A new name is one history step; the same name changes nothing. False when
    // nothing changed.
    bool renameMarker(int index, const QString &name);

    // Several changes at once, made through the collection this hands out while
    // it lives; when it ends it commits one history step (when asked) and
    // signals once. Keep it short-lived: a change made through a reference kept
    // past it would never be redrawn.
    class Edit
    {
    public:
        Edit(const Edit &) = delete;
        Edit &operator=(const Edit &) = delete;
        ~Edit();
        MarkerCollection &operator*() const { return m_doc.m_markers; }
        MarkerCollection *operator->() const { return &m_doc.m_markers; }

    private:
        friend class MarkerDocument;
        Edit(MarkerDocument &doc, bool commit) : m_doc(doc), m_commit(commit) {}
        MarkerDocument &m_doc;
        bool m_commit;
    };
    enum class Step { None, Commit };
    [[nodiscard]] Edit edit(Step step) { return Edit(*this, step == Step::Commit); }

    // Who is told about a failed save or a store kept aside (nobody unless set).
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    const Notifier &notifier() const { return m_notifier; }
    // Who decides when the store was changed by someone else since it was
    // loaded (see saveMarkers). Unset, such a save is refused and told.
    void setConflictAsker(ConflictAsker asker) { m_conflictAsker = std::move(asker); }
    // Who is asked at an open whether markers kept by keepRecoveryCopy() come
    // back (Yes/No/Cancel); unset, nothing is offered and the copy stays.
    void setRecoveryAsker(Asker asker) { m_recoveryAsker = std::move(asker); }

    // Writes the store of the file whose markers are shown (empty: the current
    // file). False when it could not be written; the old store then stays, the
    // markers stay as they are and the user is told the file and the reason.
    // When the store was loaded with lines that could not be read, it is first
    // kept beside itself (numbered ".bad"), so the save drops nothing unseen.
    // When someone else has written the store since it was loaded, the conflict
    // asker decides first: keep mine writes these, take theirs shows the stored
    // markers instead (nothing written, true), merge adds theirs and writes,
    // cancel writes nothing (false).
    bool saveMarkers(const QString &audioPath = {});
    // Replaces the markers by the current file's store and starts a new history
    // with them. When the player keeps the markers for a reopen, only clears that.
    // A recovery copy of the file's markers is then offered: Yes shows them as
    // an unsaved change over the stored ones, No drops the copy, Cancel keeps
    // it for the next open.
    void loadMarkers();
    // The player is being ended without a chance to ask (a signal): unsaved
    // markers are kept beside their store for the next open of the file. True
    // when there was nothing to keep or the copy was written; a failure is told.
    bool keepRecoveryCopy();
    // Malformed lines the last load skipped.
    int skippedLines() const { return m_skippedLines; }
    // The markers changed since they were loaded or stored.
    bool hasUnsavedChanges() const { return m_history.size() > 1; }

    // The store button and Ctrl+S: asks before overwriting; on Yes stores and
    // reloads, so the stored state is the only history step. True when stored.
    bool storeMarkers(const Asker &ask);
    // Before the file is closed or replaced: with unsaved changes asks whether to
    // save them. Yes saves; a save that fails answers Cancel, so the caller keeps
    // the markers on screen. Without unsaved changes the answer is No, unasked.
    Answer offerToSave(const Asker &ask);

    QString storeQuestion() const;
    QString unsavedQuestion() const;
    QString conflictQuestion() const;
    QString recoveryQuestion() const;

Q_SIGNALS:
    // The markers or their flags changed: redraw the tags.
    void markersChanged();
    // The store of audioPath was written (saveMarkers succeeded).
    void stored(const QString &audioPath, const QString &storePath);

private:
    void applyLoopFlags();
    void notify(const QString &message) const;
    // loadMarkers without the reopen exception.
    void readStore();
    // Adds the stored markers at positions the shown ones leave free; one step.
    void mergeStored(const QString &store);
    void offerRecovery();

    Player &m_player;
    LoopControl &m_loop;
    MarkerCollection m_markers;
    MarkerHistory m_history;
    MarkerStore m_store;
    int m_skippedLines = 0;
    QString m_unreadStore; // the loaded store, while it holds lines not read
    // The store as it was when the shown markers were loaded from or written to it.
    QString m_loadedStore;
    MarkerStore::Fingerprint m_loadedPrint;
    Notifier m_notifier;
    ConflictAsker m_conflictAsker;
    Asker m_recoveryAsker;
};

} // namespace loopdeck

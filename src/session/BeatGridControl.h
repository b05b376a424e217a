#pragma once

#include "beats/BeatGrid.h"
#include "beats/FileGrid.h"
#include "beats/GridEdits.h"
#include "common/Notifier.h"
#include "markers/MarkerStore.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace loopdeck {

// The beat grid of the open file: found after each open on a worker thread
// below normal priority (the cached grid first, a MIDI file's from its tempo
// map, else the analysis of the sound), given up when the file closes or
// another one opens.
//
// The user's corrections (GridEdits) apply to the grid found; each one is
// written at once to the grid line of the file's marker store and applied
// again at the next open. A tapped tempo has the tracker run again, held to it.
//
// Threads: UI thread only. The workers touch nothing of this object: each
// works on its own copy of the path and its own cancel flag, and hands its
// result back as a queued call that a newer file's generation ignores. The
// destructor cancels every worker and waits for it (each stops within one
// block of decoding).
class BeatGridControl : public QObject
{
    Q_OBJECT

public:
    enum class State {
        NoFile,    // no file open
        Analysing, // the file's grid is being found
        Ready,     // grid() is the file's (possibly without beats: no steady beat)
        Failed,    // the file gave no grid: failure() says why
    };

    // cacheFolder ends with a separator; empty: no cache is read or written.
    // The corrections go to the marker stores in markersFolder.
    explicit BeatGridControl(QString cacheFolder, QString markersFolder = {}, QObject *parent = nullptr);
    ~BeatGridControl() override;

    // Who is told that corrections could not be stored (nobody unless set).
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }

    // A file was opened: its grid is looked for, any earlier search given up.
    // streamLength (bytes) finds its marker store.
    void fileOpened(const QString &path, std::int64_t streamLength = 0);
    // The file closed: the search is given up and there is no grid.
    void fileClosed();

    State state() const { return m_state; }
    // The open file's grid; without beats until it is ready, or when the file
    // has no steady beat.
    const beats::BeatGrid &grid() const { return m_grid; }
    const QString &failure() const { return m_failure; }
    const QString &currentFile() const { return m_path; }
    // A worker is still running (also one given up that has not yet stopped).
    bool working() const;

    // Corrections, each one action. They need a grid with beats (else they do
    // nothing and return false) and one that stays in the sensible range.
    const beats::GridEdits &edits() const { return m_edits; }
    bool halveTempo();
    bool doubleTempo();
    bool shiftDownbeat(int beats);
    // The beat nearest this frame starts a bar.
    bool barStartsAt(std::int64_t frame);
    bool nudge(double ms);
    bool setBeatsPerBar(int beatsPerBar);
    // Back to the grid as found.
    bool resetCorrections();
    // One tap of tap tempo at `ms` of a steady clock. From the fourth tap on,
    // a pause of kTapPauseMs (or the next tap after a longer pause, which
    // starts a new count) takes the taps' tempo: the tracker runs again held to it.
    void tap(std::int64_t ms);
    // The tracker runs again held to `bpm` (what the taps end in).
    bool holdToTempo(double bpm);
    static constexpr int kTapPauseMs = 1500;

Q_SIGNALS:
    // grid() or state() changed.
    void gridChanged();
    // Something the user should know that is no failure of the grid itself
    // (the cache could not be written), for the status line.
    void notice(const QString &text);

private:
    struct Worker;
    void start(double tempoHint);
    bool applyCorrection(const beats::GridEdits &edits);
    void storeEdits();
    void finishTaps();
    void cancelAll();
    void reapFinished();
    void deliver(quint64 generation, beats::FileGrid result);

    QString m_cacheFolder;
    MarkerStore m_store;
    Notifier m_notifier;
    QString m_path;
    std::int64_t m_streamLength = 0;
    beats::BeatGrid m_tracked; // as found; m_grid is it corrected
    beats::GridEdits m_edits;
    std::vector<double> m_taps; // seconds
    QTimer m_tapPause;
    State m_state = State::NoFile;
    beats::BeatGrid m_grid;
    QString m_failure;
    quint64 m_generation = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace loopdeck

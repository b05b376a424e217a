#pragma once

#include "beats/FileGrid.h"
#include "beats/BeatGrid.h"

#include <QObject>
#include <QString>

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
    explicit BeatGridControl(QString cacheFolder, QObject *parent = nullptr);
    ~BeatGridControl() override;

    // A file was opened: its grid is looked for, any earlier search given up.
    void fileOpened(const QString &path);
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

Q_SIGNALS:
    // grid() or state() changed.
    void gridChanged();
    // Something the user should know that is no failure of the grid itself
    // (the cache could not be written), for the status line.
    void notice(const QString &text);

private:
    struct Worker;
    void start();
    void cancelAll();
    void reapFinished();
    void deliver(quint64 generation, beats::FileGrid result);

    QString m_cacheFolder;
    QString m_path;
    State m_state = State::NoFile;
    beats::BeatGrid m_grid;
    QString m_failure;
    quint64 m_generation = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace loopdeck

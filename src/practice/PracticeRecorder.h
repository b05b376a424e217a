#pragma once

#include "common/Notifier.h"
#include "practice/PracticeHistory.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace loopdeck {

// Records practice as it happens: each loop pass that ends adds to the sitting
// on its passage (time, passes, misses, the speed played, the best clean
// speed). A sitting ends when another passage is played, the file closes, or
// no pass ended for kNewSittingAfterSecs.
//
// It writes the history when a sitting ends and, during a long one, at most
// every kSaveEverySecs (when a pass ends), so a kill loses at most that much.
// A failed write is told once (until a write succeeds again); what is in
// memory stays and is written at the next chance.
//
// The clock gives the wall time (tests give their own). UI thread only.
class PracticeRecorder
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 kNewSittingAfterSecs = 30 * 60;
    static constexpr qint64 kSaveEverySecs = 60;

    // Reads the history at `path` (a file that cannot be read is told when a
    // notifier is set, and kept aside at the first save).
    explicit PracticeRecorder(QString path, Clock clock = {});

    // Also tells at once that the history file could not be read, if so.
    void setNotifier(Notifier notifier);
    // Another player holds the data folder: record in memory, write nothing.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    const QString &path() const { return m_path; }
    const PracticeHistory &history() const { return m_history; }
    // Why the history file could not be read (empty: read, no file yet, or
    // already told through the notifier).
    const QString &loadError() const { return m_loadError; }

    // A pass of `passage` ended, played at `speedPercent`, marked missed or not.
    // An invalid passage (no file, no length) is not recorded.
    void passEnded(const Passage &passage, int speedPercent, bool missed);
    // The sitting ends (another file, the close); written when it changed.
    void endSitting();
    // Writes the history now if anything changed since the last write; true
    // when nothing is left unwritten.
    bool save();
    bool unsaved() const { return m_dirty; }

    // Where "resume" begins: the latest clean speed on this passage.
    std::optional<int> lastCleanSpeed(const Passage &passage) const { return m_history.lastCleanSpeed(passage); }

private:
    QString m_path;
    Clock m_clock;
    Notifier m_notify;
    PracticeHistory m_history;
    QString m_loadError;
    std::optional<std::size_t> m_open; // the sitting going on
    QDateTime m_lastPass;
    QDateTime m_lastSave;
    bool m_dirty = false;
    bool m_failureTold = false;
    bool m_readOnly = false;
};

} // namespace loopdeck

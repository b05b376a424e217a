/*
 * Collects finished passes into sessions and decides when to write them. passEnded either extends
 * the session that m_open points to or closes it and starts another, then saves if the interval
 * has passed. m_dirty stays set until a write succeeds, so later calls try again.
 */
#include "practice/PracticeRecorder.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

PracticeRecorder::PracticeRecorder(QString path, Clock clock)
    : m_path(std::move(path))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    m_history.load(m_path, &m_loadError);
}

void PracticeRecorder::setNotifier(Notifier notifier)
{
    m_notify = std::move(notifier);
    if (m_notify && !m_loadError.isEmpty())
        m_notify(u"The practice history could not be read; it is kept aside as it is at the next save.\r\nFile: "_s
                 + m_path + u"\r\n"_s + m_loadError);
    m_loadError.clear();
}

void PracticeRecorder::passEnded(const Passage &passage, int speedPercent, bool missed)
{
    if (!passage.valid() || passage.end > passage.streamLength)
        return;
    const QDateTime now = m_clock();
    const int speed = std::clamp(speedPercent, 1, 1000);
    // Bytes give the length at normal speed, which the speed then stretches: 1,764,000 bytes at
    // 176,400 per second are 10 s, and 20 s at 50 percent.
    const double seconds = double(passage.end - passage.start) / double(passage.bytesPerSecond()) * 100.0 / speed;
    const bool sameSitting = m_open && m_history.sessions()[*m_open].passage.samePassage(passage)
                             && m_lastPass.isValid() && m_lastPass.secsTo(now) <= kNewSittingAfterSecs;
    if (!sameSitting) {
        // This must come before add(), which can shift the indexes that m_open relies on.
        endSitting();
        PracticeSession s;
        s.passage = passage;
        // The pass has just ended, so its start lies its own playing time back.
        s.when = now.addMSecs(-qint64(seconds * 1000)).toUTC();
        m_open = m_history.add(std::move(s));
    }
    PracticeSession &s = m_history.at(*m_open);
    s.passage.name = passage.name; // a renamed marker: the sitting takes the new name
    // Whole milliseconds, as the file keeps them: what is read back equals
    // what was in memory.
    s.seconds = std::round((s.seconds + seconds) * 1000.0) / 1000.0;
    ++s.passes;
    ++s.speeds[speed];
    if (missed)
        ++s.misses;
    else
        s.bestClean = std::max(s.bestClean, speed);
    m_lastPass = now;
    m_dirty = true;
    // The first pass merely starts the save interval; with no earlier save there is nothing to
    // measure from.
    if (!m_lastSave.isValid())
        m_lastSave = now;
    if (m_lastSave.secsTo(now) >= kSaveEverySecs)
        save();
}

void PracticeRecorder::endSitting()
{
    m_open.reset();
    save();
}

bool PracticeRecorder::save()
{
    if (!m_dirty || m_readOnly)
        return !m_dirty;
    // Set before the attempt, so after a failure passEnded waits a full interval before its next
    // timed try.
    m_lastSave = m_clock();
    QString reason;
    if (!m_history.save(m_path, &reason)) {
        if (!m_failureTold && m_notify)
            m_notify(saveFailedMessage(u"The practice history"_s, m_path, reason));
        m_failureTold = true;
        return false;
    }
    m_dirty = false;
    m_failureTold = false;
    return true;
}

} // namespace loopdeck

#pragma once

#include "audio/engine/DecodeStream.h"
#include "waveform/PeakCache.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace loopdeck {

// The background peak scan of one opened file: tries the cache record first, else
// decodes the file from start to end and reduces every block of framesPerPeak
// frames to a left and a right peak.
//
// Threads: run() (scanPeaks) is the only code on the worker thread. It owns the
// decode stream it opens, so nothing else reads that stream while it runs. The
// working arrays are shared with the UI thread's progressive display under
// m_lock (withProgress). Everything else — the result, fromCache(), deletion — is
// for the UI thread once the thread has finished; the owner learns that through
// QThread::finished, which crosses to the UI thread as a queued signal.
//
// Each scanner keeps its own working arrays, so a cancelled or stale scanner that
// is still finishing its last block can never write into the arrays of the file
// opened after it.
class ScanThread : public QThread
{
    Q_OBJECT

public:
    using StreamFactory = std::function<std::unique_ptr<audio::DecodeStream>()>;

    struct Job
    {
        QString fileName;             // currentFile when the scan started
        QString cachePath;            // the cache record of that file
        std::int64_t streamLength = 0; // bytes of decoded audio
        std::int64_t frameCount = 0;
        audio::ChannelInfo info;
        int viewWidth = 0;            // columns of the main view
        StreamFactory openStream;     // called on the worker thread, only on a cache miss
    };

    explicit ScanThread(Job job, QObject *parent = nullptr);
    // Cancels and waits for the body to return (at most one block of decoding).
    ~ScanThread() override;

    const QString &scanFileName() const { return m_job.fileName; }
    // Any thread. The body stops at the next block and publishes nothing.
    void requestCancel() { m_cancelRequested.store(true); }
    bool cancelRequested() const { return m_cancelRequested.load(); }
    // Set for the whole duration of the body (waveBuilding).
    bool building() const { return m_building.load(); }

    // After finished: where the peaks came from, and the peaks themselves.
    bool fromCache() const { return m_fromCache; }
    int framesPerPeak() const { return m_framesPerPeak; }
    PeakArrays takeResult() { return std::move(m_result); }
    const PeakArrays &result() const { return m_result; }

    // Calls f(left, right, count) with the working arrays under the shared lock:
    // sized to the expected number of peaks, filled from the left while scanning;
    // once the scan has published, the result (the working arrays moved into it).
    template <typename F>
    void withProgress(F &&f) const
    {
        std::lock_guard lock(m_lock);
        const std::vector<std::int16_t> &left = m_published ? m_result.left : m_workLeft;
        const std::vector<std::int16_t> &right = m_published ? m_result.right : m_workRight;
        f(left.data(), right.data(), left.size());
    }

    // Sample frames per peak: 2 ms of audio at the rate (truncated to whole frames,
    // as the stream's seconds-to-bytes conversion does), lowered until the file
    // gives at least one peak per view column, never below 1.
    static int framesPerPeakFor(int rate, std::int64_t frameCount, int viewWidth);
    // One block of framesPerPeak interleaved frames to its (left, right) peaks:
    // the positive half-wave maxima (stereo per channel, other counts pooled), or
    // the raw first frame when a block is a single frame.
    static std::pair<std::int16_t, std::int16_t> reduceBlock(const std::int16_t *samples, int channels,
                                                             int framesPerPeak);

protected:
    void run() override;

private:
    void scanPeaks();

    Job m_job;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_building{false};

    mutable std::mutex m_lock; // guards m_workLeft / m_workRight, and m_result until finished
    std::vector<std::int16_t> m_workLeft;
    std::vector<std::int16_t> m_workRight;
    bool m_published = false; // the working arrays were moved into m_result

    // Written by the body, read by the UI thread after finished.
    bool m_fromCache = false;
    int m_framesPerPeak = 0;
    PeakArrays m_result;
};

} // namespace loopdeck

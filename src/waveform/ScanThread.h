#pragma once

#include "audio/engine/DecodeStream.h"
#include "identity/AudioFingerprint.h"
#include "waveform/PeakCache.h"
#include "waveform/PeakStore.h"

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
//
// The same pass makes the file's fingerprint (what it sounds like, for finding
// its markers after a rename or a re-encode); it is kept beside the cache record
// and read from there when the record answers.
//
// A long file's peaks never sit in memory: above keepInMemoryUpTo entries they go
// to a spill file as they are found (only their summary, a tenth of them, is kept
// for the progressive display), become the cache record at the end, and the
// result reads them from there. The cache record is written here, on the worker,
// so the window never waits for a long file's record to reach the disk.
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
        // Write the cache record after a complete scan (the window does; tests of
        // the scan alone need not). stillWanted, when set, is asked on the worker
        // right before: a scanner whose file is no longer open writes nothing.
        bool writeCache = false;
        std::function<bool()> stillWanted;
        // Fingerprint the sound while decoding (Chromaprint).
        bool fingerprint = false;
        // More peaks than this are kept in a file rather than in memory.
        std::size_t keepInMemoryUpTo = std::size_t(1) << 19;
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

    // After finished: where the peaks came from, and the peaks themselves (null
    // when there are none). The record was written when savedCache().
    bool fromCache() const { return m_fromCache; }
    bool savedCache() const { return m_savedCache; }
    int framesPerPeak() const { return m_framesPerPeak; }
    // Frames of a damaged file that could not be decoded and were scanned as
    // silence (0 when the peaks came from the cache).
    std::int64_t concealedFrames() const { return m_concealedFrames; }
    std::shared_ptr<const PeakStore> takeResult() { return std::move(m_result); }
    // After finished: the fingerprint of a complete scan, or the one kept with
    // the cache record (empty when there is none).
    const AudioFingerprint &fingerprint() const { return m_fingerprint; }
    static QString printPathOf(const QString &cachePath) { return cachePath + QStringLiteral(".print"); }
    const std::shared_ptr<const PeakStore> &result() const { return m_result; }

    // Calls f(left, right, count) with the working arrays under the shared lock:
    // sized to the expected number of peaks (a long file: to its summary), filled
    // from the left while scanning; once the scan has published, the result's
    // arrays (or summary) in their place.
    template <typename F>
    void withProgress(F &&f) const
    {
        std::lock_guard lock(m_lock);
        const std::vector<std::int16_t> *left = &m_workLeft, *right = &m_workRight;
        if (m_published && m_result) {
            left = m_result->inMemory() ? &m_result->arrays().left : &m_result->summaryLeft();
            right = m_result->inMemory() ? &m_result->arrays().right : &m_result->summaryRight();
        }
        f(left->data(), right->data(), std::min(left->size(), right->size()));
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

    // How much lower than the process the scan thread is scheduled.
    static constexpr int kNiceness = 5;

protected:
    void run() override;

private:
    void scanPeaks();
    bool loadCache(int bytesPerFrame);
    void publish(std::shared_ptr<const PeakStore> store);

    Job m_job;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_building{false};

    mutable std::mutex m_lock; // guards m_workLeft / m_workRight, and m_result until finished
    std::vector<std::int16_t> m_workLeft;  // the peaks, or for a long file their summary
    std::vector<std::int16_t> m_workRight;
    bool m_published = false; // m_result holds the peaks

    // Written by the body, read by the UI thread after finished.
    bool m_fromCache = false;
    bool m_savedCache = false;
    std::int64_t m_concealedFrames = 0;
    int m_framesPerPeak = 0;
    std::shared_ptr<const PeakStore> m_result;
    AudioFingerprint m_fingerprint;
};

} // namespace loopdeck

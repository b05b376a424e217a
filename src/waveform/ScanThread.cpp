#include "waveform/ScanThread.h"

#include <algorithm>
#include <cmath>

namespace loopdeck {

ScanThread::ScanThread(Job job, QObject *parent)
    : QThread(parent)
    , m_job(std::move(job))
{
}

ScanThread::~ScanThread()
{
    requestCancel();
    wait();
}

int ScanThread::framesPerPeakFor(int rate, std::int64_t frameCount, int viewWidth)
{
    int fpp = std::max(1, int(std::floor(0.002 * rate)));
    while (fpp > 1 && frameCount / fpp < viewWidth)
        --fpp;
    return fpp;
}

std::pair<std::int16_t, std::int16_t> ScanThread::reduceBlock(const std::int16_t *s, int channels, int framesPerPeak)
{
    if (framesPerPeak == 1) {
        if (channels == 2)
            return {s[0], s[1]};
        return {s[0], s[0]};
    }
    const int n = channels * framesPerPeak;
    if (channels == 2) {
        std::int16_t l = 0, r = 0;
        for (int i = 0; i < n; i += 2) {
            l = std::max(l, s[i]);
            r = std::max(r, s[i + 1]);
        }
        return {l, r};
    }
    std::int16_t m = 0;
    for (int i = 0; i < n; ++i)
        m = std::max(m, s[i]);
    return {m, m};
}

void ScanThread::run()
{
    m_building.store(true);
    scanPeaks();
    m_building.store(false);
}

void ScanThread::scanPeaks()
{
    const int channels = m_job.info.channels;
    const int bytesPerFrame = m_job.info.bytesPerFrame();
    if (auto cached = peakcache::load(m_job.cachePath, m_job.streamLength, bytesPerFrame)) {
        m_result = std::move(*cached);
        m_fromCache = true;
        return;
    }
    if (channels <= 0 || m_job.info.rate <= 0 || m_job.frameCount <= 0 || !m_job.openStream)
        return;

    const int fpp = framesPerPeakFor(m_job.info.rate, m_job.frameCount, m_job.viewWidth);
    m_framesPerPeak = fpp;
    const std::size_t expected = std::size_t(m_job.frameCount / fpp);
    {
        std::lock_guard lock(m_lock);
        m_workLeft.assign(expected, 0);
        m_workRight.assign(expected, 0);
    }
    if (m_cancelRequested.load())
        return;
    std::unique_ptr<audio::DecodeStream> stream = m_job.openStream();
    if (!stream || !stream->isValid() || stream->info().channels != channels)
        return;

    // Whole blocks are read a chunk at a time (fewer calls into the decoder); a
    // short read ends the scan after the complete blocks it delivered, as a short
    // single-block read would.
    const int blocksPerChunk = std::max(1, 16384 / fpp);
    const std::int64_t blockBytes = std::int64_t(fpp) * bytesPerFrame;
    std::vector<std::int16_t> buffer(std::size_t(blocksPerChunk) * fpp * channels);
    std::vector<std::int16_t> chunkLeft(blocksPerChunk), chunkRight(blocksPerChunk);
    std::int64_t bytesRead = 0;
    std::size_t count = 0;
    bool more = true;
    while (more && bytesRead < m_job.streamLength && count < expected) {
        if (m_cancelRequested.load())
            return; // nothing published; the owner ignores this scanner
        const int framesWanted = blocksPerChunk * fpp;
        const int got = stream->read(buffer.data(), framesWanted);
        if (got < framesWanted)
            more = false;
        const int blocks = std::max(0, got) / fpp;
        int used = 0;
        for (; used < blocks && count + used < expected; ++used) {
            if (bytesRead + blockBytes > m_job.streamLength) {
                more = false;
                break;
            }
            bytesRead += blockBytes;
            const auto [l, r] = reduceBlock(buffer.data() + std::size_t(used) * fpp * channels, channels, fpp);
            chunkLeft[used] = l;
            chunkRight[used] = r;
        }
        {
            std::lock_guard lock(m_lock);
            std::copy_n(chunkLeft.begin(), used, m_workLeft.begin() + std::ptrdiff_t(count));
            std::copy_n(chunkRight.begin(), used, m_workRight.begin() + std::ptrdiff_t(count));
        }
        count += std::size_t(used);
    }
    if (m_cancelRequested.load())
        return;

    // The working arrays become the result (no second copy of a long file's
    // peaks); until the owner takes it, the progressive display reads it in their
    // place.
    std::lock_guard lock(m_lock);
    m_workLeft.resize(count);
    m_workRight.resize(count);
    m_result.left = std::move(m_workLeft);
    m_result.right = std::move(m_workRight);
    m_published = true;
}

} // namespace loopdeck

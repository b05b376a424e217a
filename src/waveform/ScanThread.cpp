#include "waveform/ScanThread.h"

#include "common/AtomicFile.h"
#include "common/PositionalIo.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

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
    // The scan decodes flat out for seconds; on a busy machine it must not take
    // its turns from the window's thread or the render thread, so it runs at a
    // lower scheduling priority (it only ever gets slower, never stops).
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, std::min(19, nice + kNiceness));
    m_building.store(true);
    scanPeaks();
    m_building.store(false);
}

bool ScanThread::loadCache(int bytesPerFrame)
{
    if (m_job.fingerprint) {
        QFile print(printPathOf(m_job.cachePath));
        if (print.open(QIODevice::ReadOnly) && print.size() < 1024 * 1024)
            m_fingerprint = AudioFingerprint::fromText(print.readAll()).value_or(AudioFingerprint{});
    }
    // A long file's record is read where it lies; a short one's is read whole.
    if (const auto layout = peakcache::locate(m_job.cachePath, m_job.streamLength, bytesPerFrame);
        layout && layout->count > m_job.keepInMemoryUpTo) {
        auto file = std::make_unique<QFile>(m_job.cachePath);
        if (file->open(QIODevice::ReadOnly)) {
            m_fromCache = true;
            publish(std::make_shared<const PeakStore>(std::move(file), layout->leftOffset, layout->rightOffset,
                                                      layout->count));
            return true;
        }
    }
    if (auto cached = peakcache::load(m_job.cachePath, m_job.streamLength, bytesPerFrame)) {
        m_fromCache = true;
        publish(std::make_shared<const PeakStore>(std::move(*cached)));
        return true;
    }
    return false;
}

void ScanThread::publish(std::shared_ptr<const PeakStore> store)
{
    std::lock_guard lock(m_lock);
    m_result = std::move(store);
    m_published = true;
    m_workLeft = {};
    m_workRight = {};
}

namespace {

bool writeAt(QFileDevice &file, const std::int16_t *values, std::size_t count, std::int64_t offset)
{
    std::vector<std::int16_t> le(values, values + count);
    for (auto &v : le)
        v = qToLittleEndian(v);
    return writeFullyAt(file.handle(), le.data(), count * 2, offset);
}

// A private temporary file for a long scan's peaks: beside the cache record when
// the record is to be written (the same disk, and a name the start-up clean-up
// of stale temporaries knows), else in the temporary folder.
std::unique_ptr<QTemporaryFile> openSpill(const QString &cachePath, bool besideRecord)
{
    if (besideRecord) {
        const QString folder = QFileInfo(cachePath).absolutePath();
        if (makePrivateFolder(folder)) {
            auto file = std::make_unique<QTemporaryFile>(folder + u"/.peaks.tmp-XXXXXX"_s);
            if (file->open())
                return file;
        }
    }
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + u"/.loopdeck-peaks.tmp-XXXXXX"_s);
    if (file->open())
        return file;
    return nullptr;
}

} // namespace

void ScanThread::scanPeaks()
{
    const int channels = m_job.info.channels;
    const int bytesPerFrame = m_job.info.bytesPerFrame();
    if (loadCache(bytesPerFrame))
        return;
    if (channels <= 0 || m_job.info.rate <= 0 || m_job.frameCount <= 0 || !m_job.openStream)
        return;

    const int fpp = framesPerPeakFor(m_job.info.rate, m_job.frameCount, m_job.viewWidth);
    m_framesPerPeak = fpp;
    const std::size_t expected = std::size_t(m_job.frameCount / fpp);
    // A long file's peaks go to a spill file; only their summary is kept here. A
    // spill that cannot be made keeps them in memory after all.
    std::unique_ptr<QTemporaryFile> spill;
    if (expected > m_job.keepInMemoryUpTo)
        spill = openSpill(m_job.cachePath, m_job.writeCache);
    const std::size_t step = spill ? PeakStore::kSummaryStep : 1;
    {
        std::lock_guard lock(m_lock);
        m_workLeft.assign(expected / step, 0);
        m_workRight.assign(expected / step, 0);
    }
    if (m_cancelRequested.load())
        return;
    std::unique_ptr<audio::DecodeStream> stream = m_job.openStream();
    if (!stream || !stream->isValid() || stream->info().channels != channels)
        return;
    // A MIDI render running behind would otherwise hold a cancelled scan (and
    // whoever waits for it) until it caught up.
    stream->setInterrupt(&m_cancelRequested);
    std::unique_ptr<FingerprintBuilder> printer;
    if (m_job.fingerprint)
        printer = std::make_unique<FingerprintBuilder>(m_job.info.rate, channels, m_job.streamLength);

    // Whole blocks are read a chunk at a time (fewer calls into the decoder); a
    // short read ends the scan after the complete blocks it delivered, as a short
    // single-block read would.
    const int blocksPerChunk = std::max(1, 16384 / fpp);
    const std::int64_t blockBytes = std::int64_t(fpp) * bytesPerFrame;
    std::vector<std::int16_t> buffer(std::size_t(blocksPerChunk) * fpp * channels);
    std::vector<std::int16_t> chunkLeft(blocksPerChunk), chunkRight(blocksPerChunk);
    const auto rightOffset = std::int64_t(expected) * 2;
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
        if (printer && got > 0) {
            // What the blocks cover, up to the stream's length (a partial last block too).
            const std::int64_t frames = std::min<std::int64_t>(got, (m_job.streamLength - bytesRead) / bytesPerFrame);
            printer->feed(buffer.data(), int(std::max<std::int64_t>(0, frames)));
        }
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
        if (spill) {
            if (!writeAt(*spill, chunkLeft.data(), std::size_t(used), std::int64_t(count) * 2)
                || !writeAt(*spill, chunkRight.data(), std::size_t(used), rightOffset + std::int64_t(count) * 2))
                return; // a full disk: no peaks rather than wrong ones
            std::lock_guard lock(m_lock);
            for (int i = 0; i < used; ++i) {
                const std::size_t g = (count + std::size_t(i)) / step;
                if (g < m_workLeft.size()) {
                    m_workLeft[g] = std::max(m_workLeft[g], std::int16_t(std::min(std::abs(int(chunkLeft[i])), 32767)));
                    m_workRight[g] = std::max(m_workRight[g], std::int16_t(std::min(std::abs(int(chunkRight[i])), 32767)));
                }
            }
        } else {
            std::lock_guard lock(m_lock);
            std::copy_n(chunkLeft.begin(), used, m_workLeft.begin() + std::ptrdiff_t(count));
            std::copy_n(chunkRight.begin(), used, m_workRight.begin() + std::ptrdiff_t(count));
        }
        count += std::size_t(used);
    }
    if (m_cancelRequested.load() || count == 0)
        return;
    m_concealedFrames = stream->concealedFrames();

    const bool save = m_job.writeCache && (!m_job.stillWanted || m_job.stillWanted());
    if (printer) {
        m_fingerprint = printer->finish();
        // Derived data: a print that cannot be written is made again next time.
        if (save && !m_fingerprint.empty() && makePrivateFolder(QFileInfo(m_job.cachePath).absolutePath()))
            writeFileAtomically(printPathOf(m_job.cachePath), m_fingerprint.toText());
    }
    if (!spill) {
        std::vector<std::int16_t> left, right;
        {
            std::lock_guard lock(m_lock);
            m_workLeft.resize(count);
            m_workRight.resize(count);
            left = std::move(m_workLeft);
            right = std::move(m_workRight);
        }
        // The working arrays become the result (no second copy of the peaks).
        auto store = std::make_shared<const PeakStore>(PeakArrays{std::move(left), std::move(right)});
        if (save)
            m_savedCache = peakcache::save(m_job.cachePath, m_job.streamLength, store->arrays());
        publish(std::move(store));
        return;
    }

    std::unique_ptr<QFileDevice> source;
    std::int64_t leftAt = 0, rightAt = rightOffset;
    if (save && peakcache::saveFrom(m_job.cachePath, m_job.streamLength, *spill, 0, rightOffset, count)) {
        m_savedCache = true;
        const auto layout = peakcache::locate(m_job.cachePath, m_job.streamLength, bytesPerFrame);
        auto record = std::make_unique<QFile>(m_job.cachePath);
        if (layout && layout->count == count && record->open(QIODevice::ReadOnly)) {
            source = std::move(record);
            leftAt = layout->leftOffset;
            rightAt = layout->rightOffset;
        }
    }
    // Without a record the spill file itself holds the peaks while they are shown.
    if (!source)
        source = std::move(spill);
    // The summary moves into the result, so the progressive display goes on
    // reading it without a gap.
    std::lock_guard lock(m_lock);
    m_workLeft.resize(count / step);
    m_workRight.resize(count / step);
    m_result = std::make_shared<const PeakStore>(std::move(source), leftAt, rightAt, count, std::move(m_workLeft),
                                                 std::move(m_workRight));
    m_published = true;
}

} // namespace loopdeck

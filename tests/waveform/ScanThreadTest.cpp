#include "WaveTestSupport.h"

#include "waveform/PeakCache.h"
#include "waveform/ScanThread.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

struct Scan
{
    ScanThread::Job job;
    std::atomic<int> opens{0};
    std::shared_ptr<std::function<void()>> onRead = std::make_shared<std::function<void()>>();

    Scan(int rate, int channels, std::int64_t frames, GeneratedStream::Sample sample, const QString &cachePath = {},
         int width = 1030)
    {
        job.fileName = u"/music/a.wav"_s;
        job.cachePath = cachePath.isEmpty() ? u"/nonexistent/cache/1"_s : cachePath;
        job.info = {rate, channels};
        job.frameCount = frames;
        job.streamLength = frames * channels * 2;
        job.viewWidth = width;
        job.openStream = [this, rate, channels, frames, sample] {
            ++opens;
            auto s = std::make_unique<GeneratedStream>(rate, channels, frames, sample);
            s->onRead = [this] { if (*onRead) (*onRead)(); };
            return s;
        };
    }

    std::unique_ptr<ScanThread> run()
    {
        auto t = std::make_unique<ScanThread>(job);
        t->start();
        EXPECT_TRUE(t->wait(60000));
        return t;
    }
};

std::int16_t silence(std::int64_t, int) { return 0; }

} // namespace

TEST(ScanThread, FramesPerPeakIsTwoMillisecondsLoweredForShortFiles)
{
    struct Row { int rate; std::int64_t frames; int width; int expected; };
    const Row rows[] = {
        {44100, 180 * 44100, 1030, 88}, // 2 ms at 44.1 kHz
        {48000, 60 * 48000, 1030, 96},
        {44100, 44100, 1030, 42},       // 1 s: lowered until 1030 columns get a peak each
        {44100, 500, 1030, 1},          // shorter than the view: one frame per peak
        {8000, 1, 1030, 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ScanThread::framesPerPeakFor(r.rate, r.frames, r.width), r.expected) << r.rate << " " << r.frames;
}

TEST(ScanThread, BlockReduction)
{
    struct Row { std::vector<std::int16_t> samples; int channels; int fpp; std::int16_t l, r; };
    const Row rows[] = {
        {{5, -7, 9, 3, -2, 8}, 2, 3, 9, 8},          // stereo: per-channel maxima
        {{-5, -7, -9, -3}, 2, 2, 0, 0},              // only the positive half-wave
        {{-5, -7}, 2, 1, -5, -7},                    // one frame: raw values
        {{4, 11, -30, 6}, 1, 4, 11, 11},             // mono: both the same
        {{-12}, 1, 1, -12, -12},
        {{1, 2, 3, 4, 5, 600, 7, 8, 9, 10, 11, 12}, 6, 2, 600, 600}, // 5.1: pooled
        {{-1, 2, 3, 4, 5, 6}, 6, 1, -1, -1},         // more than two channels, one frame: first sample
    };
    for (const Row &r : rows) {
        const auto [l, rr] = ScanThread::reduceBlock(r.samples.data(), r.channels, r.fpp);
        EXPECT_EQ(l, r.l);
        EXPECT_EQ(rr, r.r);
    }
}

TEST(ScanThread, ThreeMinuteFileGivesOnePeakPerTwoMilliseconds)
{
    // Left: the frame's position in its block decides the value, so the maximum of
    // each 88-frame block is known; right: the negative of it.
    Scan scan(44100, 2, 180 * 44100, [](std::int64_t f, int c) {
        const auto v = std::int16_t((f / 88) % 1000 + f % 88);
        return c == 0 ? v : std::int16_t(-v);
    });
    auto t = scan.run();
    ASSERT_EQ(t->framesPerPeak(), 88);
    ASSERT_EQ(t->result().size(), 90204u);
    EXPECT_EQ(t->result().right.size(), 90204u);
    for (std::size_t k : {0u, 1u, 999u, 1000u, 90203u}) {
        EXPECT_EQ(t->result().left[k], std::int16_t(k % 1000 + 87)) << k;
        EXPECT_EQ(t->result().right[k], 0) << k;
    }
    EXPECT_FALSE(t->fromCache());
    EXPECT_FALSE(t->building());
}

TEST(ScanThread, ShortFileAndPartialLastBlock)
{
    {
        Scan scan(44100, 2, 44100, [](std::int64_t, int) { return std::int16_t(100); });
        auto t = scan.run();
        EXPECT_EQ(t->framesPerPeak(), 42);
        EXPECT_EQ(t->result().size(), 1050u);
    }
    {
        // 1000 blocks of 88 and 50 frames more: the partial block is left out.
        Scan scan(44100, 2, 88 * 1000 + 50, [](std::int64_t f, int) { return std::int16_t(f >= 88000 ? 9000 : 1); },
                  {}, 100);
        auto t = scan.run();
        ASSERT_EQ(t->result().size(), 1000u);
        EXPECT_EQ(t->result().left.back(), 1);
    }
}

TEST(ScanThread, MonoSixChannelAndSilentFiles)
{
    {
        Scan scan(22050, 1, 22050 * 3, [](std::int64_t f, int) { return std::int16_t(f % 700); });
        auto t = scan.run();
        ASSERT_FALSE(t->result().empty());
        EXPECT_EQ(t->result().left, t->result().right);
    }
    {
        // Only the sixth channel is loud: both arrays carry its maximum.
        Scan scan(48000, 6, 48000 * 3, [](std::int64_t f, int c) { return std::int16_t(c == 5 ? 20000 + f % 96 : 10); });
        auto t = scan.run();
        ASSERT_FALSE(t->result().empty());
        for (std::size_t k = 0; k < t->result().size(); k += 1000) {
            EXPECT_EQ(t->result().left[k], 20095);
            EXPECT_EQ(t->result().right[k], 20095);
        }
    }
    {
        Scan scan(44100, 2, 44100 * 2, silence);
        auto t = scan.run();
        ASSERT_FALSE(t->result().empty());
        EXPECT_TRUE(std::all_of(t->result().left.begin(), t->result().left.end(), [](auto v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(t->result().right.begin(), t->result().right.end(), [](auto v) { return v == 0; }));
    }
}

TEST(ScanThread, CancelledMidScanPublishesNothing)
{
    Scan scan(44100, 2, 44100 * 60, [](std::int64_t, int) { return std::int16_t(500); });
    ScanThread *self = nullptr;
    int reads = 0;
    *scan.onRead = [&] {
        if (++reads == 3)
            self->requestCancel(); // as the UI thread does when another file opens
    };
    auto t = std::make_unique<ScanThread>(scan.job);
    self = t.get();
    t->start();
    ASSERT_TRUE(t->wait(60000));
    EXPECT_TRUE(t->result().empty());
    EXPECT_EQ(reads, 3);
    EXPECT_FALSE(t->building());
}

TEST(ScanThread, CacheHitDecodesNothingAndCorruptCacheIsRebuilt)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(u"cache/123"_s);
    auto sample = [](std::int64_t f, int c) { return std::int16_t(c == 0 ? f % 3000 : 42); };
    PeakArrays first;
    {
        Scan scan(44100, 2, 44100 * 5, sample, cache);
        auto t = scan.run();
        EXPECT_EQ(scan.opens.load(), 1);
        first = t->result();
        ASSERT_TRUE(peakcache::save(cache, scan.job.streamLength, first));
    }
    {
        Scan scan(44100, 2, 44100 * 5, sample, cache);
        auto t = scan.run();
        EXPECT_EQ(scan.opens.load(), 0); // not even opened
        EXPECT_TRUE(t->fromCache());
        EXPECT_EQ(t->result().left, first.left);
        EXPECT_EQ(t->result().right, first.right);
    }
    {
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xa1\x00garbage that is no record table");
        f.close();
        Scan scan(44100, 2, 44100 * 5, sample, cache);
        auto t = scan.run();
        EXPECT_EQ(scan.opens.load(), 1);
        EXPECT_FALSE(t->fromCache());
        EXPECT_EQ(t->result().left, first.left);
    }
}

TEST(ScanThread, UndecodableFileGivesNoPeaks)
{
    Scan scan(44100, 2, 44100, silence);
    scan.job.openStream = [] { return audio::makeNullStream(); };
    auto t = scan.run();
    EXPECT_TRUE(t->result().empty());
    EXPECT_FALSE(t->building());
}

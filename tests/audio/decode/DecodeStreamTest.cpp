// Decoded length, sample-exact seeking, time alignment and channel order of every
// fixture format, checked against a linear decode and against the known content.

#include "DecodeFixtures.h"

#include "audio/engine/SourceFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>

namespace {

// Counts C++ allocations so a test can show read() makes none once it runs.
std::atomic<long> g_allocations{0};

} // namespace

// The replacements pair malloc with free; GCC cannot see that they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace loopdeck::audio::test {
namespace {

// The fixtures' content, as make_fixtures.sh generates it.
double expectedSample(std::int64_t n, int channel, int rate)
{
    const double t = double(n) / rate;
    const double tone = 0.5 * std::sin(2 * M_PI * (200 + 50 * std::floor(t) + 30 * channel) * t);
    return tone + (n % rate == rate / 4 ? 0.45 : 0.0);
}

std::int16_t expectedPcm(std::int64_t n, int channel, int rate)
{
    return std::int16_t(std::clamp<long>(std::lrint(expectedSample(n, channel, rate) * 32768.0), -32768, 32767));
}

// The lag (in frames) at which channel 0 of `pcm` best matches the known content
// around the first second boundary and its click: 0 when the file starts exactly
// where the content did.
int bestLag(const std::vector<std::int16_t> &pcm, int rate, int channels, int maxLag)
{
    const std::int64_t from = rate - rate / 10, to = rate + rate / 4 + rate / 10;
    std::vector<double> ref(std::size_t(to - from));
    for (std::int64_t n = from; n < to; ++n)
        ref[std::size_t(n - from)] = expectedSample(n, 0, rate);
    double best = -1e300;
    int bestLagSoFar = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double dot = 0;
        for (std::int64_t n = from; n < to; ++n) {
            const std::int64_t at = n + lag;
            if (at >= 0 && at * channels < std::int64_t(pcm.size()))
                dot += ref[std::size_t(n - from)] * pcm[std::size_t(at * channels)];
        }
        if (dot > best) {
            best = dot;
            bestLagSoFar = lag;
        }
    }
    return bestLagSoFar;
}

// Power of one frequency in a channel (Goertzel).
double power(const std::vector<std::int16_t> &pcm, int channels, int channel, std::int64_t from, std::int64_t count,
             double freq, int rate)
{
    const double k = 2 * std::cos(2 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (std::int64_t n = from; n < from + count; ++n) {
        const double s0 = pcm[std::size_t(n * channels + channel)] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

class DecodeFormat : public ::testing::TestWithParam<Fixture>
{
protected:
    void SetUp() override
    {
        stream = openDecodeStream(fixturePath(GetParam().file));
        ASSERT_TRUE(stream->isValid()) << GetParam().file;
        bpf = stream->info().bytesPerFrame();
    }

    std::unique_ptr<DecodeStream> stream;
    int bpf = 0;
};

TEST_P(DecodeFormat, ReportsTheFilesRateAndChannels)
{
    EXPECT_EQ(stream->info(), (ChannelInfo{GetParam().rate, GetParam().channels}));
}

TEST_P(DecodeFormat, LinearDecodeDeliversExactlyTheLength)
{
    const std::int64_t length = stream->length();
    const auto pcm = decodeAll(*stream, 1000);
    EXPECT_EQ(std::int64_t(pcm.size()) * 2, length);
    EXPECT_EQ(stream->position(), length);
    std::int16_t tail[64];
    EXPECT_EQ(stream->read(tail, 8), 0);

    // The block size does not change what comes out.
    ASSERT_TRUE(stream->seek(0));
    EXPECT_EQ(decodeAll(*stream, 4099), pcm);
}

TEST_P(DecodeFormat, LengthIsTheRecordedContentWhereTheFileRecordsIt)
{
    const Fixture &f = GetParam();
    const std::int64_t frames = stream->length() / bpf;
    const auto original = std::int64_t(std::llround(f.seconds * f.rate));
    if (f.trimmed) {
        EXPECT_EQ(frames, original);
    } else {
        // Priming and padding stay in: at most a few codec frames more.
        EXPECT_GE(frames, original);
        EXPECT_LT(frames, original + 4096);
    }
}

// Seeks `s` to frames spread over the whole stream (both ends, packet edges and
// random ones) and compares what follows each with the linear decode.
void expectSeeksMatchLinear(DecodeStream &s, const std::vector<std::int16_t> &linear, const Fixture &f)
{
    const int channels = f.channels;
    const std::int64_t bpf = s.info().bytesPerFrame();
    const std::int64_t frames = std::int64_t(linear.size()) / channels;
    ASSERT_GT(frames, 10);

    std::vector<std::int64_t> targets = {frames - 1, frames / 2, 0, 1, 2, frames - 2, frames - 1153, 1152, 1153};
    std::mt19937_64 rng(0x10Dec0de);
    for (int i = 0; i < 30; ++i)
        targets.push_back(std::int64_t(rng() % std::uint64_t(frames)));

    std::vector<std::int16_t> got(std::size_t(2048) * channels);
    for (std::int64_t target : targets) {
        if (target < 0 || target >= frames)
            continue;
        ASSERT_TRUE(s.seek(target * bpf)) << target;
        EXPECT_EQ(s.position(), target * bpf);
        const int want = int(std::min<std::int64_t>(2048, frames - target));
        ASSERT_EQ(s.read(got.data(), want), want) << "frame " << target;
        const auto expected = linear.begin() + std::ptrdiff_t(target * channels);
        const auto mismatch = std::mismatch(got.begin(), got.begin() + std::ptrdiff_t(want) * channels, expected);
        EXPECT_EQ(mismatch.first, got.begin() + std::ptrdiff_t(want) * channels)
            << f.file << ": after a seek to frame " << target << ", sample " << (mismatch.first - got.begin())
            << " differs";
    }
}

TEST_P(DecodeFormat, SeekGivesTheSamplesOfALinearDecode)
{
    const auto linear = decodeAll(*stream);
    expectSeeksMatchLinear(*stream, linear, GetParam());
}

// The player's stream builds its seek index in the background from the open on;
// seeks that come before it is ready (the first one to the far end), while it is
// built and after it are all exact. Two rounds: the second mostly finds the index
// complete.
TEST_P(DecodeFormat, SeeksAreExactWhileTheSeekIndexIsBuiltInTheBackground)
{
    const auto linear = decodeAll(*stream);
    for (int round = 0; round < 2; ++round) {
        auto fresh = openDecodeStream(fixturePath(GetParam().file));
        fresh->prepareSeeks();
        expectSeeksMatchLinear(*fresh, linear, GetParam());
        expectSeeksMatchLinear(*fresh, linear, GetParam());
    }
}

TEST_P(DecodeFormat, SeekRefusesPositionsOutsideAndAlignsDownToAFrame)
{
    const std::int64_t length = stream->length();
    ASSERT_TRUE(stream->seek(10 * bpf));
    EXPECT_FALSE(stream->seek(-1));
    EXPECT_FALSE(stream->seek(length + 1));
    EXPECT_EQ(stream->position(), 10 * bpf);

    ASSERT_TRUE(stream->seek(length));
    std::vector<std::int16_t> buf(std::size_t(64) * GetParam().channels);
    EXPECT_EQ(stream->read(buf.data(), 64), 0);

    ASSERT_TRUE(stream->seek(5 * bpf + 1));
    EXPECT_EQ(stream->position(), 5 * bpf);
}

TEST_P(DecodeFormat, ContentStartsWhereTheEncodedContentStarted)
{
    const Fixture &f = GetParam();
    const auto pcm = decodeAll(*stream);
    const int lag = bestLag(pcm, f.rate, f.channels, 3000);
    if (f.trimmed)
        EXPECT_LE(std::abs(lag), f.lossless ? 0 : 1) << "priming not trimmed exactly: lag " << lag;
    else
        EXPECT_TRUE(lag >= 0 && lag < 3000) << "lag " << lag;
}

TEST_P(DecodeFormat, LosslessFormatsGiveTheOriginalSamples)
{
    const Fixture &f = GetParam();
    if (!f.lossless)
        GTEST_SKIP() << "lossy";
    const auto pcm = decodeAll(*stream);
    int worst = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const auto n = std::int64_t(i) / f.channels;
        worst = std::max(worst, std::abs(pcm[i] - expectedPcm(n, int(i % f.channels), f.rate)));
    }
    EXPECT_LE(worst, 1);
}

TEST_P(DecodeFormat, ChannelsComeInTheirOrder)
{
    const Fixture &f = GetParam();
    if (f.channels == 1)
        GTEST_SKIP() << "mono";
    const auto pcm = decodeAll(*stream);
    // Second 1 holds 250 Hz shifted by 30 Hz per channel.
    const std::int64_t from = f.rate + f.rate / 2, count = f.rate / 4;
    ASSERT_GE(std::int64_t(pcm.size()) / f.channels, from + count);
    for (int c = 0; c < f.channels; ++c) {
        if (f.channels == 6 && c == 3 && !f.lossless)
            continue; // lossy encoders band-limit the LFE channel below its tone
        int loudest = -1;
        double best = 0;
        for (int k = 0; k < f.channels; ++k) {
            const double p = power(pcm, f.channels, c, from, count, 250 + 30 * k, f.rate);
            if (p > best) {
                best = p;
                loudest = k;
            }
        }
        EXPECT_EQ(loudest, c) << "channel " << c;
    }
}

TEST_P(DecodeFormat, ReadAllocatesNothingAfterTheFirstCall)
{
    std::vector<std::int16_t> buf(std::size_t(4096) * GetParam().channels);
    ASSERT_GT(stream->read(buf.data(), 4096), 0);
    const long before = g_allocations.load();
    for (int i = 0; i < 20; ++i)
        stream->read(buf.data(), 300 + 190 * i);
    EXPECT_EQ(g_allocations.load(), before);
}

std::string fixtureName(const ::testing::TestParamInfo<Fixture> &info)
{
    std::string name = info.param.file;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeFormat, ::testing::ValuesIn(fixtures()), fixtureName);

TEST(DecodeStreamOpen, UnopenableFilesGiveTheNullStream)
{
    for (const std::string &path : {fixturePath("no_such_file.mp3"), fixturePath(""), std::string("/proc/self/status")}) {
        auto s = openDecodeStream(path);
        ASSERT_TRUE(s) << path;
        EXPECT_FALSE(s->isValid()) << path;
        EXPECT_EQ(s->length(), 0);
        EXPECT_FALSE(s->seek(0));
        std::int16_t buf[16];
        EXPECT_LE(s->read(buf, 4), 0);
    }
}

} // namespace
} // namespace loopdeck::audio::test

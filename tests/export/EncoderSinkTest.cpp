// The export formats end to end: a rendered range through each encoder, decoded
// again by the player's own decoder, must have the rendered length and keep every
// click where it was.
#include "ExportTestSupport.h"

#include "export/FfmpegEncoderSink.h"
#include "export/RenderJob.h"
#include "export/WavExportSink.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

struct FormatCase
{
    const char *name;
    EncodeSettings settings;
    audio::ChannelInfo source;
    int clickTolerance; // frames, at the target rate
};

EncodeSettings make(ExportFormat format, int rate, int channels, int bitrate = 128, int quality = 3)
{
    EncodeSettings s;
    s.format = format;
    s.rate = rate;
    s.channels = channels;
    s.bitrateKbps = bitrate;
    s.quality = quality;
    return s;
}

} // namespace

TEST(EncoderSink, DecodedLengthIsTheRenderedLengthAndClicksStay)
{
    const FormatCase cases[] = {
        {"wav", make(ExportFormat::Wav, 44100, 2), {44100, 2}, 0},
        {"wav to 22050 mono", make(ExportFormat::Wav, 22050, 1), {44100, 2}, 1},
        {"wav 48000 source to 44100", make(ExportFormat::Wav, 44100, 2), {48000, 2}, 1},
        {"wav mono source to stereo", make(ExportFormat::Wav, 44100, 2), {44100, 1}, 0},
        {"mp3 128k", make(ExportFormat::Mp3, 44100, 2, 128), {44100, 2}, 2},
        {"mp3 22050 mono 64k", make(ExportFormat::Mp3, 22050, 1, 64), {44100, 2}, 2},
        {"mp3 48000 source to 44100", make(ExportFormat::Mp3, 44100, 2, 192), {48000, 2}, 2},
        {"ogg q3", make(ExportFormat::Ogg, 44100, 2, 0, 3), {44100, 2}, 2},
        {"ogg 22050 mono q-1", make(ExportFormat::Ogg, 22050, 1, 0, -1), {44100, 2}, 2},
        {"ogg 32000 q10", make(ExportFormat::Ogg, 32000, 2, 0, 10), {44100, 2}, 2},
        {"wma 128k", make(ExportFormat::Wma, 44100, 2, 128), {44100, 2}, 2},
        {"wma 22050 mono 32k", make(ExportFormat::Wma, 22050, 1, 32), {44100, 2}, 2},
    };
    QTemporaryDir dir;
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int rate = c.source.rate;
        const QString source = dir.filePath(u"source-%1-%2.wav"_s.arg(rate).arg(c.source.channels));
        // Clicks at 0.3 s, 0.7 s and 1.05 s of a 1.5 s source; the range is 0.2 s … 1.2 s.
        const std::vector<std::int64_t> clicks = {rate * 3 / 10, rate * 7 / 10, rate * 105 / 100};
        writeClickWav(source, c.source, rate * 3 / 2, clicks);
        RenderJob::Settings rs;
        rs.sourcePath = source.toStdString();
        rs.start = std::int64_t(rate / 5) * c.source.bytesPerFrame();
        rs.end = std::int64_t(rate * 6 / 5) * c.source.bytesPerFrame();
        const QString out = dir.filePath(u"out.%1"_s.arg(QString::fromLatin1(extensionOf(c.settings.format))));
        const auto sink = makeExportSink(out.toStdString(), c.settings);
        RenderJob job(rs);
        const RenderJob::Result r = job.run(*sink);
        ASSERT_EQ(r.status, RenderJob::Status::Done) << r.reason;
        ASSERT_EQ(r.frames, rate);

        const Decoded d = decodeFile(out.toStdString());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.info, (audio::ChannelInfo{c.settings.rate, c.settings.channels}));
        const std::int64_t expected = c.settings.rate; // one second of source, at the target rate
        const bool exact = c.settings.format != ExportFormat::Wma;
        // ASF keeps no encoder delay or padding: the codec's delay plus at most
        // one padded block of 2048 frames more.
        std::int64_t shift = 0;
        if (exact) {
            EXPECT_EQ(d.frames(), expected);
        } else {
            EXPECT_GE(d.frames(), expected);
            EXPECT_LE(d.frames(), expected + 2 * 2048) << "residual " << d.frames() - expected;
        }
        const std::vector<std::int64_t> found = findClicks(d);
        ASSERT_EQ(found.size(), 3u);
        if (!exact)
            shift = found[0] - std::int64_t(std::llround(0.1 * c.settings.rate));
        for (std::size_t k = 0; k < 3; ++k) {
            const double seconds = double(clicks[k]) / rate - 0.2;
            const auto want = std::int64_t(std::llround(seconds * c.settings.rate)) + shift;
            EXPECT_LE(std::abs(found[k] - want), c.clickTolerance) << "click " << k << " at " << found[k];
        }
        if (!exact)
            std::printf("[ residual ] %s: %lld frames longer, clicks %lld frames late\n", c.name,
                        static_cast<long long>(d.frames() - expected), static_cast<long long>(shift));
    }
}

TEST(EncoderSink, WmaBitratesFollowRateAndChannels)
{
    const std::vector<int> stereo44 = FfmpegEncoderSink::wmaBitrates(44100, 2);
    ASSERT_FALSE(stereo44.empty());
    EXPECT_TRUE(std::is_sorted(stereo44.rbegin(), stereo44.rend()));
    EXPECT_NE(std::find(stereo44.begin(), stereo44.end(), 128), stereo44.end());
    // Nothing above the uncompressed rate (8000 Hz mono: 128 kbps), nothing
    // below the encoder's least (24 kbps).
    const std::vector<int> mono8 = FfmpegEncoderSink::wmaBitrates(8000, 1);
    ASSERT_FALSE(mono8.empty());
    EXPECT_EQ(mono8.front(), 128);
    EXPECT_EQ(mono8.back(), 24);
}

TEST(EncoderSink, RefusedSettingsAndUnwritablePathsSayWhy)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *what;
        QString path;
        EncodeSettings settings;
        const char *says;
    };
    const Case cases[] = {
        {"folder missing", dir.filePath(u"no/such/out.mp3"_s), make(ExportFormat::Mp3, 44100, 2), "No such file"},
        {"bitrate the encoder refuses", dir.filePath(u"low.wma"_s), make(ExportFormat::Wma, 44100, 2, 8), "refuses"},
        {"wav folder missing", dir.filePath(u"no/such/out.wav"_s), make(ExportFormat::Wav, 44100, 2), "No such file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto sink = makeExportSink(c.path.toStdString(), c.settings);
        EXPECT_FALSE(sink->open({44100, 2}));
        EXPECT_NE(sink->error().find(c.says), std::string::npos) << sink->error();
    }
}

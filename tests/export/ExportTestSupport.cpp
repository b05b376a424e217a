/*
 * Puts short clicks at known frames into a silent WAV file, decodes an audio file back to 16-bit
 * samples, and finds the clicks again, so a test can compare the frames that went in with those
 * that came out. The click finder indexes samples by the channel count the decoder reports. A
 * decode counts as good only when every frame promised by the stream's length was read.
 */
#include "ExportTestSupport.h"

#include "audio/engine/PcmFileWriter.h"
#include "audio/engine/SourceFactory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace loopdeck::test {

void writeClickWav(const QString &path, audio::ChannelInfo info, std::int64_t frames,
                   const std::vector<std::int64_t> &clicks)
{
    std::vector<std::int16_t> pcm(std::size_t(frames * info.channels));
    // A three-frame pulse peaking at the frame: it keeps its peak there through
    // a resampler and a lossy codec.
    for (std::int64_t f : clicks) {
        // Clamping both ends lets a click at frame 0 or at the last frame keep its peak and lose
        // only the outer neighbour.
        for (std::int64_t g = std::max<std::int64_t>(0, f - 1); g <= std::min(frames - 1, f + 1); ++g) {
            for (int c = 0; c < info.channels; ++c)
                pcm[std::size_t(g * info.channels + c)] = std::int16_t(g == f ? 29000 : 14500);
        }
    }
    std::string error;
    ASSERT_TRUE(audio::writeWavFile(path.toStdString(), info, pcm.data(), frames, &error)) << error;
}

Decoded decodeFile(const std::string &path)
{
    Decoded d;
    audio::OpenedSource opened = audio::openSource(path);
    if (!opened.ok())
        return d;
    d.info = opened.stream->info();
    const std::int64_t frames = opened.stream->length() / d.info.bytesPerFrame();
    d.pcm.resize(std::size_t(frames * d.info.channels));
    std::int64_t got = 0;
    while (got < frames) {
        const int n = opened.stream->read(d.pcm.data() + got * d.info.channels,
                                          int(std::min<std::int64_t>(frames - got, 65536)));
        if (n <= 0)
            return d;
        got += n;
    }
    d.ok = true;
    return d;
}

std::vector<std::int64_t> findClicks(const Decoded &d, int spread, int threshold)
{
    std::vector<std::int64_t> found;
    const std::int64_t n = d.frames();
    auto level = [&](std::int64_t f) { return std::abs(int(d.pcm[std::size_t(f * d.info.channels)])); };
    for (std::int64_t f = 0; f < n; ++f) {
        if (level(f) < threshold)
            continue;
        bool loudest = true;
        // Of equal levels the earliest wins: with the same level at frames 100 and 101, frame 101
        // fails at g = 100, so a flat peak gives one click.
        for (std::int64_t g = std::max<std::int64_t>(0, f - spread); g <= std::min(n - 1, f + spread) && loudest; ++g)
            loudest = level(g) < level(f) || (level(g) == level(f) && g >= f);
        if (loudest)
            found.push_back(f);
    }
    return found;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace loopdeck::test

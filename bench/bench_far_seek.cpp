// Far seeks in a long file right after it opened, as the player does it: the
// decode stream is opened and asked to prepare its seeks (the seek index of raw
// MPEG audio is then built in the background). Prints one JSON line:
//   open_ms                  opening the file
//   first_far_seek_ms        a seek to 95 % at once after the open and the read of
//                            its first 20 ms: the worst case, before the index has
//                            come that far (the seek extends the index itself)
//   index_ready_ms           open to a complete index (background build)
//   seeks_after_ready_ms     median and worst of 40 seeks spread over the file,
//                            each with the read of its first 20 ms
//   lazy_far_seek_ms         the same far seek on a second stream that was never
//                            asked to prepare (what every first far seek cost before)
//   index_entries            packets kept in the index
//
// Usage: bench_far_seek FILE

#include "audio/engine/DecodeStream.h"
#include "audio/engine/FfmpegDecodeStream.h"
#include "audio/engine/SourceFactory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace loopdeck::audio;

namespace {

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Seeks to `fraction` of the stream and reads 20 ms; the wall time in ms, or -1.
double seekAndRead(DecodeStream &s, double fraction)
{
    const ChannelInfo info = s.info();
    const std::int64_t frames = s.length() / info.bytesPerFrame();
    const std::int64_t target = std::int64_t(double(frames) * fraction) * info.bytesPerFrame();
    std::vector<std::int16_t> buf(std::size_t(info.rate / 50) * std::size_t(info.channels));
    const auto t0 = std::chrono::steady_clock::now();
    if (!s.seek(target) || s.read(buf.data(), info.rate / 50) <= 0)
        return -1;
    return msSince(t0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_far_seek FILE\n");
        return 2;
    }
    const std::string path = argv[1];

    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<DecodeStream> stream = openDecodeStream(path);
    const double openMs = msSince(t0);
    if (!stream->isValid()) {
        std::fprintf(stderr, "bench_far_seek: cannot open '%s' as audio\n", path.c_str());
        return 1;
    }
    stream->prepareSeeks();
    const double firstFar = seekAndRead(*stream, 0.95);

    auto *ffmpeg = dynamic_cast<FfmpegDecodeStream *>(stream.get());
    if (ffmpeg)
        ffmpeg->waitForSeekIndex();
    const double readyMs = msSince(t0);

    std::vector<double> times;
    for (int i = 0; i < 40; ++i) {
        // Spread over the file in an order that jumps back and forth.
        const double at = double((i * 17) % 40) / 40.0 + 0.01;
        times.push_back(seekAndRead(*stream, at));
    }
    std::sort(times.begin(), times.end());

    std::unique_ptr<DecodeStream> lazy = openDecodeStream(path);
    const double lazyFar = seekAndRead(*lazy, 0.95);

    std::printf("{\"file\": \"%s\", \"open_ms\": %.1f, \"first_far_seek_ms\": %.1f, \"index_ready_ms\": %.1f, "
                "\"seeks_after_ready_ms\": {\"median\": %.2f, \"worst\": %.2f}, \"lazy_far_seek_ms\": %.1f, "
                "\"index_entries\": %zu}\n",
                path.c_str(), openMs, firstFar, readyMs, times[times.size() / 2], times.back(), lazyFar,
                ffmpeg ? ffmpeg->seekIndexEntries() : std::size_t(0));
    return times.front() < 0 || firstFar < 0 ? 1 : 0;
}

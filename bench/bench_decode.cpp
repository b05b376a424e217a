// Linear decode speed of a long MP3 through the decode stream, and the cost of
// opening it (which must not decode the file). The file is made once per run with
// the ffmpeg command-line tool; set LOOPDECK_BENCH_MP3 to use another file.

#include "audio/engine/DecodeStream.h"
#include "audio/engine/SourceFactory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string &benchFile()
{
    static const std::string path = [] {
        if (const char *env = std::getenv("LOOPDECK_BENCH_MP3"))
            return std::string(env);
        const auto p = (std::filesystem::temp_directory_path() / "loopdeck_bench_10min.mp3").string();
        if (!std::filesystem::exists(p)) {
            const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=f=440:d=600' -ac 2 "
                                    "-c:a libmp3lame -b:a 128k '" + p + "'";
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "bench_decode: ffmpeg could not make %s\n", p.c_str());
        }
        return p;
    }();
    return path;
}

void BM_DecodeMp3Linear(benchmark::State &state)
{
    std::vector<std::int16_t> buf(4096 * 2);
    std::int64_t bytes = 0;
    benchFile(); // made outside the timed loop
    for (auto _ : state) {
        auto stream = loopdeck::audio::openDecodeStream(benchFile());
        if (!stream->isValid()) {
            state.SkipWithError("cannot open the benchmark file");
            return;
        }
        int n;
        while ((n = stream->read(buf.data(), 4096)) > 0)
            bytes += std::int64_t(n) * stream->info().bytesPerFrame();
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeMp3Linear)->Unit(benchmark::kMillisecond);

void BM_OpenMp3(benchmark::State &state)
{
    benchFile();
    for (auto _ : state) {
        auto stream = loopdeck::audio::openDecodeStream(benchFile());
        benchmark::DoNotOptimize(stream->length());
    }
}
BENCHMARK(BM_OpenMp3)->Unit(benchmark::kMillisecond);

void BM_SeekMp3(benchmark::State &state)
{
    auto stream = loopdeck::audio::openDecodeStream(benchFile());
    if (!stream->isValid()) {
        state.SkipWithError("cannot open the benchmark file");
        return;
    }
    std::vector<std::int16_t> buf(1024 * 2);
    std::int64_t at = 0;
    for (auto _ : state) {
        at = (at + stream->length() / 7) % stream->length();
        stream->seek(at);
        benchmark::DoNotOptimize(stream->read(buf.data(), 1024));
    }
}
BENCHMARK(BM_SeekMp3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

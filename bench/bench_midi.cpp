// A MIDI file through the soundfont: the time from opening it to the first block
// of audio (the render runs ahead in the background; playing may start once the
// first block exists), the time of the whole render, its ratio to real time on
// this thread's processor time, and the peak resident set (VmHWM) before the open
// and after the whole render. Prints one JSON line.
//
// Usage: bench_midi FILE.mid [--soundfont PATH]

#include "audio/engine/MidiSoundfont.h"
#include "audio/engine/SourceFactory.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace loopdeck::audio;

namespace {

long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    }
    return -1;
}

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: bench_midi FILE.mid [--soundfont PATH]\n", stderr);
        return 2;
    }
    if (argc == 4 && std::strcmp(argv[2], "--soundfont") == 0)
        useSoundfont(argv[3]);
    const long before = statusKb("VmHWM");
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const double cpu0 = processSeconds();
    OpenedSource opened = openSource(argv[1]);
    if (!opened.ok()) {
        std::fprintf(stderr, "bench_midi: cannot open %s: %s\n", argv[1], opened.stream->failureReason().c_str());
        return 1;
    }
    std::vector<std::int16_t> block(4096 * 2);
    if (opened.stream->read(block.data(), 4096) <= 0)
        return 1;
    const auto first = Clock::now();
    std::int64_t frames = 4096;
    for (int n; (n = opened.stream->read(block.data(), 4096)) > 0;)
        frames += n;
    const auto t1 = Clock::now();
    const double cpu = processSeconds() - cpu0;
    const double seconds = double(frames) / 44100.0;
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    std::printf("{\"file\":\"%s\",\"seconds\":%.3f,\"openToFirstAudioMs\":%.1f,\"renderWallS\":%.3f,"
                "\"renderCpuS\":%.3f,\"realTimeOnCpu\":%.1f,\"peakKbBefore\":%ld,\"peakKbAfter\":%ld}\n",
                argv[1], seconds, std::chrono::duration<double, std::milli>(first - t0).count(), wall, cpu,
                seconds / cpu, before, statusKb("VmHWM"));
    return 0;
}

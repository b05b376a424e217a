// CPU cost of playback on the engine's render thread: FILE plays in real time on
// the null output (the render thread decodes, stretches, shifts the pitch and runs
// the effects ahead of the output, as with a device) for SECONDS of wall time,
// from 10 % into the file. The CPU time of each of the process's threads over
// that span comes from /proc/self/task; the render thread's share of one core is
// the figure (target: below 10 % at 50 % speed, +2 semitones, every effect on).
//
// Prints one JSON line: the settings, render_cpu_pct, output_cpu_pct (the null
// output's own thread), other_cpu_pct (every other thread, e.g. the background
// seek index) and played_seconds (how far the position moved, to show it played).
//
// --rate changes the playback rate (speed and pitch together, as a turntable).
//
// Usage: bench_render_thread FILE [--speed PERCENT] [--pitch SEMITONES] [--rate PERCENT]
//                                 [--effects] [--seconds N]

#include "audio/EffectsControl.h"
#include "EveryEffect.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/DecodeStream.h"
#include "audio/engine/SourceFactory.h"
#include "audio/engine/TempoStream.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace loopdeck;
using namespace loopdeck::audio;

namespace {

struct ThreadTime
{
    std::string name;
    double seconds = 0;
};

// CPU seconds (user + system) of every thread of this process, by thread id.
std::map<int, ThreadTime> threadTimes()
{
    std::map<int, ThreadTime> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return out;
    while (dirent *e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0)
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream statFile(base + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // The name in parentheses may hold spaces; the fields after it are fixed.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14)
                utime = std::atof(f.c_str());
            if (i == 15)
                stime = std::atof(f.c_str());
        }
        std::ifstream commFile(base + "/comm");
        std::string name;
        std::getline(commFile, name);
        out[tid] = {name, (utime + stime) / tick};
    }
    closedir(dir);
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const char *path = nullptr;
    double speed = 100, pitch = 0, rate = 100, seconds = 20;
    bool effects = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc)
            speed = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--pitch") == 0 && i + 1 < argc)
            pitch = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--effects") == 0)
            effects = true;
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path || seconds <= 0) {
        std::fprintf(stderr, "usage: bench_render_thread FILE [--speed PERCENT] [--pitch SEMITONES] [--rate PERCENT] "
                             "[--effects] [--seconds N]\n");
        return 2;
    }

    AudioEngine::Options options;
    options.output = AudioEngine::Output::Null;
    options.clock = AudioEngine::Clock::RealTime;
    auto engine = AudioEngine::create(options);
    std::unique_ptr<DecodeStream> decoder = openDecodeStream(path);
    if (!engine || !decoder || !decoder->isValid()) {
        std::fprintf(stderr, "bench_render_thread: cannot open '%s'\n", path);
        return 1;
    }
    decoder->prepareSeeks();
    TempoStream stream(std::move(decoder), engine.get());
    // The player's whole chain, switched on as far as it goes.
    EffectsControl fx([&stream] { return &stream; });
    fx.reapply();
    if (effects)
        switchOnEveryEffect(fx);
    stream.setAttribute(Attribute::Tempo, float(speed - 100));
    stream.setAttribute(Attribute::TempoPitch, float(pitch));
    if (rate != 100)
        stream.setAttribute(Attribute::Freq, float(stream.info().rate * rate / 100));
    const std::int64_t bpf = stream.info().bytesPerFrame();
    stream.setPosition(stream.length() / 10 / bpf * bpf);
    stream.play(false);

    // A second of settling (the first blocks, the stretcher's start), then the span.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto before = threadTimes();
    const std::int64_t from = stream.position();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = threadTimes();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double played = double(stream.position() - from) / double(bpf) / stream.info().rate;
    stream.stop();

    double render = 0, output = 0, other = 0;
    const int self = int(gettid());
    for (const auto &[tid, t] : after) {
        const auto b = before.find(tid);
        const double used = t.seconds - (b == before.end() ? 0 : b->second.seconds);
        if (t.name == "loopdeck-render")
            render += used;
        else if (t.name == "loopdeck-output")
            output += used;
        else if (tid != self)
            other += used;
    }
    std::printf("{\"file\": \"%s\", \"speed_pct\": %g, \"pitch\": %g, \"rate_pct\": %g, \"effects\": %s, \"wall_seconds\": %.1f, "
                "\"played_seconds\": %.1f, \"render_cpu_pct\": %.1f, \"output_cpu_pct\": %.1f, "
                "\"other_cpu_pct\": %.1f}\n",
                path, speed, pitch, rate, effects ? "true" : "false", wall, played, 100 * render / wall,
                100 * output / wall, 100 * other / wall);
    return 0;
}

// From a MIDI event to the change in the audio: a controller plays a note
// through a real MIDI port (a private JACK server with its dummy driver, the
// input opened with RtMidi's JACK API), the player's MIDI bindings give
// "Play/Pause", and the paused stream starts; the time is taken when the
// first frames of the started stream leave the render output (the stream's
// output monitor, published by the output callback). The output here is the
// null output clocked in real time with the player's period (512 frames), so
// the figure includes up to one period of waiting for the next callback: the
// output's own latency, printed beside it. Goal: below 10 ms plus that.
//
// Prints one JSON line: trials, median_ms, p95_ms, max_ms, output_period_ms.
//
// Usage: bench_midi_latency FILE [--trials N]

#include "../tests/control/PrivateJack.h"

#include "audio/engine/AudioEngine.h"
#include "audio/engine/SourceFactory.h"
#include "audio/engine/TempoStream.h"
#include "control/MidiControl.h"
#include "control/MidiInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace loopdeck;
using namespace loopdeck::audio;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const char *path = nullptr;
    int trials = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc)
            trials = std::atoi(argv[++i]);
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
    }
    if (!path || trials <= 0) {
        std::fprintf(stderr, "usage: bench_midi_latency FILE [--trials N]\n");
        return 2;
    }
    testjack::PrivateJack jack;
    QString why;
    if (!jack.start(&why)) {
        std::fprintf(stderr, "bench_midi_latency: no JACK server: %s\n", qPrintable(why));
        return 1;
    }

    AudioEngine::Options options;
    options.output = AudioEngine::Output::Null;
    options.clock = AudioEngine::Clock::RealTime;
    auto engine = AudioEngine::create(options);
    std::unique_ptr<DecodeStream> decoder = openDecodeStream(path);
    if (!engine || !decoder || !decoder->isValid()) {
        std::fprintf(stderr, "bench_midi_latency: cannot open '%s'\n", path);
        return 1;
    }
    TempoStream stream(std::move(decoder), engine.get());

    control::MidiInput input(control::MidiInput::Api::Jack);
    control::MidiControl midi;
    midi.setBindings({{u"transport.play-pause"_s, {control::MidiTrigger::Kind::Note, -1, 60, control::MidiTrigger::Gesture::Press}}});
    QObject::connect(&input, &control::MidiInput::edge, &midi, &control::MidiControl::edge);
    // The action as the window's handler does it: the stream starts at once.
    QObject::connect(&midi, &control::MidiControl::actionGiven, &midi, [&stream] { stream.play(false); });

    RtMidiOut out(RtMidi::UNIX_JACK, "bench-controller");
    out.openVirtualPort("out");
    input.rescan();
    if (!input.openPorts().contains(u"bench-controller:out"_s)) {
        std::fprintf(stderr, "bench_midi_latency: the input did not open the controller's port\n");
        return 1;
    }

    std::vector<double> ms;
    for (int t = 0; t < trials; ++t) {
        stream.pause();
        // Wait until the paused stream has left the output for a few periods.
        const std::int64_t quietFrom = stream.monitor().framesPublished();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 60)
            app.processEvents(QEventLoop::AllEvents, 5);
        if (stream.monitor().framesPublished() != quietFrom) {
            // Still draining what was published before the pause: try again.
            --t;
            continue;
        }
        const std::int64_t before = stream.monitor().framesPublished();
        std::atomic<bool> done{false};
        Clock::time_point heard;
        std::thread watch([&] {
            while (!done.load()) {
                if (stream.monitor().framesPublished() != before) {
                    heard = Clock::now();
                    done = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        std::vector<unsigned char> on{0x90, 60, 100}, off{0x80, 60, 0};
        const Clock::time_point sent = Clock::now();
        out.sendMessage(&on);
        out.sendMessage(&off);
        QElapsedTimer limit;
        limit.start();
        while (!done.load() && limit.elapsed() < 2000)
            app.processEvents(QEventLoop::AllEvents, 1);
        done = true;
        watch.join();
        if (limit.elapsed() >= 2000) {
            std::fprintf(stderr, "bench_midi_latency: no change in the audio within 2 s\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(heard - sent).count());
    }
    stream.stop();
    std::sort(ms.begin(), ms.end());
    const double period = 1000.0 * options.periodFrames / options.rate;
    std::printf("{\"trials\": %d, \"median_ms\": %.2f, \"p95_ms\": %.2f, \"max_ms\": %.2f, \"output_period_ms\": %.2f}\n",
                trials, ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back(), period);
    return 0;
}

// Memory and responsiveness of the whole player with a long file: the main window
// (null output, empty data folder) is shown and left to settle for a second, then
// opens FILE and plays it while its waveform is scanned for the first time, as
// when a user opens a long file in the running player. Prints one JSON line:
//   rss_before_kb           resident set before the window was made
//   rss_idle_kb             resident set of the settled window before the open
//   scan_ms                 open to the peaks shown
//   peak_rss_scan_kb        largest resident set seen (every 10 ms) until then
//   rss_after_scan_kb       largest resident set over the 5 s after it
//   playing                 whether the file was playing through those 5 s (the
//                           position moved on by at least 4 s of audio)
//   played_seconds          how far it moved
//   open_gap_ms             the gap between two ticks of a 10 ms timer that holds
//                           the open itself (decoders, streams, view reset)
//   longest_tick_gap_ms     longest gap between two ticks from the open's end until
//                           the tick after the peaks were shown (how long the event
//                           loop was held during the scan and by its completion step)
//   ticks_over_30ms         how many gaps in that span were longer than 30 ms
//   longest_gap_after_ms    the same over the 5 s of playing after the scan
// With LOOPDECK_BENCH_GAPS set, every gap over 20 ms is listed on stderr, with the
// monotonic clock's time of its end (for `perf record -k CLOCK_MONOTONIC`).
//
// Usage: QT_QPA_PLATFORM=offscreen bench_long_file FILE

#include "app/MainWindow.h"
#include "audio/OpenPipeline.h"
#include "audio/Player.h"
#include "session/Session.h"
#include "waveform/widgets/WaveformController.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace loopdeck;
using loopdeck::bench::statusKb;
using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_long_file FILE\n");
        return 2;
    }
    const QString file = QFile::decodeName(argv[1]);
    const long before = statusKb("VmRSS");
    const bool listGaps = std::getenv("LOOPDECK_BENCH_GAPS") != nullptr;

    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    cl.singleInstance = false;
    MainWindow window(DataFolder(dir.filePath(u"d"_s)), cl);
    window.show();
    Player *player = window.player();

    enum class Phase { Settling, Opened, Scanning, Completing, Playing };
    Phase phase = Phase::Settling;
    QElapsedTimer clock;
    clock.start();
    qint64 scanMs = -1;
    long idleRss = 0;
    QObject::connect(window.waveform(), &WaveformController::peaksReady, &app, [&] {
        if (phase == Phase::Scanning || phase == Phase::Opened) {
            phase = Phase::Completing; // the next tick ends the span
            scanMs = clock.elapsed();
        }
    });
    qint64 openAt = 0;
    QTimer::singleShot(1000, &app, [&] {
        idleRss = statusKb("VmRSS");
        phase = Phase::Scanning;
        openAt = clock.elapsed();
        if (window.session()->open(file, true) != OpenResult::Opened)
            app.exit(1);
        if (phase == Phase::Scanning)
            phase = Phase::Opened; // the next tick's gap is the open's
    });

    long peakScan = 0;
    long peakPlaying = 0;
    qint64 lastTick = clock.nsecsElapsed();
    qint64 longestGap = 0, longestAfter = 0, openGap = 0;
    int ticksOver30 = 0;
    qint64 playingFrom = -1;
    std::int64_t positionFrom = 0;
    double playedSeconds = 0;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - lastTick;
        lastTick = now;
        const long rss = statusKb("VmRSS");
        if (listGaps && gap > 20'000'000)
            std::fprintf(stderr, "gap %.1f ms ending at %.1f ms, monotonic %.6f s (phase %d)\n", double(gap) / 1e6,
                         double(now) / 1e6,
                         double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count())
                             / 1e9,
                         int(phase));
        switch (phase) {
        case Phase::Settling:
            return;
        case Phase::Opened:
            openGap = gap;
            peakScan = std::max(peakScan, rss);
            phase = Phase::Scanning;
            break;
        case Phase::Scanning:
        case Phase::Completing:
            peakScan = std::max(peakScan, rss);
            longestGap = std::max(longestGap, gap);
            ticksOver30 += gap > 30'000'000 ? 1 : 0;
            if (phase == Phase::Completing) {
                phase = Phase::Playing;
                playingFrom = now;
                positionFrom = player->playStream() ? player->playStream()->position() : 0;
            }
            break;
        case Phase::Playing:
            peakPlaying = std::max(peakPlaying, rss);
            longestAfter = std::max(longestAfter, gap);
            if (now - playingFrom > 5'000'000'000LL) {
                const audio::ChannelInfo info = player->channelInfo();
                if (player->playStream() && player->isPlaying() && info.rate > 0)
                    playedSeconds = double(player->playStream()->position() - positionFrom) / info.bytesPerFrame()
                                    / info.rate;
                app.quit();
            }
            break;
        }
        if (now > 900'000'000'000LL) // 15 minutes: give up
            app.exit(1);
    });
    sampler.start(10);
    const int rc = app.exec();
    std::printf("{\"file\": \"%s\", \"rss_before_kb\": %ld, \"rss_idle_kb\": %ld, \"scan_ms\": %lld, "
                "\"peak_rss_scan_kb\": %ld, \"rss_after_scan_kb\": %ld, \"playing\": %s, \"played_seconds\": %.1f, "
                "\"open_gap_ms\": %.1f, \"longest_tick_gap_ms\": %.1f, \"ticks_over_30ms\": %d, "
                "\"longest_gap_after_ms\": %.1f}\n",
                argv[1], before, idleRss, static_cast<long long>(scanMs - openAt), peakScan, peakPlaying,
                playedSeconds >= 4 ? "true" : "false", playedSeconds, double(openGap) / 1e6, double(longestGap) / 1e6, ticksOver30,
                double(longestAfter) / 1e6);
    return rc == 0 && scanMs >= 0 ? 0 : 1;
}

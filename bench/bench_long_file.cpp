// Memory of the whole player with a long file: the main window (null output)
// opens FILE, plays it and scans its waveform for the first time (empty data
// folder). Prints one JSON line:
//   rss_before_kb           resident set before the window was made
//   scan_ms                 open to the peaks shown
//   peak_rss_scan_kb        largest resident set seen (every 10 ms) until then
//   rss_after_scan_kb       largest resident set over the 5 s after it
//   playing                 whether the player was playing then (it is asked to
//                           play once the file is open)
//   longest_tick_gap_ms     longest gap between two ticks of a 10 ms timer during
//                           the scan (how long the event loop was held)
//
// Usage: QT_QPA_PLATFORM=offscreen bench_long_file FILE

#include "app/MainWindow.h"
#include "audio/Player.h"
#include "waveform/widgets/WaveformController.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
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

    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    cl.singleInstance = false;
    cl.target = file;
    MainWindow window(DataFolder(dir.filePath(u"d"_s)), cl);
    window.show();

    // Opening from the command line does not start playback by itself here.
    QObject::connect(window.player(), &Player::fileOpened, &app, [&] {
        if (!window.player()->isPlaying())
            window.player()->play();
    });
    QElapsedTimer clock;
    clock.start();
    bool scanned = false;
    qint64 scanMs = -1;
    QObject::connect(window.waveform(), &WaveformController::peaksReady, &app, [&] {
        if (!scanned) {
            scanned = true;
            scanMs = clock.elapsed();
        }
    });

    long peakScan = 0;
    long peakPlaying = 0;
    qint64 lastTick = clock.nsecsElapsed();
    qint64 longestGap = 0;
    qint64 scannedAt = -1;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        const long rss = statusKb("VmRSS");
        if (!scanned) {
            peakScan = std::max(peakScan, rss);
            longestGap = std::max(longestGap, now - lastTick);
        } else {
            if (scannedAt < 0)
                scannedAt = now;
            peakPlaying = std::max(peakPlaying, rss);
            if (now - scannedAt > 5'000'000'000LL)
                app.quit();
        }
        lastTick = now;
        if (now > 900'000'000'000LL) // 15 minutes: give up
            app.exit(1);
    });
    sampler.start(10);
    const int rc = app.exec();
    const bool playing = window.player()->isPlaying();
    std::printf("{\"file\": \"%s\", \"rss_before_kb\": %ld, \"scan_ms\": %lld, \"peak_rss_scan_kb\": %ld, "
                "\"rss_after_scan_kb\": %ld, \"longest_tick_gap_ms\": %.1f, \"playing\": %s}\n",
                argv[1], before, static_cast<long long>(scanMs), peakScan, peakPlaying, double(longestGap) / 1e6,
                playing ? "true" : "false");
    return rc == 0 && scanned ? 0 : 1;
}

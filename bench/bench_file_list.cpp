// The file list of the main window over a large folder: the fill up to the first
// paint of its grid, a sort by a header and a filter (each up to the grid's next
// paint), the longest gap between 5 ms timer ticks of the event loop while the
// length scan of the folder runs, and the memory the fill keeps per listed file.
// Then the ways to a source: a click on the folder in the "Now playing:" strip
// up to the paint, a playlist naming every file up to the paint, and the
// strip's rebuild on an open.
//
// Usage: bench_file_list [FOLDER] [--files N]
// Without FOLDER, N (10 000 unless given) tiny WAV files are written to a
// temporary folder first. Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "app/MainWindow.h"
#include "files/FolderListing.h"
#include "files/LengthScanner.h"
#include "files/widgets/FileBrowser.h"
#include "files/widgets/FileListViews.h"
#include "files/widgets/PathStrip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// A 16-bit mono 8 kHz WAV file of `frames` frames of silence.
QByteArray tinyWav(quint32 frames)
{
    const quint32 dataBytes = frames * 2;
    QByteArray out;
    const auto u32 = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&out](quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    out.append("RIFF");
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);        // PCM
    u16(1);        // mono
    u32(8000);     // rate
    u32(8000 * 2); // bytes per second
    u16(2);        // block
    u16(16);       // bits
    out.append("data");
    u32(dataBytes);
    out.append(QByteArray(int(dataBytes), '\0'));
    return out;
}

bool writeFolder(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        QFile f(folder + u"/take %1.wav"_s.arg(i + 1));
        // Lengths vary so the Length column sorts as it would in a real folder.
        if (!f.open(QIODevice::WriteOnly) || f.write(tinyWav(quint32(80 + i % 997))) < 0)
            return false;
    }
    return true;
}

double residentKB()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

// Counts paint events of one widget.
class PaintProbe : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Runs action, then the event loop until the grid has painted again; the time
// of both in milliseconds (-1 when no paint came within 5 s).
double untilPainted(PaintProbe &probe, const std::function<void()> &action)
{
    const int before = probe.paints;
    QElapsedTimer clock;
    clock.start();
    action();
    while (probe.paints == before && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return probe.paints == before ? -1.0 : double(clock.nsecsElapsed()) / 1e6;
}

void waitForScan(FileBrowser &browser)
{
    QElapsedTimer clock;
    clock.start();
    while (browser.lengthScanner()->isScanning() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QString folder;
    int count = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else
            folder = QFile::decodeName(argv[i]);
    }
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fputs("no temporary folder\n", stderr);
        return 1;
    }
    if (folder.isEmpty()) {
        folder = work.filePath(u"files"_s);
        QElapsedTimer clock;
        clock.start();
        if (!QDir().mkpath(folder) || !writeFolder(folder, count)) {
            std::fputs("could not write the files\n", stderr);
            return 1;
        }
        std::printf("wrote %d files in %.0f ms\n", count, double(clock.elapsed()));
    }
    const QString warmFolder = work.filePath(u"warm"_s);
    if (!QDir().mkpath(warmFolder) || !writeFolder(warmFolder, 20)) {
        std::fputs("could not write the files\n", stderr);
        return 1;
    }

    CommandLine cl;
    cl.nullAudio = true;
    MainWindow window(DataFolder(work.filePath(u"data"_s)), cl);
    window.resize(1000, 750);
    window.show();
    FileBrowser &browser = *window.fileBrowser();
    PaintProbe probe;
    browser.grid()->viewport()->installEventFilter(&probe);

    // One small folder first, so what every fill shares (fonts, styles, the
    // scanner's thread) is in place before the large one is measured.
    untilPainted(probe, [&] { browser.showFolder(warmFolder); });
    waitForScan(browser);
    QCoreApplication::processEvents();

    const double rssBefore = residentKB();
    const double fillMs = untilPainted(probe, [&] { browser.showFolder(folder); });
    const int rows = browser.list().rowCount();
    const double rssFilled = residentKB();

    // The scan the fill started: every file is measured (the cache is empty).
    // The longest wait between ticks of a 5 ms timer is how long the loop was
    // kept from the user's input at worst.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGapNs = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
        ++ticks;
    });
    QElapsedTimer scanClock;
    scanClock.start();
    ticker.start();
    waitForScan(browser);
    ticker.stop();
    const double scanMs = double(scanClock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    const double rssAfter = residentKB();
    // What of it the allocator merely holds on to (freed blocks of the scan's
    // decoders on its thread's heap), and what is still in use.
    malloc_trim(0);
    const double rssTrimmed = residentKB();

    // Sort by Size, then by Length, and back; each until the grid shows it.
    double sortWorst = 0;
    for (int column : {int(FileColumn::Size), int(FileColumn::Length), int(FileColumn::Length), int(FileColumn::Name)})
        sortWorst = std::max(sortWorst, untilPainted(probe, [&] { browser.headerPressed(column); }));
    // A filter that keeps about a tenth of the rows, another that keeps all, and none.
    double filterWorst = 0;
    for (const QString &text : {u"7"_s, u"take"_s, QString()})
        filterWorst = std::max(filterWorst, untilPainted(probe, [&] { browser.setFilterText(text); }));

    // Where the fill's time goes: the listing, and the file facts of every row.
    QElapsedTimer part;
    part.start();
    const QStringList listed = audioFilesIn(folder);
    const double listingMs = double(part.nsecsElapsed()) / 1e6;
    part.restart();
    FileList alone;
    alone.fill(listed);
    const double factsMs = double(part.nsecsElapsed()) / 1e6;

    // A click on the folder's name in the "Now playing:" strip, up to the paint.
    waitForScan(browser);
    PathStrip &strip = *browser.pathStrip();
    strip.setPath(listed.value(0));
    double clickMs = -1;
    for (int i = 0; i < int(strip.parts().size()); ++i) {
        if (strip.parts()[std::size_t(i)].path != folderKeyOf(folder) || strip.parts()[std::size_t(i)].text == u" > "_s)
            continue;
        const QPointF at = strip.partRect(i).center();
        clickMs = untilPainted(probe, [&] {
            QMouseEvent press(QEvent::MouseButtonPress, at, strip.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&strip, &press);
        });
        break;
    }
    waitForScan(browser);

    // A playlist naming every file (relative lines), up to the paint.
    QByteArray playlistBytes = "#EXTM3U\r\n";
    for (const QString &path : listed)
        playlistBytes += QFileInfo(path).fileName().toUtf8() + "\r\n";
    const QString playlist = folder + u"/all.m3u8"_s;
    QFile out(playlist);
    double playlistMs = -1;
    if (out.open(QIODevice::WriteOnly) && out.write(playlistBytes) == playlistBytes.size()) {
        out.close();
        playlistMs = untilPainted(probe, [&] { browser.loadPlaylist(playlist); });
        QFile::remove(playlist);
    }
    const int playlistRows = browser.list().rowCount();
    waitForScan(browser);

    // The strip's rebuild, as every open does it, over a deep path.
    const QString deep = listed.value(0);
    double stripWorstMs = 0, stripTotalMs = 0;
    constexpr int kRebuilds = 1000;
    for (int i = 0; i < kRebuilds; ++i) {
        QElapsedTimer one;
        one.start();
        strip.setPath(deep);
        const double ms = double(one.nsecsElapsed()) / 1e6;
        stripWorstMs = std::max(stripWorstMs, ms);
        stripTotalMs += ms;
    }

    std::printf("rows listed %d\n", rows);
    std::printf("of a fill: listing %.1f ms, file facts and rows %.1f ms\n", listingMs, factsMs);
    std::printf("fill to first paint of the grid %.1f ms (goal 100)\n", fillMs);
    std::printf("length scan of every file %.0f ms, longest gap between 5 ms ticks %.1f ms over %d ticks (goal 30)\n",
                scanMs, double(longestGapNs) / 1e6, ticks);
    std::printf("sort by a header, worst of 4 %.1f ms (goal 30)\n", sortWorst);
    std::printf("filter, worst of 3 %.1f ms (goal 30)\n", filterWorst);
    std::printf("memory after the fill %.2f KB per file, after its scan %.2f KB per file, of which still in use"
                " %.2f KB per file (goal under 1)\n",
                (rssFilled - rssBefore) / std::max(1, rows), (rssAfter - rssBefore) / std::max(1, rows),
                (rssTrimmed - rssBefore) / std::max(1, rows));
    std::printf("folder shown from a click in the path strip to first paint %.1f ms (goal 100)\n", clickMs);
    std::printf("playlist of %d entries loaded to first paint %.1f ms (goal 150)\n", playlistRows, playlistMs);
    std::printf("path strip rebuild: mean %.3f ms, worst of %d %.3f ms (goal 2)\n", stripTotalMs / kRebuilds,
                kRebuilds, stripWorstMs);
    return 0;
}

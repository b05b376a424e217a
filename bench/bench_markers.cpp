// 10 000 markers on a 3-hour file: the refresh tick right after a marker change
// (only composeFrame is timed; the change itself is made outside the clock), and
// one undo or redo step of the marker document with everything it sets off
// (restoring the collection from the snapshot, the loop setters, markersChanged).
//
// The document runs on a real player with the silent output, as in the marker
// tests. The 3-hour file is a silent WAV whose sample data is a hole in a sparse
// file, so it takes no disk space and opens at once.

#include "audio/LoopControl.h"
#include "audio/OpenPipeline.h"
#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/PcmFileWriter.h"
#include "markers/MarkerDocument.h"
#include "markers/SnapshotLine.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/WaveformRenderer.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace loopdeck;

namespace {

constexpr int kW = 1030;
constexpr int kH = 200;
constexpr int kRate = 44100;
constexpr std::int64_t kFrames = std::int64_t(kRate) * 3 * 3600;
constexpr std::int64_t kBytes = kFrames * 4;
constexpr int kMarkers = 10000;

// A 16-bit stereo WAV of kFrames silent frames; the data part is never written.
bool writeSparseWav(const QString &path)
{
    const auto header = audio::PcmFileWriter::wavHeader({kRate, 2}, std::uint32_t(kBytes));
    QFile f(path);
    return f.open(QIODevice::WriteOnly)
        && f.write(reinterpret_cast<const char *>(header.data()), qint64(header.size())) == qint64(header.size())
        && f.resize(qint64(header.size()) + kBytes);
}

// A player with the 3-hour file open and a document holding 10 000 markers, one
// about every second, in the order they were set while listening (ascending), a
// third of them selected, the loop on the region of two markers in the middle.
struct Session
{
    QTemporaryDir dir;
    std::unique_ptr<audio::AudioEngine> engine;
    std::unique_ptr<Player> player;
    std::unique_ptr<LoopControl> loop;
    std::unique_ptr<MarkerDocument> doc;

    bool open()
    {
        const QString path = dir.filePath(QStringLiteral("3h.wav"));
        if (!writeSparseWav(path))
            return false;
        audio::AudioEngine::Options o;
        o.output = audio::AudioEngine::Output::Null;
        o.clock = audio::AudioEngine::Clock::Manual;
        engine = audio::AudioEngine::create(o);
        if (!engine)
            return false;
        player = std::make_unique<Player>(engine.get());
        loop = std::make_unique<LoopControl>(*player);
        doc = std::make_unique<MarkerDocument>(*player, *loop, dir.filePath(QStringLiteral("markers")));
        OpenPipeline(*player).open(path, false);
        if (!player->playStream() || player->streamLength() != kBytes)
            return false;
        doc->loadMarkers();

        std::mt19937 random(11);
        const std::int64_t spacing = kFrames / kMarkers;
        std::uniform_int_distribution<std::int64_t> jitter(0, spacing / 2);
        const int start = kMarkers / 2;
        {
            const MarkerDocument::Edit markers = doc->edit(MarkerDocument::Step::None);
            for (int i = 0; i < kMarkers; ++i) {
                const int index = markers->addMarker((i * spacing + jitter(random)) * 4, false);
                if (index >= 0)
                    markers->at(index).selected = i % 3 == 0;
            }
            markers->at(start).isLoopStart = true;
            markers->at(start + 1).isLoopEnd = true;
        }
        const MarkerCollection &markers = doc->markers();
        player->setLoopStart(std::uint32_t(markers.at(start).position));
        player->setLoopEnd(std::uint32_t(markers.at(start + 1).position));
        doc->commitMarkerSnapshot();
        return markers.count() == kMarkers;
    }
};

// Arguments: zoomed in (0: whole file, 1: one minute in the middle), device
// pixel ratio × 10, and the change made before each timed tick:
// 0 a marker dragged by one frame, 1 a marker renamed, 2 a marker clicked
// (selected alone and brought to the front), 3 a marker added or the selection
// deleted, 4 an undo or a redo.
void BM_TickAfterMarkerChange(benchmark::State &state)
{
    Session s;
    if (!s.open()) {
        state.SkipWithError("cannot open the 3-hour file");
        return;
    }
    const bool zoomed = state.range(0) != 0;
    const qreal dpr = state.range(1) / 10.0;
    const int change = int(state.range(2));

    WaveformViewModel model;
    WaveformRenderer renderer;
    model.setFile(kFrames, 2);
    renderer.setSize(kW, kH, dpr);
    model.setWidth(kW, renderer.renderColumns());
    auto peaks = std::make_shared<PeakArrays>();
    peaks->left.assign(std::size_t(kFrames / 88), 12000);
    peaks->right = peaks->left;
    model.setPeaks(std::move(*peaks));
    if (zoomed)
        model.setWindow(kFrames / 2 - 30 * kRate, kFrames / 2 + 30 * kRate);
    model.buildView(false, nullptr);

    MarkerDocument &doc = *s.doc;
    const MarkerCollection &markers = doc.markers();
    // Markers inside the window, for the changes a user makes on screen.
    std::vector<std::int64_t> shown;
    const std::int64_t first = model.viewStartBytes(), last = model.viewEnd() * 4;
    for (const auto &m : markers.markers())
        if (m.position > first && m.position < last)
            shown.push_back(m.position);
    if (shown.size() < 4) {
        state.SkipWithError("too few markers in the window");
        return;
    }
    if (change == 4) {
        const int moved = markers.indexAt(shown[1]);
        doc.moveMarker(moved, markers.at(moved).position + 4);
        doc.commitMarkerSnapshot();
    }

    WaveformRenderer::FrameInputs in;
    in.streamLength = kBytes;
    in.rate = kRate;
    in.channels = 2;
    in.playPosition = model.columnToByte(kW / 3);
    in.mouseX = kW / 2;
    auto tick = [&] {
        in.loopStart = s.player->loopStart();
        in.loopEnd = s.player->loopEnd();
        in.markerCount = markers.count();
        in.markers = &markers.markers();
        renderer.composeFrame(model, in);
    };
    tick();

    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        const std::int64_t target = shown[std::size_t(n) % shown.size()];
        switch (change) {
        case 0: {
            const int front = markers.count() - 1;
            doc.moveMarker(front, markers.at(front).position + (n % 2 ? 4 : -4));
            break;
        }
        case 1: {
            const int i = markers.indexAt(target);
            if (i >= 0) // a rename without its history step, so the history stays small
                doc.edit(MarkerDocument::Step::None)->at(i).markerName =
                    n % 2 ? QStringLiteral("Verse %1").arg(n) : QString::number(n);
            break;
        }
        case 2: {
            const int i = markers.indexAt(target);
            if (i >= 0)
                doc.clickMarker(i, MarkerDocument::Click::Only);
            break;
        }
        case 3:
            if (n % 2)
                doc.addMarker(target + 4, true, true);
            else
                doc.deleteSelectedMarkers();
            break;
        case 4:
            if (n % 2)
                doc.undoMarkers();
            else
                doc.redoMarkers();
            break;
        }
        state.ResumeTiming();
        tick();
        benchmark::DoNotOptimize(renderer.waveBuffer().constBits());
    }
}
BENCHMARK(BM_TickAfterMarkerChange)
    ->ArgsProduct({{0, 1}, {10, 20}, {0, 1, 2, 3, 4}})
    ->ArgNames({"zoomed", "dpr10", "change"})
    ->Unit(benchmark::kMillisecond);

// One undo (argument 0) or one redo (1) between two snapshots of 10 000 markers
// that differ in one moved marker; the other step is made outside the clock.
void BM_MarkerUndoRedo(benchmark::State &state)
{
    Session s;
    if (!s.open()) {
        state.SkipWithError("cannot open the 3-hour file");
        return;
    }
    MarkerDocument &doc = *s.doc;
    doc.moveMarker(kMarkers / 3, doc.markers().at(kMarkers / 3).position + 4);
    doc.commitMarkerSnapshot();
    const bool redo = state.range(0) != 0;
    if (redo)
        doc.undoMarkers();
    for (auto _ : state) {
        if (redo)
            doc.redoMarkers();
        else
            doc.undoMarkers();
        state.PauseTiming();
        if (doc.markers().count() != kMarkers)
            state.SkipWithError("the restored collection lost markers");
        if (redo)
            doc.undoMarkers();
        else
            doc.redoMarkers();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarkerUndoRedo)->Arg(0)->Arg(1)->ArgNames({"redo"})->Unit(benchmark::kMillisecond);

// The history step every marker change ends with: the snapshot of 10 000 markers.
void BM_MarkerCommit(benchmark::State &state)
{
    Session s;
    if (!s.open()) {
        state.SkipWithError("cannot open the 3-hour file");
        return;
    }
    for (auto _ : state)
        s.doc->commitMarkerSnapshot();
}
BENCHMARK(BM_MarkerCommit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts for the tags need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "session/BeatGridControl.h"

#include "beats/GridCorrections.h"
#include "common/PathCodec.h"

#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <sys/resource.h>

namespace loopdeck {

namespace {

// How much lower than the process the analysis is scheduled: it decodes flat
// out for seconds and must not take its turns from the window or the sound.
constexpr int kNiceness = 5;

void lowerThisThreadsPriority()
{
    // On Linux the "process" priority of the calling thread id 0 is this thread's.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, std::min(19, nice + kNiceness));
}

} // namespace

struct BeatGridControl::Worker
{
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

BeatGridControl::BeatGridControl(QString cacheFolder, QString markersFolder, QObject *parent)
    : QObject(parent)
    , m_cacheFolder(std::move(cacheFolder))
    , m_store(std::move(markersFolder))
{
    m_tapPause.setSingleShot(true);
    m_tapPause.setInterval(kTapPauseMs);
    connect(&m_tapPause, &QTimer::timeout, this, &BeatGridControl::finishTaps);
}

BeatGridControl::~BeatGridControl()
{
    cancelAll();
    for (auto &w : m_workers)
        if (w->thread.joinable())
            w->thread.join();
}

bool BeatGridControl::working() const
{
    return std::any_of(m_workers.begin(), m_workers.end(), [](const auto &w) { return !w->done.load(); });
}

void BeatGridControl::fileOpened(const QString &path, std::int64_t streamLength)
{
    cancelAll();
    reapFinished();
    ++m_generation;
    m_path = path;
    m_streamLength = streamLength;
    m_grid = {};
    m_tracked = {};
    m_edits = {};
    m_taps.clear();
    m_tapPause.stop();
    m_failure.clear();
    m_state = State::Analysing;
    if (!m_store.folder().isEmpty() && streamLength > 0) {
        const QString store = m_store.pathFor(path, streamLength);
        if (const auto loaded = store.isEmpty() ? std::nullopt : m_store.load(store))
            m_edits = beats::parseEdits(loaded->grid.toStdString()).value_or(beats::GridEdits{});
    }
    start(m_edits.tappedBpm);
    Q_EMIT gridChanged();
}

void BeatGridControl::fileClosed()
{
    cancelAll();
    reapFinished();
    ++m_generation;
    const bool had = m_state != State::NoFile;
    m_path.clear();
    m_streamLength = 0;
    m_grid = {};
    m_tracked = {};
    m_edits = {};
    m_taps.clear();
    m_tapPause.stop();
    m_failure.clear();
    m_state = State::NoFile;
    if (had)
        Q_EMIT gridChanged();
}

void BeatGridControl::cancelAll()
{
    for (auto &w : m_workers)
        w->cancel.store(true);
}

void BeatGridControl::reapFinished()
{
    // A worker given up may still be finishing its block: it is joined once
    // done, here or at the end.
    std::erase_if(m_workers, [](std::unique_ptr<Worker> &w) {
        if (!w->done.load())
            return false;
        if (w->thread.joinable())
            w->thread.join();
        return true;
    });
}

void BeatGridControl::start(double tempoHint)
{
    auto worker = std::make_unique<Worker>();
    Worker *w = worker.get();
    const quint64 generation = m_generation;
    beats::AnalysisOptions options;
    options.tempoHint = tempoHint;
    w->thread = std::thread([this, w, generation, options, path = m_path, cache = m_cacheFolder] {
        lowerThisThreadsPriority();
        beats::FileGrid result = beats::gridForFile(path, cache, &w->cancel, options);
        // The call is queued to this object on the UI thread; the destructor
        // joins this thread first, and Qt drops calls queued to an object that
        // is gone, so `this` is never reached after its end.
        if (!w->cancel.load())
            QMetaObject::invokeMethod(
                this, [this, generation, r = std::move(result)]() mutable { deliver(generation, std::move(r)); },
                Qt::QueuedConnection);
        w->done.store(true);
    });
    m_workers.push_back(std::move(worker));
}

void BeatGridControl::deliver(quint64 generation, beats::FileGrid result)
{
    reapFinished();
    if (generation != m_generation)
        return; // a file that is no longer open
    if (result.status == beats::AnalysisStatus::Cancelled)
        return;
    if (!result.ok()) {
        m_state = State::Failed;
        m_failure = result.error;
        m_grid = {};
    } else {
        m_state = State::Ready;
        m_tracked = std::move(result.grid);
        m_grid = beats::applyEdits(m_tracked, m_edits);
        if (!result.cacheError.isEmpty())
            Q_EMIT notice(result.cacheError);
    }
    Q_EMIT gridChanged();
}

bool BeatGridControl::applyCorrection(const beats::GridEdits &edits)
{
    if (m_state != State::Ready || !m_grid.hasBeats())
        return false;
    beats::BeatGrid corrected = beats::applyEdits(m_tracked, edits);
    if (corrected == m_grid && edits != beats::GridEdits{})
        return false; // out of the sensible range: the correction does nothing
    m_edits = edits;
    m_grid = std::move(corrected);
    storeEdits();
    Q_EMIT gridChanged();
    return true;
}

void BeatGridControl::storeEdits()
{
    if (m_store.folder().isEmpty() || m_streamLength <= 0)
        return;
    QString why;
    if (m_store.saveGrid(m_path, m_streamLength, QByteArray::fromStdString(beats::editsText(m_edits)), &why))
        return;
    // The corrected grid stays on screen; only keeping it for the next open failed.
    if (m_notifier) {
        const QString store = m_store.pathFor(m_path, m_streamLength);
        m_notifier(QStringLiteral("The corrections of the beat grid could not be stored.\r\nFile: %1\r\nReason: %2")
                       .arg(displayPath(store.isEmpty() ? m_store.folder() : store), why));
    }
}

bool BeatGridControl::halveTempo()
{
    beats::GridEdits e = m_edits;
    --e.tempoSteps;
    return applyCorrection(e);
}

bool BeatGridControl::doubleTempo()
{
    beats::GridEdits e = m_edits;
    ++e.tempoSteps;
    return applyCorrection(e);
}

bool BeatGridControl::shiftDownbeat(int beats)
{
    if (!m_grid.hasBeats() || beats == 0)
        return false;
    const beats::BeatGrid shifted = beats::shiftDownbeat(m_grid, beats);
    beats::GridEdits e = m_edits;
    e.barStartFrame = shifted.beats[beats::firstBarStart(shifted)].frame;
    return applyCorrection(e);
}

bool BeatGridControl::barStartsAt(std::int64_t frame)
{
    if (!m_grid.hasBeats())
        return false;
    const beats::BeatGrid moved = beats::barStartsAt(m_grid, frame);
    // The bar start nearest the frame, kept by its own frame.
    std::int64_t nearest = moved.beats.front().frame;
    for (const beats::Beat &b : moved.beats)
        if (b.startsBar() && std::llabs(b.frame - frame) < std::llabs(nearest - frame))
            nearest = b.frame;
    beats::GridEdits e = m_edits;
    e.barStartFrame = nearest;
    return applyCorrection(e);
}

bool BeatGridControl::nudge(double ms)
{
    if (!m_grid.hasBeats() || !std::isfinite(ms) || ms == 0.0)
        return false;
    beats::GridEdits e = m_edits;
    e.nudgeMs += ms;
    // The bar start moves with the beats.
    if (e.barStartFrame)
        *e.barStartFrame = std::max<std::int64_t>(0, *e.barStartFrame + std::llround(ms * m_grid.sampleRate / 1000.0));
    return applyCorrection(e);
}

bool BeatGridControl::setBeatsPerBar(int beatsPerBar)
{
    if (beatsPerBar < beats::kFewestBeatsPerBar || beatsPerBar > beats::kMostBeatsPerBar
        || beatsPerBar == m_grid.beatsPerBar)
        return false;
    beats::GridEdits e = m_edits;
    e.beatsPerBar = beatsPerBar;
    return applyCorrection(e);
}

bool BeatGridControl::resetCorrections()
{
    if (m_state != State::Ready || m_edits.isEmpty())
        return false;
    const bool retrack = m_edits.tappedBpm > 0;
    m_edits = {};
    storeEdits();
    if (retrack)
        return holdToTempo(0.0);
    m_grid = m_tracked;
    Q_EMIT gridChanged();
    return true;
}

void BeatGridControl::tap(std::int64_t ms)
{
    if (m_state != State::Ready)
        return;
    const double seconds = double(ms) / 1000.0;
    // A pause far longer than any beat starts a new count.
    if (!m_taps.empty() && seconds - m_taps.back() > 60.0 / beats::kSlowestBpm)
        m_taps.clear();
    m_taps.push_back(seconds);
    m_tapPause.start();
}

void BeatGridControl::finishTaps()
{
    const auto bpm = beats::tempoFromTaps(m_taps);
    m_taps.clear();
    if (bpm)
        holdToTempo(*bpm);
}

bool BeatGridControl::holdToTempo(double bpm)
{
    if (m_state != State::Ready || m_path.isEmpty())
        return false;
    if (bpm > 0 && (bpm < beats::kSlowestBpm || bpm > beats::kFastestBpm))
        return false;
    // The tapped tempo replaces what was halved, doubled and nudged; where the
    // bar starts and the meter stay.
    beats::GridEdits e = m_edits;
    e.tappedBpm = bpm;
    e.tempoSteps = 0;
    e.nudgeMs = 0.0;
    m_edits = e;
    storeEdits();
    cancelAll();
    reapFinished();
    ++m_generation;
    m_state = State::Analysing;
    start(bpm);
    Q_EMIT gridChanged();
    return true;
}

} // namespace loopdeck

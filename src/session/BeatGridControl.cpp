#include "session/BeatGridControl.h"

#include <QMetaObject>

#include <algorithm>
#include <cerrno>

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

BeatGridControl::BeatGridControl(QString cacheFolder, QObject *parent)
    : QObject(parent)
    , m_cacheFolder(std::move(cacheFolder))
{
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

void BeatGridControl::fileOpened(const QString &path)
{
    cancelAll();
    reapFinished();
    ++m_generation;
    m_path = path;
    m_grid = {};
    m_failure.clear();
    m_state = State::Analysing;
    start();
    Q_EMIT gridChanged();
}

void BeatGridControl::fileClosed()
{
    cancelAll();
    reapFinished();
    ++m_generation;
    const bool had = m_state != State::NoFile;
    m_path.clear();
    m_grid = {};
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

void BeatGridControl::start()
{
    auto worker = std::make_unique<Worker>();
    Worker *w = worker.get();
    const quint64 generation = m_generation;
    w->thread = std::thread([this, w, generation, path = m_path, cache = m_cacheFolder] {
        lowerThisThreadsPriority();
        beats::FileGrid result = beats::gridForFile(path, cache, &w->cancel);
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
        m_grid = std::move(result.grid);
        if (!result.cacheError.isEmpty())
            Q_EMIT notice(result.cacheError);
    }
    Q_EMIT gridChanged();
}

} // namespace loopdeck

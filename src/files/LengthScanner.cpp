#include "files/LengthScanner.h"

#include "common/FileKey.h"
#include "files/FileFacts.h"

#include <QHash>
#include <QMetaObject>

#include "common/AtomicFile.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck {

struct LengthScanner::Worker
{
    QString cacheFolder;
    LengthScanner::Measure measure = measureUnlessStopped;

    static MeasuredLength measureUnlessStopped(const QString &path, const std::atomic<bool> &stop)
    {
        return measureFileLength(path, &stop);
    }

    // Main thread only.
    quint64 generation = 0; // counts scans; a result of another scan is stale
    quint64 fillId = 0;
    bool scanning = false;

    std::thread thread;
    std::atomic<bool> stopRequested{false};

    // Results the worker has made and this object's thread has not yet taken.
    // The worker posts one delivery when it adds to an empty list, so a fast scan
    // (all cache hits) costs a few wake-ups of the receiving thread, not one per
    // file. The lock is only ever held to add or to swap: the worker never waits
    // for the receiving thread's work.
    std::mutex pendingMutex;
    std::vector<std::pair<int, MeasuredLength>> pending;

    // Adds a result; true when the list was empty, so a delivery must be posted.
    bool addPending(int index, MeasuredLength length)
    {
        const std::lock_guard lock(pendingMutex);
        pending.emplace_back(index, length);
        return pending.size() == 1;
    }
    std::vector<std::pair<int, MeasuredLength>> takePending()
    {
        std::vector<std::pair<int, MeasuredLength>> taken;
        const std::lock_guard lock(pendingMutex);
        taken.swap(pending);
        return taken;
    }
};

LengthScanner::LengthScanner(QString cacheFolder, QObject *parent)
    : QObject(parent)
    , m_worker(std::make_unique<Worker>())
{
    m_worker->cacheFolder = std::move(cacheFolder);
}

LengthScanner::~LengthScanner()
{
    stop();
}

void LengthScanner::setMeasure(Measure measure)
{
    stop();
    m_worker->measure = measure ? std::move(measure) : Measure(&Worker::measureUnlessStopped);
}

QString LengthScanner::cachePath(const QString &scanKey) const
{
    return scanKey.isEmpty() ? QString() : m_worker->cacheFolder + u'_' + scanKey;
}

QString LengthScanner::scanKeyFor(const QString &source)
{
    return QString::number(pathHash(source));
}

bool LengthScanner::isScanning() const
{
    return m_worker->scanning;
}

void LengthScanner::stop()
{
    Worker &w = *m_worker;
    w.stopRequested = true;
    if (w.thread.joinable())
        w.thread.join();
    w.stopRequested = false;
    // Whatever it made or posted before it saw the flag is dropped.
    w.takePending();
    ++w.generation;
    w.scanning = false;
}

void LengthScanner::start(quint64 fillId, const QStringList &paths, const QString &scanKey)
{
    stop();
    Worker &w = *m_worker;
    w.fillId = fillId;
    w.scanning = true;
    const quint64 generation = w.generation;

    // Delivery runs on this object's thread: it drops what a later start() or a
    // stop() made stale, so nothing of a replaced fill reaches the receiver.
    auto deliverLengths = [this, generation, fillId] {
        if (m_worker->generation != generation || !m_worker->scanning)
            return;
        for (const auto &[index, length] : m_worker->takePending()) {
            Q_EMIT lengthMeasured(fillId, index, length);
            // A receiver may start another fill or stop from its slot.
            if (m_worker->generation != generation || !m_worker->scanning)
                return;
        }
    };
    auto deliverEnd = [this, generation, fillId, deliverLengths](bool complete) {
        deliverLengths();
        if (m_worker->generation != generation || !m_worker->scanning)
            return;
        m_worker->scanning = false;
        Q_EMIT finished(fillId, complete);
    };

    if (paths.isEmpty()) {
        QMetaObject::invokeMethod(this, [deliverEnd] { deliverEnd(true); }, Qt::QueuedConnection);
        return;
    }

    const QString cacheFile = cachePath(scanKey);
    try {
        w.thread = std::thread([this, paths, cacheFile, measure = w.measure, deliverLengths, deliverEnd] {
            // True when every file was measured.
            const auto scan = [&] {
                // Posted, never waited for: the receiving thread may itself be waiting
                // in stop() for this thread to end.
                auto post = [this](auto call) {
                    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
                };
                Worker &worker = *m_worker;

                const LengthCache cache = cacheFile.isEmpty() ? LengthCache() : LengthCache(cacheFile);
                RecordTable table(lengthCacheFields());
                FileFactsReader reader;
                // A playlist may name one file many times: it is looked at and
                // measured once per scan.
                QHash<QString, std::pair<FileFacts, MeasuredLength>> done;
                for (int i = 0; i < paths.size(); ++i) {
                    if (worker.stopRequested)
                        return false;
                    auto it = done.constFind(paths[i]);
                    if (it == done.cend()) {
                        const FileFacts facts = reader.read(paths[i]);
                        const auto cached = cache.find(facts.fullName, facts.size);
                        const MeasuredLength measured = cached ? *cached : measure(paths[i], worker.stopRequested);
                        if (worker.stopRequested)
                            return false; // what a stopped measurement gives is not a length
                        it = done.insert(paths[i], {facts, measured});
                    }
                    const auto &[facts, length] = *it;
                    appendLengthRecord(table, i + 1, facts, length);
                    if (worker.addPending(i + 1, length))
                        post(deliverLengths);
                }
                if (worker.stopRequested)
                    return false;
                // A failed write leaves the old cache file as it was: the next scan
                // measures the files again, and nothing the user made is lost. A cache
                // that already holds exactly this table is left as it is.
                if (!cacheFile.isEmpty()) {
                    const QByteArray bytes = table.toBytes();
                    if (bytes != cache.fileBytes())
                        writeFileAtomically(cacheFile, bytes);
                }
                return true;
            };
            const bool finished = scan();
#ifdef __GLIBC__
            // Every decoder opened for a length is gone now, but the allocator
            // keeps the heap this thread grew for them; a large folder's scan
            // would otherwise leave megabytes held that nothing uses.
            malloc_trim(0);
#endif
            if (finished)
                QMetaObject::invokeMethod(this, [deliverEnd] { deliverEnd(true); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error &) {
        // No thread to be had: the list stays without lengths.
        QMetaObject::invokeMethod(this, [deliverEnd] { deliverEnd(false); }, Qt::QueuedConnection);
    }
}

} // namespace loopdeck

#pragma once

#include "files/LengthCache.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace loopdeck {

// Measures the lengths of a fill's files on a worker thread, right after the fill,
// while the list is already usable. Results reach the scanner's thread as queued
// signals tagged with the fill they belong to; the worker never waits for the
// receiving thread, so stopping from that thread cannot deadlock. A scan that ran
// to its end rewrites the source's cache file (cacheFolder + "_" + scanKey),
// atomically and only when its content changes; a stopped scan leaves it as it was.
// Results may arrive in batches; each is delivered before finished().
//
// Owned and driven by one thread (the window's main thread).
class LengthScanner : public QObject
{
    Q_OBJECT
public:
    explicit LengthScanner(QString cacheFolder, QObject *parent = nullptr);
    ~LengthScanner() override; // stops a running scan and waits for the worker

    // Stops a running scan (its late results are dropped) and scans paths, in
    // order, for fill fillId. scanKey names the cache file (scanKeyFor()).
    // An empty list starts nothing and reports finished(fillId, true) at once
    // (queued, like every result: never from inside start()). A cached length is
    // used when the cache holds the path (letter case counts) with the file's
    // whole size and a length above 0; every other file is measured.
    void start(quint64 fillId, const QStringList &paths, const QString &scanKey);
    // Asks a running scan to stop and waits for its worker to end. No result of
    // it is delivered afterwards. Prompt even while a file is being measured: the
    // measurement is told through its stop flag and gives up.
    void stop();
    // True from start() until finished() was delivered or stop() returned.
    bool isScanning() const;

    // The decimal text of pathHash of a source: a folder path with its trailing
    // separator, a playlist's full path, or the word "recent".
    static QString scanKeyFor(const QString &source);

    // The cache file of a scan key: cacheFolder + "_" + scanKey. An empty key
    // names none: such a scan neither reads nor writes a cache.
    QString cachePath(const QString &scanKey) const;

    // What measures one file: measureFileLength unless replaced (tests count the
    // files measured with their own). `stop` becomes true when the scan is asked
    // to stop; a measurement must then end soon (its result is dropped). Stops a
    // running scan; takes effect at the next.
    using Measure = std::function<MeasuredLength(const QString &path, const std::atomic<bool> &stop)>;
    void setMeasure(Measure measure);

Q_SIGNALS:
    // One per path, in the order of the paths; index is 1-based.
    void lengthMeasured(quint64 fillId, int index, loopdeck::MeasuredLength length);
    // After the last lengthMeasured of a scan that ran to its end (complete) or
    // could not run (complete false). Not sent for a stopped scan.
    void finished(quint64 fillId, bool complete);

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace loopdeck

Q_DECLARE_METATYPE(loopdeck::MeasuredLength)

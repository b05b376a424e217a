#include "waveform/WaveformScan.h"

#include "audio/engine/SourceFactory.h"
#include "common/PathCodec.h"
#include "waveform/PeakCache.h"

#include <QFile>

namespace loopdeck {

namespace {

std::unique_ptr<audio::DecodeStream> openForScan(const QString &path)
{
    return audio::openSource(encodePath(path).toStdString()).stream;
}

} // namespace

WaveformScan::WaveformScan(DataFolder dataFolder, QObject *parent)
    : QObject(parent)
    , m_dataFolder(std::move(dataFolder))
    , m_streamFactory(openForScan)
{
}

WaveformScan::~WaveformScan()
{
    for (ScanThread *t : m_live)
        t->requestCancel();
    for (ScanThread *t : m_live)
        delete t; // waits for its body to return
}

QString WaveformScan::cachePath() const
{
    return peakcache::pathFor(m_dataFolder.cacheFolder(), m_file.path, m_file.streamLength);
}

void WaveformScan::cancel()
{
    m_generation->fetch_add(1);
    if (m_current)
        m_current->requestCancel();
    m_current = nullptr;
}

void WaveformScan::setClosing()
{
    m_closing = true;
    cancel();
}

bool WaveformScan::dropCache()
{
    if (m_file.path.isEmpty())
        return false;
    const QString path = cachePath();
    if (QFile::exists(path))
        QFile::remove(path);
    return true;
}

void WaveformScan::start(const File &file)
{
    // At most one scanner counts: one still running from before (an open that
    // did not cancel it) writes no record and publishes nothing.
    m_generation->fetch_add(1);
    m_current = nullptr;
    m_file = file;
    if (m_closing || file.path.isEmpty())
        return;
    ScanThread::Job job;
    job.fileName = file.path;
    job.cachePath = cachePath();
    job.streamLength = file.streamLength;
    job.frameCount = file.frameCount;
    job.info = file.info;
    job.viewWidth = m_viewWidth;
    job.fingerprint = true;
    job.openStream = [factory = m_streamFactory, path = file.path] { return factory(path); };
    // The scanner writes the record itself, off this thread, unless another file
    // (or this one again) was opened or the session began closing meanwhile.
    job.writeCache = true;
    job.stillWanted = [generation = m_generation, mine = m_generation->load()] { return generation->load() == mine; };
    auto *thread = new ScanThread(std::move(job));
    connect(thread, &QThread::finished, this, [this, thread] { scannerEnded(thread); }, Qt::QueuedConnection);
    m_live.push_back(thread);
    m_current = thread;
    thread->start();
}

void WaveformScan::scannerEnded(ScanThread *thread)
{
    thread->wait();
    std::erase(m_live, thread);
    thread->deleteLater();
    // Only the most recent scanner of the open file may publish: a cancelled one,
    // one whose file is no longer open (even when it was not cancelled), or any
    // scanner finishing while the session closes is dropped with its result.
    const bool current = thread == m_current;
    if (current)
        m_current = nullptr;
    if (!current || thread->cancelRequested() || thread->scanFileName() != m_file.path || m_closing)
        return;
    if (thread->concealedFrames() > 0 && m_file.info.rate > 0)
        Q_EMIT damageFound(double(thread->concealedFrames()) / m_file.info.rate);
    if (!thread->fingerprint().empty())
        Q_EMIT fingerprinted(m_file.path, thread->fingerprint());
    Q_EMIT finished(thread->takeResult(), thread->fromCache());
}

} // namespace loopdeck

/*
 * Runs an export job on a worker thread and turns its state into signals on the owning thread. The
 * worker writes progress and the final result into the shared state under the mutex; a timer
 * copies that state, emits what changed, and joins the worker once it is done.
 */
#include "export/ExportRun.h"

#include <algorithm>

namespace loopdeck {

ExportRun::ExportRun(ExportJob::Request request, QObject *parent)
    : QObject(parent)
    , m_job(std::make_unique<ExportJob>(std::move(request)))
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ExportRun::poll);
}

ExportRun::~ExportRun()
{
    if (m_thread.joinable()) {
        m_job->cancel();
        m_thread.join();
    }
}

void ExportRun::start()
{
    if (m_thread.joinable() || m_running)
        return;
    m_running = true;
    m_job->setProgress([this](int target, int targets, std::int64_t done, std::int64_t total) {
        // In thousandths: 44100 of 176400 frames gives 250. A total of 0 counts as no progress and
        // avoids the division.
        const int permille = total > 0 ? int(std::min<std::int64_t>(1000, done * 1000 / total)) : 0;
        const std::lock_guard lock(m_mutex);
        m_shared.target = target;
        m_shared.targets = targets;
        m_shared.permille = permille;
    });
    m_thread = std::thread([this] {
        ExportJob::Result result = m_job->run();
        const std::lock_guard lock(m_mutex);
        m_shared.result = std::move(result);
        m_shared.done = true;
    });
    m_poll.start();
}

void ExportRun::cancel()
{
    m_job->cancel();
}

void ExportRun::poll()
{
    Shared now;
    {
        const std::lock_guard lock(m_mutex);
        now = m_shared;
    }
    if (now.target > 0 && (now.target != m_shownTarget || now.permille != m_shownPermille)) {
        m_shownTarget = now.target;
        m_shownPermille = now.permille;
        Q_EMIT progress(now.target, now.targets, now.permille);
    }
    if (!now.done)
        return;
    m_poll.stop();
    // The worker sets done as its last act, so this join is brief. It comes before finished(),
    // whose receivers then find the run stopped.
    m_thread.join();
    m_running = false;
    Q_EMIT finished(now.result);
}

} // namespace loopdeck

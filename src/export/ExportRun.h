#pragma once

#include "export/ExportJob.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>
#include <thread>

namespace loopdeck {

// An ExportJob run on a worker thread of its own, for a window that must stay
// painted and answer CANCEL while the outputs are rendered. Progress and the
// result arrive as signals on the thread that owns this object; progress comes
// only when the output or its tenth of a percent has changed.
//
// The worker hands over through one small state under a mutex that the owning
// thread looks at every kPollMs: nothing is posted from the worker, so no
// object made on one thread is freed on the other.
//
// Threads: create, start(), cancel() and destroy on the owning thread (the UI
// thread). The destructor cancels a job still running and waits for its thread,
// which then ends after its current block and removes its temporary files.
class ExportRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollMs = 20;

    explicit ExportRun(ExportJob::Request request, QObject *parent = nullptr);
    ~ExportRun() override;

    // Starts the worker; at most once.
    void start();
    // Asks the job to stop after its current block; finished() then reports
    // Cancelled (or Done, when the outputs were already being put into place).
    void cancel();
    // From start() until finished() has been delivered.
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // Output `target` (1-based) of `targets`, `permille` (0 … 1000) of it done.
    void progress(int target, int targets, int permille);
    void finished(const loopdeck::ExportJob::Result &result);

private:
    void poll();

    struct Shared
    {
        int target = 0, targets = 0, permille = 0;
        bool done = false;
        ExportJob::Result result;
    };

    std::unique_ptr<ExportJob> m_job;
    std::thread m_thread;
    std::mutex m_mutex;
    Shared m_shared; // under m_mutex
    QTimer m_poll;
    bool m_running = false;
    int m_shownTarget = 0, m_shownPermille = -1; // owning thread
};

} // namespace loopdeck

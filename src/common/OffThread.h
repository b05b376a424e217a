#pragma once

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace loopdeck {

// Runs `work` on a thread of its own and returns what it made, while the
// calling (UI) thread's event loop goes on: a file on a slow or hung network
// mount must never freeze the window. Work that ends within kQuietWait returns
// without turning the event loop at all, so the common quick open runs no
// other event in between.
//
// The caller's loop stops waiting when `abandon` becomes true (the window is
// closing); then nothing is returned, and the thread, whenever its work ends,
// frees what it made. The thread is detached: a call that never returns holds
// no one up, not even the program's exit.
//
// UI thread only (it spins the caller's event loop).
template<class T>
std::unique_ptr<T> runOffThread(std::function<std::unique_ptr<T>()> work, const std::atomic<bool> &abandon)
{
    static constexpr auto kQuietWait = std::chrono::milliseconds(50);
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::unique_ptr<T> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        std::unique_ptr<T> made = work();
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(made);
        shared->done = true;
        shared->finished.notify_all();
    }).detach();

    std::unique_lock lock(shared->mutex);
    if (!shared->finished.wait_for(lock, kQuietWait, [&] { return shared->done; })) {
        lock.unlock();
        // Slow: keep the window alive until the work ends or is given up.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            const std::lock_guard check(shared->mutex);
            if (shared->done || abandon.load())
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        lock.lock();
    }
    if (!shared->done)
        return nullptr; // abandoned: the thread frees its result when it ends
    return std::move(shared->result);
}

} // namespace loopdeck

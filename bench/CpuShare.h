#pragma once

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace loopdeck::bench {

inline double clockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The UI thread idles in its event loop as in the player, waking for its timers.
inline void runEventLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The share of a core (in %) the calling thread and the whole process use while
// the event loop runs for a while.
struct CpuShare
{
    double wallSeconds = 0;
    double uiPercent = 0;
    double processPercent = 0;
};

inline CpuShare measureEventLoop(int milliseconds)
{
    const double wall0 = clockSeconds(CLOCK_MONOTONIC);
    const double ui0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = processCpuSeconds();
    runEventLoopFor(milliseconds);
    CpuShare share;
    share.wallSeconds = clockSeconds(CLOCK_MONOTONIC) - wall0;
    share.uiPercent = 100 * (clockSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0) / share.wallSeconds;
    share.processPercent = 100 * (processCpuSeconds() - process0) / share.wallSeconds;
    return share;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

} // namespace loopdeck::bench

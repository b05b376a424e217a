#pragma once

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace loopdeck {

// Milliseconds of a steady clock, as the rules that time key and mouse presses
// read it; tests hand those rules a clock of their own instead.
using SteadyClock = std::function<std::int64_t()>;

// A clock that starts at 0 now.
inline SteadyClock steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return std::int64_t(timer->elapsed()); };
}

} // namespace loopdeck

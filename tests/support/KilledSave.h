#pragma once

#include <functional>

namespace loopdeck::test {

// Crash consistency of a save: a child process saves in a tight loop (save(i)
// with i = 0, 1, 2, …, so a caller alternates between versions) and is killed
// with SIGKILL after a random delay of up to maxDelayMicroseconds; then check()
// runs in this process on what is left. Repeated `rounds` times with a fixed seed.
// check() uses GoogleTest assertions and gets the round number for its messages.
void killDuringSaves(int rounds, unsigned seed, int maxDelayMicroseconds, const std::function<void(int)> &save,
                     const std::function<void(int round)> &check);

} // namespace loopdeck::test

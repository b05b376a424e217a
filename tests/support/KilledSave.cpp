/*
 * Forks a child that saves until SIGKILL ends it, reaps it, then checks what is left, round after
 * round.
 */
#include "KilledSave.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace loopdeck::test {

void killDuringSaves(int rounds, unsigned seed, int maxDelayMicroseconds, const std::function<void(int)> &save,
                     const std::function<void(int round)> &check)
{
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                save(i);
        }
        // The + 1 makes the maximum itself reachable: 500 gives 0 to 500 microseconds.
        usleep(useconds_t(rng() % unsigned(maxDelayMicroseconds + 1)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child that ended by itself, say by crashing in save, fails here before check runs.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
        check(round);
        // A fatal assertion only returns from check, so the loop must stop itself.
        if (testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace loopdeck::test

/*
 * Checks that slow work can run on another thread while the caller's event loop turns, and that
 * the caller can stop waiting for it. Tests hold the work at a gate they open themselves, so the
 * outcome does not hang on the machine's speed. Gate and counter are held by shared pointers,
 * because abandoned work may outlive the call that started it.
 */
#include "common/OffThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace loopdeck;

namespace {

// What a slow open holds: the test lets it finish when it wants.
struct Gate
{
    std::atomic<bool> open{false};
    void waitOpen() const
    {
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

struct Tracked
{
    // The count goes through the member, as the parameter is empty after the move.
    explicit Tracked(std::shared_ptr<std::atomic<int>> alive) : m_alive(std::move(alive)) { ++*m_alive; }
    ~Tracked() { --*m_alive; }
    std::shared_ptr<std::atomic<int>> m_alive;
};

} // namespace

TEST(OffThread, SlowWorkLeavesTheEventLoopTurning)
{
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> abandon{false};
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only a turning event loop lets the work finish.
        if (++ticks == 3)
            gate->open.store(true);
    });
    timer.start(1);
    const auto result = runOffThread<int>(
        [gate] {
            gate->waitOpen();
            return std::make_unique<int>(7);
        },
        abandon);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, 7);
    EXPECT_GE(ticks, 3);
}

TEST(OffThread, QuickWorkRunsNoOtherEvent)
{
    std::atomic<bool> abandon{false};
    bool ran = false;
    // This timer is due at once, so it would fire if the wait for quick work turned the event
    // loop.
    QTimer::singleShot(0, [&] { ran = true; });
    const auto result = runOffThread<int>([] { return std::make_unique<int>(1); }, abandon);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST(OffThread, AbandonedWaitReturnsNothingAndTheWorkFreesWhatItMade)
{
    auto gate = std::make_shared<Gate>();
    auto alive = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> abandon{false};
    QTimer::singleShot(20, [&] { abandon.store(true); });
    const auto result = runOffThread<Tracked>(
        [gate, alive] {
            gate->waitOpen();
            return std::make_unique<Tracked>(alive);
        },
        abandon);
    EXPECT_EQ(result, nullptr);

    gate->open.store(true);
    // The count is also 0 before the work has made its object, so the loop waits for the thread's
    // copy of the pointer to go too, for 2000 rounds at most.
    for (int i = 0; i < 2000 && (alive->load() != 0 || alive.use_count() > 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(alive->load(), 0) << "what the abandoned work made is freed";
    EXPECT_EQ(alive.use_count(), 1) << "the thread has let go of it";
}

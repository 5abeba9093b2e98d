#include "Tavrin/agent/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace {

using namespace std::chrono_literals;

// A worker going away ends its task's pause at once: the task hears it is to stop, and its context outlives the
// worker.
TEST(ThreadWorker, GoingAwayEndsAPauseAndTellsTheTaskToStop) {
    std::promise<void> pausing;
    std::promise<std::pair<bool, bool>> after; // what pause() returned, then stopping()
    auto worker = std::make_unique<tavrin::ThreadWorker>();
    worker->start([&](tavrin::WorkerContext& context) {
        EXPECT_FALSE(context.stopping());
        pausing.set_value();
        const bool paused = context.pause(1h);
        after.set_value({paused, context.stopping()});
    });
    pausing.get_future().wait();
    auto result = after.get_future();
    worker.reset();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << "the pause outlived its worker";
    EXPECT_EQ(result.get(), std::make_pair(false, true));
}

// A pause nobody interrupts lasts its time and says to go on.
TEST(ThreadWorker, AnUninterruptedPauseGoesOn) {
    std::promise<bool> paused;
    tavrin::ThreadWorker worker;
    worker.start([&](tavrin::WorkerContext& context) { paused.set_value(context.pause(1ms)); });
    auto result = paused.get_future();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

} // namespace

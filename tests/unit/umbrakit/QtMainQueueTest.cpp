/*
 * Posts closures to the main queue from a worker thread and checks that they run later, on the
 * main thread, in posting order. They wait in Qt's event loop until the test pumps it, and without
 * an application object a posted call does not run.
 */
#include "UmbraKit/sensing/QtMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace umbra {
namespace {

TEST(QtMainQueue, RunsCallsFromOtherThreadsOnTheMainThreadInOrder) {
    int argc = 1;
    char name[] = "umbrakit";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QtMainQueue queue;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    // Set once any call runs on another thread and kept set from then on, so one stray among the
    // fifty is enough to fail.
    std::atomic<bool> wrongThread{false};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            queue.post([&, i] {
                wrongThread = wrongThread || std::this_thread::get_id() != mainThread;
                order.push_back(i);
            });
        }
    });
    // Joining before any event is processed puts all 50 posts in the queue first, which makes the
    // emptiness check below independent of thread timing.
    poster.join();
    EXPECT_TRUE(order.empty()) << "posted calls wait for the event loop";
    QElapsedTimer timer;
    timer.start();
    while (order.size() < 50 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(wrongThread);
}

TEST(QtMainQueue, WithoutAnApplicationCallsAreDropped) {
    QtMainQueue queue;
    bool ran = false;
    queue.post([&] { ran = true; });
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace umbra

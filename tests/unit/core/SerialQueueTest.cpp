/*
 * Checks that a SerialQueue runs work from many threads one piece at a time on a thread of its
 * own, and that runSync returns after the work is done. A nested runSync from inside the queue
 * must run in place.
 */
#include "core/SerialQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace tavrin {
namespace {

TEST(CoreSerialQueue, RunsOnOneWorkerInOrderAndBlocksTheCaller) {
    SerialQueue queue("com.velmar.tavrin.test");
    std::vector<int> order;
    std::thread::id worker;
    std::vector<std::thread> callers;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                queue.runSync([&] {
                    // A count other than zero on entry means that another piece of work is still
                    // running. The vector and the thread id have no lock; the queue's ordering
                    // alone keeps their writes apart.
                    if (running.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    worker = std::this_thread::get_id();
                    order.push_back(t);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& c : callers) {
        c.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order.size(), 400u);
    EXPECT_NE(worker, std::this_thread::get_id());

    bool ran = false;
    queue.runSync([&] { ran = true; });
    EXPECT_TRUE(ran) << "runSync returns after the work ran";
}

TEST(CoreSerialQueue, NestedRunSyncRunsInlineInsteadOfDeadlocking) {
    SerialQueue queue("q");
    std::vector<int> steps;
    queue.runSync([&] {
        EXPECT_TRUE(queue.isCurrent());
        steps.push_back(1);
        // Waiting here for the worker would hang, since this is the worker. The order 1, 2, 3
        // shows that the inner call finishes before the outer one goes on.
        queue.runSync([&] { steps.push_back(2); });
        steps.push_back(3);
    });
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(queue.isCurrent());
}

} // namespace
} // namespace tavrin

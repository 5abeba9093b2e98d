/*
 * Runs a timer scheduler on a real Qt event loop. All work is queued before the loop starts, and
 * the recorded events are checked after it ends.
 */
#include "Tavrin/runtime/QtScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until quit() or a generous backstop.
void runLoop(QCoreApplication& app) {
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); });
    app.exec();
}

TEST(QtSchedulerTest, TimersFireInOrderCancelWorksAndPostIsSafeFromOtherThreads) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QtScheduler scheduler;
    std::vector<std::string> events;

    scheduler.after(30ms, [&] { events.push_back("30ms"); });
    scheduler.after(10ms, [&] { events.push_back("10ms"); });
    const auto cancelled = scheduler.after(20ms, [&] { events.push_back("cancelled"); });
    scheduler.cancel(cancelled);
    scheduler.cancel(cancelled); // twice is harmless
    int ticks = 0;
    // Declared ahead of the assignment because the callback captures it by reference and reads the
    // id on the third tick.
    Scheduler::TimerId repeating = 0;
    repeating = scheduler.every(5ms, [&] {
        if (++ticks == 3) {
            scheduler.cancel(repeating); // from inside its own callback
        }
    });
    std::thread poster([&] { scheduler.post([&] { events.push_back("posted"); }); });
    // Joined before the loop runs, so the posted call is already waiting and comes ahead of the 10
    // ms timer.
    poster.join();
    // Later than every other due time, so an event missing from the list was cancelled and not
    // merely cut off.
    scheduler.after(60ms, [&] { QCoreApplication::exit(0); });
    {
        Timer owned(scheduler, scheduler.after(40ms, [&] { events.push_back("owned"); }));
    } // destroyed before it fires

    runLoop(app);
    EXPECT_EQ(events, (std::vector<std::string>{"posted", "10ms", "30ms"}));
    EXPECT_EQ(ticks, 3);
}

} // namespace
} // namespace tavrin

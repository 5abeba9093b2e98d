/*
 * Runs a frame clock on a real Qt event loop and checks the stamps it delivers. The test supplies
 * a rate callback and a frame handler, pumps events until three stamps have arrived, then stops
 * the clock and pumps again to see that nothing more comes. Stamps are made only while events are
 * processed, so both phases have to keep the loop turning.
 */
#include "UmbraKit/view/QtFrameClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace umbra {
namespace {

// Runs the event loop until done() or a generous deadline; the assertions are on what arrived, never on timing.
template <class Done> void spinUntil(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

TEST(QtFrameClock, DeliversRisingNonZeroTimestampsUntilStopped) {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int asked = 0;
    QtFrameClock clock([&] {
        ++asked;
        return 0.0; // an unknown rate: 60 Hz
    });
    std::vector<double> stamps;
    EXPECT_FALSE(clock.running());
    clock.start([&](double t) { stamps.push_back(t); });
    EXPECT_TRUE(clock.running());
    EXPECT_EQ(asked, 1);
    spinUntil([&] { return stamps.size() >= 3; });
    ASSERT_GE(stamps.size(), 3u);
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        EXPECT_GT(stamps[i], 0.0);
        if (i > 0) {
            EXPECT_GT(stamps[i], stamps[i - 1]);
        }
    }
    clock.stop();
    EXPECT_FALSE(clock.running());
    // Counted after stop(); the 100 ms of pumping below would fit about six frames at 60 Hz.
    const std::size_t seen = stamps.size();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 100) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(stamps.size(), seen);
}

} // namespace
} // namespace umbra

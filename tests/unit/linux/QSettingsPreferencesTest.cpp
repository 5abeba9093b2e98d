#include "platform/linux/QSettingsPreferences.h"

#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Turns the Qt event loop until done() holds; the limit only keeps a broken test from hanging.
bool runUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle() {
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

struct QSettingsPreferencesTest : ::testing::Test {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testing::TempDir dir;
    const std::filesystem::path file = dir.path() / "Tavrin" / "Tavrin.conf";
    std::vector<std::string> heard;

    // Another program's write: a new file renamed over the old one (or written in place).
    void writeFromOutside(const std::string& text, bool replace = true) {
        if (!replace) {
            std::ofstream(file, std::ios::trunc) << text;
            return;
        }
        const auto temporary = file.string() + ".new";
        std::ofstream(temporary) << text;
        std::rename(temporary.c_str(), file.c_str());
    }
};

TEST_F(QSettingsPreferencesTest, WritesFromOutsideAreHeardOncePerChangedKeyAfterEveryReplacement) {
    QSettingsPreferences prefs(QString::fromStdString(file.string()));
    prefs.set("staysArmed", false);
    prefs.set("lowBatteryDisarmPercent", std::int64_t{20});
    prefs.addObserver([this](const std::string& key) { heard.push_back(key); });

    writeFromOutside("[General]\nstaysArmed=true\nlowBatteryDisarmPercent=20\n");
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    settle();
    EXPECT_EQ(heard, std::vector<std::string>{"staysArmed"});
    EXPECT_TRUE(prefs.boolValue("staysArmed"));

    // The replaced file is watched again: a second replacement and a write in place are heard too.
    heard.clear();
    writeFromOutside("[General]\nstaysArmed=true\n");
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    settle();
    EXPECT_EQ(heard, std::vector<std::string>{"lowBatteryDisarmPercent"});
    EXPECT_FALSE(prefs.value("lowBatteryDisarmPercent").has_value());
    heard.clear();
    writeFromOutside("[General]\nstaysArmed=false\n", false);
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    EXPECT_FALSE(prefs.boolValue("staysArmed"));

    // Our own write is told once, not again when the watch sees the file change.
    settle();
    heard.clear();
    prefs.set("thermalDisarm", true);
    settle();
    EXPECT_EQ(heard, std::vector<std::string>{"thermalDisarm"});
}

TEST_F(QSettingsPreferencesTest, AFileThatAppearsLaterIsReadAndTold) {
    QSettingsPreferences prefs(QString::fromStdString(file.string()));
    EXPECT_FALSE(prefs.boolValue("lowBatteryDisarm"));
    prefs.addObserver([this](const std::string& key) { heard.push_back(key); });
    writeFromOutside("[General]\nlowBatteryDisarm=true\n");
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    EXPECT_TRUE(prefs.boolValue("lowBatteryDisarm"));
}

TEST_F(QSettingsPreferencesTest, AGarbledFileFromOutsideCrashesNothingAndDefaultsAnswer) {
    QSettingsPreferences prefs(QString::fromStdString(file.string()));
    prefs.registerDefaults({{"staysArmed", false}});
    prefs.set("staysArmed", true);
    int changes = 0;
    prefs.addObserver([&](const std::string&) { ++changes; });
    writeFromOutside(std::string("\xff\xfe[General\nstaysArmed=\x01\x02\n=\n[\n", 28));
    ASSERT_TRUE(runUntil([&] { return changes > 0; }));
    EXPECT_FALSE(prefs.boolValue("staysArmed"));
}

} // namespace
} // namespace tavrin

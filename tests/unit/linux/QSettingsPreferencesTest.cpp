/*
 * Tests preferences kept in a real settings file, changed both through the object and by writes
 * from outside. Outside changes arrive by a file watch that needs the Qt event loop, so the tests
 * turn that loop themselves: runUntil waits for something that must happen, settle gives time for
 * anything surplus to show up. The later tests cover files that are refused because of a link or
 * their owner, and files with unreadable lines, which are copied before they are rewritten.
 */
#include "platform/linux/QSettingsPreferences.h"

#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Turns the Qt event loop until done() holds; the limit only keeps a broken test from hanging.
bool runUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The condition is tested before the time limit, so one that already holds returns true
    // without turning the loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Turns the loop for a fixed 300 ms, whatever happens. Used before checking that nothing more was
// told; a notice that comes later than that would go unseen.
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
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are members declared before it.
    QCoreApplication app{argc, argv};
    testing::TempDir dir;
    // The Tavrin folder is not created here, nor by writeFromOutside. A test whose first write
    // comes from outside relies on the preferences object having made it.
    const std::filesystem::path file = dir.path() / "Tavrin" / "Tavrin.conf";
    std::vector<std::string> heard;

    // Another program's write: a new file renamed over the old one (or written in place).
    void writeFromOutside(const std::string& text, bool replace = true) {
        if (!replace) {
            // Truncating keeps the same file on disk, so a watch already set on it stays valid.
            std::ofstream(file, std::ios::trunc) << text;
            return;
        }
        // The new file lies in the same folder, so the rename swaps it in as one step. The watched
        // file is then gone from that path, and the watch has to be set on its successor.
        const auto temporary = file.string() + ".new";
        std::ofstream(temporary) << text;
        std::rename(temporary.c_str(), file.c_str());
    }
};

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(QSettingsPreferencesTest, WritesFromOutsideAreHeardOncePerChangedKeyAfterEveryReplacement) {
    QSettingsPreferences prefs(QString::fromStdString(file.string()));
    // Both values are set before the observer is added, so heard holds nothing of them.
    prefs.set("staysArmed", false);
    prefs.set("lowBatteryDisarmPercent", std::int64_t{20});
    prefs.addObserver([this](const std::string& key) { heard.push_back(key); });

    // Both keys are written but only one differs: the percentage is still 20 and must not be told.
    writeFromOutside("[General]\nstaysArmed=true\nlowBatteryDisarmPercent=20\n");
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    settle();
    EXPECT_EQ(heard, std::vector<std::string>{"staysArmed"});
    EXPECT_TRUE(prefs.boolValue("staysArmed"));

    // The replaced file is watched again: a second replacement and a write in place are heard too.
    heard.clear();
    // This time staysArmed is unchanged and the percentage is left out; a key that vanishes counts
    // as changed.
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
    // Set to true first, so the false expected at the end cannot come from the default having
    // applied all along.
    prefs.set("staysArmed", true);
    int changes = 0;
    prefs.addObserver([&](const std::string&) { ++changes; });
    // The length is given explicitly and leaves out the last newline, so the file also ends in the
    // middle of a line, on an open bracket.
    writeFromOutside(std::string("\xff\xfe[General\nstaysArmed=\x01\x02\n=\n[\n", 28));
    ASSERT_TRUE(runUntil([&] { return changes > 0; }));
    EXPECT_FALSE(prefs.boolValue("staysArmed"));
}

// Another user's settings reached through a link, or a folder or file that is not ours, are never obeyed: the
// defaults answer, changes stay in memory, the other place is left as it was, and the log says so once.
TEST_F(QSettingsPreferencesTest, AFolderOrFileThatIsALinkOrNotOursIsRefused) {
    // Both keys are true here while the expected answers are false, so any value taken from this
    // file would show.
    const std::string foreignText = "[General]\nstaysArmed=true\nlowBatteryDisarm=true\n";
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const std::filesystem::path& elsewhere, const std::filesystem::path& folder)> make;
    };
    const std::vector<Case> cases = {
        {"folder is a link", false,
         [](const auto& elsewhere, const auto& folder) {
             std::filesystem::create_directory_symlink(elsewhere, folder);
         }},
        {"file is a link", false,
         [](const auto& elsewhere, const auto& folder) {
             std::filesystem::create_directory(folder);
             std::filesystem::create_symlink(elsewhere / "Tavrin.conf", folder / "Tavrin.conf");
         }},
        {"folder of another user", true,
         [](const auto& elsewhere, const auto& folder) {
             // The folder moves with the file inside it and only the folder changes hands: its
             // owner alone must be enough for a refusal.
             std::filesystem::rename(elsewhere, folder);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         }},
        {"file of another user", true,
         [](const auto& elsewhere, const auto& folder) {
             std::filesystem::create_directory(folder);
             // The reverse case: the folder stays ours and just the file belongs to someone else.
             std::filesystem::rename(elsewhere / "Tavrin.conf", folder / "Tavrin.conf");
             ASSERT_EQ(::chown((folder / "Tavrin.conf").c_str(), 65534, 65534), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // giving a file to another user needs root
        }
        testing::TempDir root;
        const auto elsewhere = root.path() / "elsewhere";
        const auto folder = root.path() / "config" / "Tavrin";
        std::filesystem::create_directories(elsewhere);
        // Only the parent is made; each case creates the folder itself or puts a link in its
        // place, which would fail if the name were taken.
        std::filesystem::create_directories(folder.parent_path());
        std::ofstream(elsewhere / "Tavrin.conf") << foreignText;
        c.make(elsewhere, folder);
        // Resolved before the preferences are opened. The comparison at the end thus reads the
        // foreign file itself, even if a link were replaced in the meantime.
        const auto target = std::filesystem::canonical(folder / "Tavrin.conf");

        std::vector<std::string> logged;
        QSettingsPreferences prefs(QString::fromStdString((folder / "Tavrin.conf").string()),
                                   [&](std::string_view line) { logged.emplace_back(line); });
        prefs.registerDefaults({{"staysArmed", false}});
        EXPECT_NE(prefs.refusal(), "");
        EXPECT_FALSE(prefs.boolValue("staysArmed"));
        // No default is registered for this key, so false is simply the answer for a missing
        // value.
        EXPECT_FALSE(prefs.boolValue("lowBatteryDisarm"));
        int told = 0;
        prefs.addObserver([&](const std::string&) { ++told; });
        prefs.set("staysArmed", true);
        prefs.set("tavrinEnabled", true);
        EXPECT_TRUE(prefs.boolValue("staysArmed"));
        // Observers are told of changes that live in memory only, one notice for each set.
        EXPECT_EQ(told, 2);
        // Removing the value held in memory brings back the default, not the true in the foreign
        // file.
        prefs.remove("staysArmed");
        EXPECT_FALSE(prefs.boolValue("staysArmed"));
        EXPECT_EQ(contents(target), foreignText);
        EXPECT_EQ(logged.size(), 1u);
    }
}

// The counterpart to the refusals: an ordinary folder and file of the same user are read as usual.
TEST_F(QSettingsPreferencesTest, OwnFolderAndFileAreNotRefused) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[General]\nstaysArmed=true\n";
    QSettingsPreferences prefs(QString::fromStdString(file.string()));
    EXPECT_EQ(prefs.refusal(), "");
    EXPECT_TRUE(prefs.boolValue("staysArmed"));
}

// The lines QSettings cannot read would be gone after the first change: a copy of the file is kept first, once.
TEST_F(QSettingsPreferencesTest, AFileWithUnreadableLinesIsKeptAsideOnceBeforeAChange) {
    // Three kinds of damage: a group header that is not closed, a line without an equals sign, and
    // a byte that is not valid UTF-8.
    const std::string corrupt = "[General\nstaysArmed=true\nwhat is this line\n\xff\n";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << corrupt;
    const auto copy = file.string() + QSettingsPreferences::kKeptAsideSuffix;
    std::vector<std::string> logged;
    {
        QSettingsPreferences prefs(QString::fromStdString(file.string()),
                                   [&](std::string_view line) { logged.emplace_back(line); });
        // The copy is there as soon as the object exists, before any value has been set.
        EXPECT_EQ(contents(copy), corrupt);
        prefs.set("tavrinEnabled", true);
        settle();
        // The change has rewritten the file, so by now the copy alone still holds the unreadable
        // lines.
        EXPECT_NE(contents(file), corrupt);
        EXPECT_EQ(contents(copy), corrupt);
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Tavrin.conf.bad"), std::string::npos) << logged[0];

    // A readable file is never copied; an unreadable one written from outside is.
    std::filesystem::remove(copy);
    // The file was rewritten in readable form above, so opening it again must not bring back the
    // copy just removed.
    QSettingsPreferences prefs(QString::fromStdString(file.string()),
                               [&](std::string_view line) { logged.emplace_back(line); });
    EXPECT_FALSE(std::filesystem::exists(copy));
    // A single empty group name is enough to make the file unreadable in full, and the copy must
    // hold the new text.
    writeFromOutside("[General]\nstaysArmed=true\n[]\n");
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(copy); }));
    EXPECT_EQ(contents(copy), "[General]\nstaysArmed=true\n[]\n");
}

TEST(QSettingsPreferencesText, WhatCountsAsReadableInFull) {
    // Blank lines, both comment signs, blanks around a header and carriage returns are all
    // accepted. An empty value is readable, an empty key is not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"[General]\nstaysArmed=true\n", true},
        {"; a comment\n# another\n\n  [General]  \r\nkey = value\r\n", true},
        {"key=\n", true},
        {"[General\nstaysArmed=true\n", false},
        {"[]\n", false},
        {"no equals sign\n", false},
        {"=value\n", false},
        {"key=\xff\n", false},
    };
    for (const auto& [text, readable] : cases) {
        EXPECT_EQ(QSettingsPreferences::isReadableInFull(text), readable) << text;
    }
}

} // namespace
} // namespace tavrin

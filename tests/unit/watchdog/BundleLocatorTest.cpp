#include "core/BundleLocator.h"
#include "fakes/TempDir.h"
#include "watchdog/BundleRelauncher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tavrin {
namespace {

TEST(BundleLocator, MainBundleOfAnExecutablePath) {
    struct Case {
        const char* executable;
        const char* bundle;
        bool isApp;
    };
    const Case cases[] = {
        {"/Applications/Tavrin.app/Contents/MacOS/TavrinWatchdog", "/Applications/Tavrin.app", true},
        {"/b/My Tools.app/Contents/MacOS/Tavrin", "/b/My Tools.app", true},
        {"/usr/local/bin/TavrinWatchdog", "/usr/local/bin", false},
        {"/x/Tavrin.app/TavrinWatchdog", "/x/Tavrin.app", true}, // beside the bundle, the folder still ends in .app
        {"/x/Tavrin/Contents/MacOS/TavrinWatchdog", "/x/Tavrin/Contents/MacOS", false},
        {"/x/Tavrin.app/Contents/Resources/TavrinWatchdog", "/x/Tavrin.app/Contents/Resources", false},
        {"/.app/Contents/MacOS/w", "/.app/Contents/MacOS", false},
        {"TavrinWatchdog", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        const auto bundle = BundleLocator::mainBundle(c.executable);
        EXPECT_EQ(bundle, std::filesystem::path(c.bundle));
        EXPECT_EQ(BundleLocator::isApplicationBundle(bundle), c.isApp);
    }
}

constexpr const char* goodPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.velmar.tavrin</string>
	<!-- <key>CFBundleExecutable</key><string>commented</string> -->
	<key>LSUIElement</key>
	<true/>
	<key>CFBundleURLTypes</key>
	<array><dict><key>CFBundleExecutable</key><string>nested</string></dict></array>
	<key>CFBundleExecutable</key>
	<string>Tavrin</string>
	<key>CFBundleName</key>
	<string>A &amp; B &#x263A; &lt;x&gt; &bogus;</string>
	<key>Empty</key>
	<string/>
	<key>Cdata</key>
	<string><![CDATA[a<b]]></string>
</dict>
</plist>
)";

TEST(BundleLocator, ReadsTopLevelStringsOfAnXmlPlist) {
    struct Case {
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"CFBundleIdentifier", "com.velmar.tavrin"},
        {"CFBundleExecutable", "Tavrin"}, // not the commented or the nested one
        {"CFBundleName", "A & B \xE2\x98\xBA <x> &bogus;"},
        {"Empty", ""},
        {"Cdata", "a<b"},
        {"LSUIElement", std::nullopt}, // not a string
        {"CFBundleURLTypes", std::nullopt},
        {"Missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(BundleLocator::plistString(goodPlist, c.key), c.value);
    }
}

TEST(BundleLocator, GarbageAndMalformedPlistsGiveNone) {
    const std::string cases[] = {
        "",
        "bplist00\x01\x02\x03",
        std::string("\0\xff\xfe<dict>", 8),
        "<dict><key>CFBundleExecutable</key>",
        "<dict><key>CFBundleExecutable</key><string>Tavrin",
        "<dict><key>CFBundleExecutable</key><string>Ta<b>vrin</b></string></dict>",
        "<dict><key>CFBundleExecutable<string>Tavrin</string></dict>",
        "<dict><key>CFBundleExecutable</key>stray<string>Tavrin</string></dict>",
        "<dict></array><key>CFBundleExecutable</key><string>Tavrin</string></dict>",
        "<dict></dict><key>CFBundleExecutable</key><string>Tavrin</string>",
        "<dict><!-- unterminated <key>CFBundleExecutable</key><string>Tavrin</string></dict>",
        "<<<<>>>><dict",
        "<dict><key>CFBundleExecutable</key><integer>3</integer><string>Tavrin</string></dict>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BundleLocator::plistString(text, "CFBundleExecutable"), std::nullopt);
    }
}

class BundleOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = root_ / "Tavrin Test.app";
        std::filesystem::create_directories(bundle_ / "Contents" / "MacOS");
    }
    void writePlist(const std::string& text) { std::ofstream(bundle_ / "Contents" / "Info.plist") << text; }
    static std::string plistWithExecutable(const std::string& name) {
        return "<plist><dict><key>CFBundleExecutable</key><string>" + name + "</string></dict></plist>";
    }

    testing::TempDir dir_{"tavrin-bundle"};
    const std::filesystem::path root_ = dir_.path();
    std::filesystem::path bundle_;
};

TEST_F(BundleOnDisk, ExecutableComesFromInfoPlistOrTheBundleName) {
    EXPECT_EQ(BundleLocator::executablePath(bundle_), bundle_ / "Contents/MacOS/Tavrin Test") << "no Info.plist";
    writePlist("garbage");
    EXPECT_EQ(BundleLocator::executablePath(bundle_), bundle_ / "Contents/MacOS/Tavrin Test") << "unreadable plist";
    writePlist(plistWithExecutable("Tavrin"));
    EXPECT_EQ(BundleLocator::executablePath(bundle_), bundle_ / "Contents/MacOS/Tavrin");
    EXPECT_EQ(BundleLocator::infoString(bundle_, "CFBundleExecutable"), "Tavrin");
}

TEST_F(BundleOnDisk, ExecutableNameThatLeavesContentsMacOSIsRefused) {
    for (const char* name : {"../../../../bin/sh", "/bin/sh", "..", ".", "a/b", ""}) {
        SCOPED_TRACE(name);
        writePlist(plistWithExecutable(name));
        EXPECT_EQ(BundleLocator::executableName(bundle_), "");
        EXPECT_EQ(BundleLocator::executablePath(bundle_), std::filesystem::path());
    }
    writePlist(plistWithExecutable("Tavrin&#0;x"));
    EXPECT_EQ(BundleLocator::executableName(bundle_), "Tavrin&#0;x") << "a NUL reference is not decoded";
}

TEST_F(BundleOnDisk, RelaunchRefusesAnExecutableOutsideTheBundle) {
    // A runnable program two levels above the bundle, which a tampered Info.plist names.
    std::filesystem::create_directories(root_ / "bin");
    std::ofstream(root_ / "bin" / "victim") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(root_ / "bin" / "victim", std::filesystem::perms::owner_all);
    writePlist(plistWithExecutable("../../../bin/victim"));
    std::vector<std::string> logged;
    const bool ok = BundleRelauncher::relaunch(bundle_ / "Contents/MacOS/TavrinWatchdog",
                                               [&](std::string_view m) { logged.emplace_back(m); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "watchdog: open failed: the bundle's executable name is not a plain file name");
}

} // namespace
} // namespace tavrin

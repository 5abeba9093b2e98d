#include "platform/linux/DesktopEntry.h"
#include "platform/linux/LinuxAgentServices.h"
#include "platform/linux/SystemdAgentService.h"
#include "platform/linux/XdgAutostartLoginItems.h"

#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavrin {
namespace {

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LinuxDesktopFiles, ExecLinesCarryAnyPathLiterallyAndRefuseTheUnwritable) {
    const struct {
        std::string path;
        std::optional<std::string> desktop;
        std::optional<std::string> systemd;
    } cases[] = {
        {"/opt/Tavrin.app/Contents/MacOS/Tavrin", R"("/opt/Tavrin.app/Contents/MacOS/Tavrin")",
         "/opt/Tavrin.app/Contents/MacOS/Tavrin"},
        {"/home/a b/Tavrin", R"("/home/a b/Tavrin")", R"("/home/a b/Tavrin")"},
        {"/x/100%/$HOME/`id`", R"("/x/100%%/\\$HOME/\\`id\\`")", R"("/x/100%%/$$HOME/`id`")"},
        {R"(/x/"q"\b)", R"("/x/\\"q\\"\\\\b")", R"("/x/\"q\"\\b")"},
        {"/x/semi;colon", R"("/x/semi;colon")", R"("/x/semi;colon")"},
        {"relative/Tavrin", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"/x/new\nline", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopEntry::execValue(c.path), c.desktop) << c.path;
        EXPECT_EQ(SystemdAgentService::execStart(c.path), c.systemd) << c.path;
    }
}

TEST(LinuxDesktopFiles, ValuesComeFromTheirGroupOnly) {
    const std::string entry = "# Exec=/commented\n[Other]\nExec=/other\n[Desktop Entry]\n Exec = /app \r\n"
                              "Hidden=true\n[Service]\nExecStart=/watchdog\n";
    EXPECT_EQ(DesktopEntry::value(entry, "Exec"), "/app");
    EXPECT_EQ(DesktopEntry::value(entry, "ExecStart"), std::nullopt);
    EXPECT_EQ(DesktopEntry::value(entry, "ExecStart", "Service"), "/watchdog");
    EXPECT_FALSE(DesktopEntry::startsAtLogin(entry));
    EXPECT_FALSE(DesktopEntry::startsAtLogin("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
    EXPECT_TRUE(DesktopEntry::startsAtLogin("[Desktop Entry]\nExec=/app\n"));
}

TEST(LinuxDesktopFiles, TheLoginItemIsTheAutostartEntryOfThisCopy) {
    testing::TempDir dir;
    const auto autostart = dir.path() / "config" / "autostart";
    XdgAutostartLoginItems items("/opt/my apps/Tavrin", autostart);
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    ASSERT_TRUE(items.registerItem());
    EXPECT_EQ(items.entryPath(), autostart / "com.velmar.tavrin.desktop");
    EXPECT_EQ(items.status(), LoginItems::Status::enabled);
    const std::string entry = read(items.entryPath());
    EXPECT_EQ(DesktopEntry::value(entry, "Exec"), "\"/opt/my apps/Tavrin\"");
    EXPECT_EQ(DesktopEntry::value(entry, "Type"), "Application");

    // Switched off in the desktop's own startup settings: off here too, and registering again switches it on.
    std::ofstream(items.entryPath(), std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    ASSERT_TRUE(items.registerItem());
    EXPECT_EQ(items.status(), LoginItems::Status::enabled);

    ASSERT_TRUE(items.unregisterItem());
    EXPECT_FALSE(std::filesystem::exists(items.entryPath()));
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    EXPECT_TRUE(items.unregisterItem()) << "nothing to remove is not a failure";

    // Without a known executable there is nothing to start.
    XdgAutostartLoginItems unknown("", autostart);
    EXPECT_EQ(unknown.status(), LoginItems::Status::notFound);
    EXPECT_FALSE(unknown.registerItem());
    EXPECT_FALSE(std::filesystem::exists(items.entryPath()));
}

TEST(LinuxDesktopFiles, TheAgentUnitRestartsTheWatchdogOnFailureWithTheSession) {
    const std::string unit = SystemdAgentService::unitText("\"/opt/a b/TavrinWatchdog\"");
    EXPECT_EQ(DesktopEntry::value(unit, "ExecStart", "Service"), "\"/opt/a b/TavrinWatchdog\"");
    EXPECT_EQ(DesktopEntry::value(unit, "Restart", "Service"), "on-failure");
    EXPECT_EQ(DesktopEntry::value(unit, "WantedBy", "Install"), "graphical-session.target");
}

TEST(LinuxDesktopFiles, AnAgentLabelThatIsNoPlainNameGetsNoFiles) {
    testing::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    LinuxAgentServices services(QDBusConnection(QStringLiteral("none")), dir.path() / "TavrinWatchdog");
    for (const char* label : {"../../evil", "a/b", "", ".hidden", "com.velmar.tavrin agent", "x\ny"}) {
        EXPECT_EQ(services.agent(label), nullptr) << label;
    }
    EXPECT_NE(services.agent("com.velmar.tavrin.agent"), nullptr);
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tavrin

/*
 * Checks the text files by which a Linux desktop, the session bus and systemd start the program.
 * Most tests have a static function build a value or a whole file, then parse it back with
 * DesktopEntry::value, which serves unit and bus files too since they share the layout of groups
 * and key=value lines. The registration tests run against folders under a temporary directory and
 * judge the outcome by status() and by which files are left there. Where a bus connection is
 * required, one named "none" stands in, so no running user manager takes part.
 */
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopFiles.h"
#include "platform/linux/LinuxAgentServices.h"
#include "platform/linux/SystemdAgentService.h"
#include "platform/linux/XdgAutostartLoginItems.h"

#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavrin {
namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the test rather than as an exception here.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LinuxDesktopFiles, ExecLinesCarryAnyPathLiterallyAndRefuseTheUnwritable) {
    // One path per row with the three forms it is written in; nullopt means the writer refuses the
    // path. The expected texts are raw strings, so every backslash in them is a character of the
    // file.
    const struct {
        std::string path;
        // Exec is escaped twice: quoting puts a backslash before a quote, backtick, dollar sign or
        // backslash, then the entry's own string rule doubles each backslash. One backslash in the
        // path therefore ends up as four. A percent sign is doubled because a single one starts a
        // field code.
        std::optional<std::string> desktop;
        // systemd expands % and $ itself, so both are doubled, while a backtick means nothing to
        // it and stays. Quotes are added just where the path needs them: the first row has none,
        // the one with a space does. In the shell form $$0 reaches sh as $0, and the path travels
        // as a separate argument, so the shell never parses it.
        std::optional<std::string> systemd;
        // A plain path and not a command line: no quotes and no doubled percent, only a backslash
        // is written twice.
        std::optional<std::string> tryExec;
    } cases[] = {
        {"/opt/Tavrin.app/Contents/MacOS/Tavrin", R"("/opt/Tavrin.app/Contents/MacOS/Tavrin")",
         "/opt/Tavrin.app/Contents/MacOS/Tavrin", "/opt/Tavrin.app/Contents/MacOS/Tavrin"},
        {"/home/a b/Tavrin", R"("/home/a b/Tavrin")", R"("/home/a b/Tavrin")", "/home/a b/Tavrin"},
        {"/x/100%/$HOME/`id`", R"("/x/100%%/\\$HOME/\\`id\\`")", R"("/x/100%%/$$HOME/`id`")", "/x/100%/$HOME/`id`"},
        // systemd runs no program whose path holds a quote: the shell runs it as its $0.
        {R"(/x/"q"\b)", R"("/x/\\"q\\"\\\\b")", R"(/bin/sh -c "exec \"$$0\"" "/x/\"q\"\\b")", R"(/x/"q"\\b)"},
        {"/home/o'neil/T", R"("/home/o'neil/T")", R"(/bin/sh -c "exec \"$$0\"" "/home/o'neil/T")", "/home/o'neil/T"},
        {"/x/semi;colon", R"("/x/semi;colon")", R"("/x/semi;colon")", "/x/semi;colon"},
        {"relative/Tavrin", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"/x/new\nline", std::nullopt, std::nullopt, std::nullopt},
    };
    // The last three rows are refused by all three writers: a relative path, an empty one, and one
    // with a newline, which would end the value and begin a line of its own in the file.
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopEntry::execValue(c.path), c.desktop) << c.path;
        EXPECT_EQ(SystemdAgentService::execStart(c.path), c.systemd) << c.path;
        EXPECT_EQ(DesktopEntry::pathValue(c.path), c.tryExec) << c.path;
    }
}

TEST(LinuxDesktopFiles, ValuesComeFromTheirGroupOnly) {
    // Three decoys surround the right line: a commented Exec, an Exec in another group before it,
    // and an ExecStart after it. The right line has blanks around its key and value and ends in a
    // carriage return, all of which must be trimmed to give "/app".
    const std::string entry = "# Exec=/commented\n[Other]\nExec=/other\n[Desktop Entry]\n Exec = /app \r\n"
                              "Hidden=true\n[Service]\nExecStart=/watchdog\n";
    EXPECT_EQ(DesktopEntry::value(entry, "Exec"), "/app");
    // Without a third argument the search stays in [Desktop Entry], so a key that stands only in
    // [Service] is not found.
    EXPECT_EQ(DesktopEntry::value(entry, "ExecStart"), std::nullopt);
    EXPECT_EQ(DesktopEntry::value(entry, "ExecStart", "Service"), "/watchdog");
    // Hidden=true is enough to keep the entry from starting, although its Exec is in order.
    EXPECT_FALSE(DesktopEntry::startsAtLogin(entry));
    EXPECT_FALSE(DesktopEntry::startsAtLogin("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
    EXPECT_TRUE(DesktopEntry::startsAtLogin("[Desktop Entry]\nExec=/app\n"));
}

TEST(LinuxDesktopFiles, TheLoginItemIsTheAutostartEntryOfThisCopy) {
    testing::TempDir dir;
    // Neither folder exists yet, so registering has to create them both.
    const auto autostart = dir.path() / "config" / "autostart";
    XdgAutostartLoginItems items("/opt/my apps/Tavrin", autostart);
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    ASSERT_TRUE(items.registerItem());
    EXPECT_EQ(items.entryPath(), autostart / "com.velmar.tavrin.desktop");
    EXPECT_EQ(items.status(), LoginItems::Status::enabled);
    const std::string entry = read(items.entryPath());
    // The same path in two forms: quoted in Exec, where the space would otherwise split it into
    // two arguments, and bare in TryExec.
    EXPECT_EQ(DesktopEntry::value(entry, "Exec"), "\"/opt/my apps/Tavrin\"");
    EXPECT_EQ(DesktopEntry::value(entry, "TryExec"), "/opt/my apps/Tavrin");
    EXPECT_EQ(DesktopEntry::value(entry, "Type"), "Application");

    // Switched off in the desktop's own startup settings: off here too, and registering again switches it on.
    std::ofstream(items.entryPath(), std::ios::app) << "Hidden=true\n";
    // The appended line belongs to whichever group ends the file, so this also holds the entry to
    // having [Desktop Entry] as its last group.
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
    // Both objects share the folder and the entry's name, so this shows that the refused
    // registration left no file behind.
    EXPECT_FALSE(std::filesystem::exists(items.entryPath()));
}

TEST(LinuxDesktopFiles, TheBusActivationFileNamesTheServiceAndQuotesThePath) {
    // Quoted and escaped like a desktop Exec with one difference: the percent sign stays single,
    // as in 100%, because bus activation files have no field codes.
    const struct {
        std::string path;
        std::optional<std::string> exec;
    } cases[] = {
        {"/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin", R"("/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin")"},
        {R"(/home/o'neil & "co"|100%/T)", R"("/home/o'neil & \\"co\\"|100%/T")"},
        {"relative/T", std::nullopt},
        {"/x/tab\there", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopFiles::busExecValue(c.path), c.exec) << c.path;
    }
    const std::optional<std::string> service = DesktopFiles::busService("/opt/T");
    ASSERT_TRUE(service);
    EXPECT_EQ(DesktopEntry::value(*service, "Name", "D-BUS Service"), "com.velmar.Tavrin1");
    EXPECT_EQ(DesktopEntry::value(*service, "Exec", "D-BUS Service"), "\"/opt/T\"");
}

TEST(LinuxDesktopFiles, TheMenuEntryOffersEachActionThroughTavrinctl) {
    // The first text of an action appears in the Actions list and in the name of its group,
    // "Desktop Action arm"; the second is the name the user sees.
    const DesktopFiles::Action actions[] = {{"arm", "Arm Tavrin", "arm"}, {"status", "Tavrin Status", "status"}};
    const std::optional<std::string> entry = DesktopFiles::menuEntry("/opt/a b/Tavrin", "/opt/a b/tavrinctl", actions);
    ASSERT_TRUE(entry);
    // Each id is closed by a semicolon, the last one too.
    EXPECT_EQ(DesktopEntry::value(*entry, "Actions"), "arm;status;");
    EXPECT_EQ(DesktopEntry::value(*entry, "Icon"), "com.velmar.tavrin");
    EXPECT_EQ(DesktopEntry::value(*entry, "Name", "Desktop Action status"), "Tavrin Status");
    EXPECT_EQ(DesktopEntry::value(*entry, "Exec", "Desktop Action arm"), "\"/opt/a b/tavrinctl\" --notify arm");
    // A helper path that is not absolute refuses the whole entry, instead of leaving a menu whose
    // actions cannot run.
    EXPECT_FALSE(DesktopFiles::menuEntry("/opt/Tavrin", "tavrinctl", actions));
}

// A package's entry in /etc/xdg/autostart is not ours to delete: off is the user's Hidden=true entry over it.
TEST(LinuxDesktopFiles, OverASystemEntryOpenAtLoginIsTheUsersOverride) {
    testing::TempDir dir;
    const auto autostart = dir.path() / "config" / "autostart";
    const auto system = dir.path() / "xdg" / "autostart";
    std::filesystem::create_directories(system);
    const std::filesystem::path app = "/usr/lib/tavrin/Tavrin.app/Contents/MacOS/Tavrin";
    std::ofstream(system / "com.velmar.tavrin.desktop") << *DesktopFiles::loginEntry(app);
    // The first system folder does not exist; it has to be passed over and the search go on to the
    // next.
    XdgAutostartLoginItems items(app, autostart, {dir.path() / "missing", system});
    // The user's folder is still empty here, so the system's entry alone counts as enabled.
    EXPECT_EQ(items.status(), LoginItems::Status::enabled);

    ASSERT_TRUE(items.unregisterItem());
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    EXPECT_EQ(DesktopEntry::value(read(items.entryPath()), "Hidden"), "true");
    EXPECT_TRUE(std::filesystem::exists(system / "com.velmar.tavrin.desktop"));

    ASSERT_TRUE(items.registerItem());
    EXPECT_EQ(items.status(), LoginItems::Status::enabled);
    EXPECT_FALSE(std::filesystem::exists(items.entryPath())) << "the override goes, the system's entry starts us";

    // A system entry of another copy: switching on writes our own entry, which comes first.
    XdgAutostartLoginItems other("/home/me/Tavrin", autostart, {system});
    ASSERT_TRUE(other.registerItem());
    EXPECT_EQ(DesktopEntry::value(read(other.entryPath()), "Exec"), "\"/home/me/Tavrin\"");
    // Only the status is checked: the system's entry that remains starts another executable, so it
    // must not count as this copy's login item.
    ASSERT_TRUE(other.unregisterItem());
    EXPECT_EQ(other.status(), LoginItems::Status::notRegistered);
}

TEST(LinuxDesktopFiles, APackagedUnitForThisCopyIsNotShadowedByOurs) {
    testing::TempDir dir;
    const auto user = dir.path() / "config" / "systemd" / "user";
    const auto packaged = dir.path() / "lib" / "systemd" / "user";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(packaged);
    const auto watchdog = dir.path() / "TavrinWatchdog";
    std::ofstream(watchdog) << "#!/bin/sh\n";
    std::filesystem::permissions(watchdog, std::filesystem::perms::owner_all);
    // A unit left by an earlier location of the watchdog, in the folder that systemd prefers over
    // the packaged one.
    std::ofstream(user / "com.velmar.tavrin.agent.service") << SystemdAgentService::unitText("/old/TavrinWatchdog");

    // No user manager answers here; the files are settled before it is asked.
    SystemdAgentService elsewhere(QDBusConnection(QStringLiteral("none")), "com.velmar.tavrin.agent", watchdog, user,
                                  {packaged});
    // The packaged folder is empty at this point, so the user's unit is the one to bring up to
    // date. What the call returns is not looked at, only the file it leaves.
    elsewhere.registerAgent();
    EXPECT_EQ(DesktopEntry::value(read(user / "com.velmar.tavrin.agent.service"), "ExecStart", "Service"),
              watchdog.string());

    // Now the package has a unit with exactly the command this copy would write, built by the same
    // execStart.
    std::ofstream(packaged / "com.velmar.tavrin.agent.service")
        << SystemdAgentService::unitText(*SystemdAgentService::execStart(watchdog));
    SystemdAgentService packagedCopy(QDBusConnection(QStringLiteral("none")), "com.velmar.tavrin.agent", watchdog, user,
                                     {packaged});
    packagedCopy.registerAgent();
    // Left in place, the user's unit would hide the packaged one and keep hiding it after the
    // package changes it.
    EXPECT_FALSE(std::filesystem::exists(user / "com.velmar.tavrin.agent.service"));
}

TEST(LinuxDesktopFiles, TheAgentUnitRestartsTheWatchdogOnFailureWithTheSession) {
    // unitText takes a finished ExecStart value and not a path, so the quotes are already in the
    // argument and must come back unchanged. A raw path has to go through execStart first.
    const std::string unit = SystemdAgentService::unitText("\"/opt/a b/TavrinWatchdog\"");
    EXPECT_EQ(DesktopEntry::value(unit, "ExecStart", "Service"), "\"/opt/a b/TavrinWatchdog\"");
    EXPECT_EQ(DesktopEntry::value(unit, "Restart", "Service"), "on-failure");
    EXPECT_EQ(DesktopEntry::value(unit, "WantedBy", "Install"), "graphical-session.target");
}

TEST(LinuxDesktopFiles, AnAgentLabelThatIsNoPlainNameGetsNoFiles) {
    testing::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // Built after XDG_CONFIG_HOME points into the temporary directory, so that the user's own
    // configuration stays out of the test.
    LinuxAgentServices services(QDBusConnection(QStringLiteral("none")), dir.path() / "TavrinWatchdog");
    // The label becomes part of a file name: a slash could lead out of the folder and a newline
    // could break a line of the unit. Blanks, a leading dot and an empty label are refused as
    // well.
    for (const char* label : {"../../evil", "a/b", "", ".hidden", "com.velmar.tavrin agent", "x\ny"}) {
        EXPECT_EQ(services.agent(label), nullptr) << label;
    }
    // The same services accept a plain label, so the refusals above come from the labels and not
    // from the dead bus connection.
    EXPECT_NE(services.agent("com.velmar.tavrin.agent"), nullptr);
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tavrin

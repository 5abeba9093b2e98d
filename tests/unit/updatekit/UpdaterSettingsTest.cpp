#include "UpdateKit/session/UpdaterSettings.h"
#include "fakes/TempDir.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace updatekit {
namespace {

TEST(FileUpdaterSettings, UnsetDownloadsFollowChecksAndAStoredChoiceIsKept) {
    struct Case {
        const char* name;
        std::optional<bool> checks;
        std::optional<bool> downloads;
        bool expectChecks;
        bool expectDownloads;
    };
    const Case cases[] = {
        {"fresh install", std::nullopt, std::nullopt, true, true},
        {"checks switched off elsewhere", false, std::nullopt, false, false},
        {"downloads chosen off", true, false, true, false},
        {"both chosen on", true, true, true, true},
    };
    for (const Case& c : cases) {
        tavrin::testing::TempDir dir("updatekit");
        const QString file = QString::fromStdString((dir / "updates.ini").string());
        {
            QSettings raw(file, QSettings::IniFormat);
            if (c.checks) {
                raw.setValue("automaticChecks", *c.checks);
            }
            if (c.downloads) {
                raw.setValue("automaticDownloads", *c.downloads);
            }
        }
        const FileUpdaterSettings settings(file);
        EXPECT_EQ(settings.automaticChecks(), c.expectChecks) << c.name;
        EXPECT_EQ(settings.automaticDownloads(), c.expectDownloads) << c.name;
    }
}

} // namespace
} // namespace updatekit

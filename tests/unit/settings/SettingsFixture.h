/*
 * Provides fakes for the services that the settings panes use and joins them in one
 * SettingsEnvironment, built afresh for each test. Tests steer the fakes through their public
 * fields, such as the failure flags, and read back what the panes did from the same objects. The
 * preferences are shared by the updater, the fake actions and the environment, so a value written
 * through one is seen by the others. Several members refer to earlier ones, so their order in the
 * fixture has to stay.
 */
#pragma once

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/app/SettingsActions.h"
#include "Tavrin/settings/SettingsEnvironment.h"
#include "Tavrin/updates/UpdaterController.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualTime.h"
#include "unit/tavrin/AppFakes.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

// The application controller as the panes see it: the shortcut registers unless another program holds it.
class FakeSettingsActions final : public SettingsActions {
public:
    // Keeps references only; both objects must outlive this one, which the member order of
    // SettingsFixture ensures.
    FakeSettingsActions(Preferences& preferences, UpdaterController& updater)
        : preferences_(preferences), updater_(updater) {}

    bool tiltSupported = true;
    std::string unavailableReason;
    bool combinationTaken = false;
    // Only reported to the panes. It does not stop a registration here, so a test that wants both
    // effects sets combinationTaken too.
    bool shortcutsUnavailable = false;
    bool registered = false;
    int onboardingReviews = 0;

    bool isTiltSupported() const override { return tiltSupported; }
    std::string gestureUnavailableReason() const override { return unavailableReason; }
    umbra::LidProgressDriver* lidDriver() override { return nullptr; }
    // Stores the wish even when the registration fails. With the combination taken, switching on
    // leaves the preference true and registered false, the state in which a pane has to show its
    // note.
    void setShortcutEnabled(bool on) override {
        preferences_.set(PreferenceKeys::armWithShortcut, on);
        registered = on && !combinationTaken;
    }
    // More than a query: while the preference is on, asking tries again, so a combination that has
    // become free is registered by the next call. It never withdraws a registration;
    // setShortcutEnabled(false) does that.
    bool isShortcutRegistered() override {
        if (preferences_.boolValue(PreferenceKeys::armWithShortcut) && !combinationTaken) {
            registered = true;
        }
        return registered;
    }
    bool isShortcutUnavailable() const override { return shortcutsUnavailable; }
    UpdaterController& updater() override { return updater_; }
    void showOnboardingReview() override { ++onboardingReviews; }

private:
    Preferences& preferences_;
    UpdaterController& updater_;
};

// The system's login items: a registration may need the user's approval; either call may be made to fail.
class FakeLoginItems final : public LoginItems {
public:
    Status current = Status::notRegistered;
    // Registration then succeeds but ends in requiresApproval, so a caller cannot take a true
    // result to mean enabled.
    bool needsApproval = false;
    bool failRegister = false;
    bool failUnregister = false;

    Status status() const override { return current; }
    // A failure returns before the status is touched, so current still holds the real state.
    bool registerItem() override {
        if (failRegister) {
            return false;
        }
        current = needsApproval ? Status::requiresApproval : Status::enabled;
        return true;
    }
    bool unregisterItem() override {
        if (failUnregister) {
            return false;
        }
        current = Status::notRegistered;
        return true;
    }
};

// Keeps each text in order, so a test can count the copies as well as read the last one. Before
// the first write, text() is empty.
class FakePasteboard final : public Pasteboard {
public:
    std::vector<std::string> writes;
    bool setText(const std::string& text) override {
        writes.push_back(text);
        return true;
    }
    std::string text() const override { return writes.empty() ? std::string() : writes.back(); }
};

class FakeBeep final : public SystemBeep {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

// Fixed answers that the expected diagnostics text repeats word for word; changing one here means
// changing that text too.
class FakeSystemInfo final : public SystemInfo {
public:
    std::string os = "Version 15.2 (Build 24C101)";
    std::string model = "Mac15,3";
    std::string osVersionString() const override { return os; }
    std::string modelString() const override { return model; }
    bool reduceMotion() const override { return false; }
};

struct SettingsFixture : ::testing::Test {
    // QApplication takes argc by reference and keeps using argv, so these three are members
    // declared ahead of it and live longer than it does.
    int argc = 1;
    // A writable array, because argv holds pointers to non-const char. The name takes 27 of the 28
    // bytes, its terminator included.
    char name[28] = "tavrin_settings_unit_tests";
    char* argv[2] = {name, nullptr};
    // Made and ended by each test: a static one would outlive Qt's own statics at exit.
    QApplication application{argc, argv};

    // Comes before the updater, the fake actions and the environment, which are all built with it.
    MemoryPreferences preferences;
    VirtualTime time;
    FakeUpdater framework;
    UpdaterController updater{&framework, preferences, time};
    FakeSettingsActions fakeActions{preferences, updater};
    FakeLoginItems loginItems;
    FakePasteboard pasteboard;
    FakeBeep beep;
    FakeSystemInfo systemInfo;
    TempDir dir{"tavrin-settings"};
    // Makes the environment's first function return null. It is read at each call, so a test can
    // set it at the start of its body.
    bool actionsGone = false;
    // The empty entries are left for tests to fill in before they build a pane. The log function
    // ignores the size it is asked for and returns the same two lines.
    SettingsEnvironment env{[this]() -> SettingsActions* { return actionsGone ? nullptr : &fakeActions; },
                            preferences,
                            time,
                            &loginItems,
                            &pasteboard,
                            &beep,
                            &systemInfo,
                            {},
                            {},
                            [](std::size_t) { return std::string("log line 1\nlog line 2\n"); },
                            {},
                            QStringLiteral("tavrin.app")};

    SettingsFixture() {
        // Defaults, not stored values: they describe a fresh installation, and a test can still
        // override them or tell that nothing was stored.
        preferences.registerDefaults({
            {PreferenceKeys::armWithRightClick, true},
            {PreferenceKeys::armWithShortcut, false},
            {PreferenceKeys::gestureEnabled, true},
            {PreferenceKeys::playCloseAnimation, true},
        });
    }

    // A bundle whose Info.plist holds the strings given (a missing one is left out).
    void makeBundle(std::optional<std::string> shortVersion, std::optional<std::string> build) {
        const std::filesystem::path bundle = dir.path() / "Tavrin.app";
        std::filesystem::create_directories(bundle / "Contents");
        // Opening truncates the file, so a second call in the same test replaces the earlier
        // Info.plist. The strings go in without XML escaping and must not contain markup
        // characters.
        std::ofstream plist(bundle / "Contents" / "Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              << "<key>CFBundleExecutable</key><string>Tavrin</string>\n";
        if (shortVersion) {
            plist << "<key>CFBundleShortVersionString</key><string>" << *shortVersion << "</string>\n";
        }
        if (build) {
            plist << "<key>CFBundleVersion</key><string>" << *build << "</string>\n";
        }
        plist << "</dict>\n</plist>\n";
        // Panes built from now on look in this bundle. The stream closes as the function returns,
        // so the file is complete before a pane can read it.
        env.bundle = bundle;
    }
};

} // namespace tavrin::testing

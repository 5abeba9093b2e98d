#pragma once

#include "Tavrin/ui/ApplicationActivation.h"
#include "Tavrin/ui/ImageLibrary.h"
#include "Tavrin/ui/StatusItemController.h"
#include "fakes/TestDirectories.h"
#include "fakes/VirtualTime.h"
#include "unit/tavrin/AppFakes.h"
#include "unit/ui/FakeStatusItemHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::testing {

// An arm state set by hand, announcing like the application controller.
class ManualArmState final : public ArmStateOwner {
public:
    bool armed = false;
    bool pending = false;
    bool notHeld = false;
    std::vector<std::string> holds;
    ArmStateObservers observers;

    void set(bool a, bool p, bool lidNotHeld = false) {
        armed = a;
        pending = p;
        notHeld = lidNotHeld;
        observers.announce(ArmState{.armed = a, .restorePending = p, .lidNotHeld = lidNotHeld});
    }
    bool isEnabled() const override { return armed; }
    bool kernelRestorePending() const override { return pending; }
    bool lidNotHeld() const override { return notHeld; }
    std::vector<std::string> leaseHoldTexts() const override { return holds; }
    // Armed by leases that hold the arm as these rows say.
    void setHolds(std::vector<std::string> rows) {
        holds = std::move(rows);
        armed = true;
        observers.announce(ArmState{.armed = true, .leaseHolds = holds});
    }
    bool isReady() const override { return true; }
    AutomationOutcome requestArmState(bool) override { return AutomationOutcome::alreadyInState; }
    std::unique_ptr<Registration> observeArmState(ArmStateObservers::Observer o) override {
        return observers.subscribe(std::move(o));
    }
};

class FakeActivation final : public ApplicationActivation {
public:
    bool active = false;
    bool window = false;
    int activations = 0;
    bool isActive() const override { return active; }
    bool hasVisibleMainWindow() const override { return window; }
    void activateIgnoringOtherApps() override {
        ++activations;
        active = true;
    }
};

// A status item controller on a fake host, with its actions counted and its log kept.
struct StatusItemFixture : ::testing::Test {
    FakeStatusItemHost host;
    ManualArmState arm;
    MemoryPreferences preferences;
    VirtualTime time;
    FakeActivation activation;
    std::unique_ptr<ImageSource> images;
    std::vector<std::string> lines;
    std::vector<std::string> actions;
    std::unique_ptr<StatusItemController> item;

    void SetUp() override {
        preferences.registerDefaults({{"armWithRightClick", true}});
        images = std::make_unique<ImageLibrary>(testing::sourceDirectory() / "resources", 2);
        make();
    }
    void make() {
        item.reset();
        const auto record = [this](const char* name) { return [this, name] { actions.emplace_back(name); }; };
        item = std::make_unique<StatusItemController>(
            StatusItemController::Dependencies{host, arm, preferences, time, time, activation, *images,
                                               [this](std::string_view l) { lines.emplace_back(l); }},
            StatusItemController::Actions{
                [this] {
                    actions.emplace_back("toggle");
                    arm.set(!arm.armed, false);
                },
                record("arm"),
                record("disarm"),
                record("retry"),
                record("settings"),
                record("quit"),
                [this](std::chrono::seconds span) {
                    actions.push_back("arm for " + std::to_string(span.count() / 3600) + "h");
                },
            });
        item->createStatusItem();
    }
    std::vector<std::string> rowTitles(const Menu& menu) const {
        std::vector<std::string> titles;
        for (const MenuItem& row : menu.items()) {
            titles.push_back(row.isSeparator ? "-" : row.title);
        }
        return titles;
    }
    int count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
    int countActions(const std::string& name) const {
        return static_cast<int>(std::count(actions.begin(), actions.end(), name));
    }
};

} // namespace tavrin::testing

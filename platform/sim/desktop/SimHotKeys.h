#pragma once

#include "platform/sim/desktop/SimHotKeysDevice.h"
#include "platform/sim/desktop/SimTopicRegistrar.h"
#include "platform/sim/power/SimHandlerList.h"

#include "Tavrin/ports/HotKeys.h"

#include <map>
#include <memory>

namespace tavrin {

// Global hot keys on the simulated MacBook. A combination another program owns (tavrin-sim hotkey taken 1), or one
// registered already in this process, is refused as taken; tavrin-sim hotkey press (topic "hotkey.press") presses
// Control-Option-Command-L, which reaches the press handlers when it is registered here and other programs
// otherwise.
class SimHotKeys final : public HotKeys {
public:
    static constexpr const char* pressTopic = "hotkey.press";
    static constexpr const char* stateTopic = "hotkey.state";

    // Without a registrar (no channel) nothing can press keys.
    SimHotKeys(std::shared_ptr<SimMachine> machine, SimTopicRegistrar registrar);
    ~SimHotKeys() override;

    std::unique_ptr<Registration> installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) override;
    RegisterResult registerHotKey(HotKeyCombination combination, HotKeyId id) override;

    // What a press of the combination does: the identity it was registered under reaches the handlers; false when
    // it is not registered here.
    bool press(HotKeyCombination combination);
    bool isRegistered(HotKeyCombination combination) const;

private:
    struct Registered;
    using Table = std::map<std::uint64_t, std::pair<HotKeyCombination, HotKeyId>>;

    SimHotKeysDevice device_;
    SimTopicRegistrar registrar_;
    SimHandlerList<Registration, std::optional<HotKeyId>> handlers_;
    std::shared_ptr<Table> registered_ = std::make_shared<Table>();
    std::uint64_t nextId_ = 1;
};

} // namespace tavrin

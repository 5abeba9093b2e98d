#pragma once

#include "Tavrin/ports/LoginItems.h"

#include <filesystem>

namespace tavrin {

// The application's start at login as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/com.velmar.tavrin.desktop
// (the file the installer writes, so the switch and the install agree). Enabled while that entry exists and is not
// hidden or switched off by the desktop; never needs approval.
class XdgAutostartLoginItems final : public LoginItems {
public:
    static constexpr const char* kFileName = "com.velmar.tavrin.desktop";

    // application is the executable the entry starts (empty: unknown, the status is "not found");
    // autostartDirectory is where the entry goes.
    XdgAutostartLoginItems(std::filesystem::path application, std::filesystem::path autostartDirectory);

    Status status() const override;
    bool registerItem() override;
    bool unregisterItem() override;

    std::filesystem::path entryPath() const { return directory_ / kFileName; }

private:
    std::filesystem::path application_;
    std::filesystem::path directory_;
};

} // namespace tavrin

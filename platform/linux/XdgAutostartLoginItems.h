#pragma once

#include "Tavrin/ports/LoginItems.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The application's start at login as an XDG autostart entry com.velmar.tavrin.desktop. The user's entry
// ($XDG_CONFIG_HOME/autostart, the file the installer writes) decides; without one, an entry of a system folder (the
// package's, in /etc/xdg/autostart) does. Switching off where such an entry starts this copy writes the user's
// "Hidden=true" entry over it, since that file is not ours to delete; switching on removes that override again.
// Enabled while the deciding entry exists and is not hidden or switched off by the desktop; never needs approval.
class XdgAutostartLoginItems final : public LoginItems {
public:
    // application is the executable the entry starts (empty: unknown, the status is "not found");
    // autostartDirectory is where the user's entry goes; systemDirectories are the system's autostart folders,
    // most important first.
    XdgAutostartLoginItems(std::filesystem::path application, std::filesystem::path autostartDirectory,
                           std::vector<std::filesystem::path> systemDirectories = {});

    Status status() const override;
    bool registerItem() override;
    bool unregisterItem() override;

    std::filesystem::path entryPath() const;

    // The system's autostart folders: each of $XDG_CONFIG_DIRS (default /etc/xdg) with "autostart".
    static std::vector<std::filesystem::path> systemAutostartDirectories();

    // The login item of application for the user of this process's environment ($XDG_CONFIG_HOME/autostart over
    // the system folders), as the running application uses it.
    static std::unique_ptr<XdgAutostartLoginItems> forUser(std::filesystem::path application);

private:
    // The first system entry and whether it starts this copy.
    struct SystemEntry {
        std::string text;
        bool ours = false;
    };
    std::optional<SystemEntry> systemEntry() const;

    std::filesystem::path application_;
    std::filesystem::path directory_;
    std::vector<std::filesystem::path> systemDirectories_;
};

} // namespace tavrin

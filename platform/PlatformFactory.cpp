#include "platform/PlatformFactory.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/machine/SimStateDirectory.h"

namespace tavrin {

std::string defaultPlatformName() {
    return "linux";
}

bool isPlatformName(const std::string& name) {
    return name == "linux" || name == "sim";
}

std::string unknownPlatformReason(const std::string& name) {
    return "unknown TAVRIN_PLATFORM \"" + name + "\"; the available platforms are \"linux\" and \"sim\"";
}

PlatformResult createPlatform(const std::string& name, const PlatformOptions& options) {
    if (name == "linux") {
        return createLinuxPlatform(options.log, options.claimChannel, options.scheduler, options.styleWindow,
                                   options.placeWindow);
    }
    if (name == "sim") {
        const std::string stateDir = simStateDirectory();
        if (stateDir.empty()) {
            return {nullptr, "no simulator state directory; set TAVRIN_SIM_DIR or HOME"};
        }
        PlatformResult created = createSimPlatform(stateDir, SimPlatformOptions{.log = options.log,
                                                                                .claimChannel = options.claimChannel,
                                                                                .styleWindow = options.styleWindow,
                                                                                .placeWindow = options.placeWindow});
        if (!created.platform) {
            created.error = "cannot use the simulated MacBook at " + stateDir + ": " + created.error;
        }
        return created;
    }
    return {nullptr, unknownPlatformReason(name)};
}

} // namespace tavrin

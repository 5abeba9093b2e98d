#include "platform/PlatformFactory.h"

#include "platform/macos/MacPlatform.h"

namespace tavrin {

std::string defaultPlatformName() {
    return "macos";
}

// A Mac build has the Mac's back end only: the simulated MacBook is a test instrument of the Linux builds.
bool isPlatformName(const std::string& name) {
    return name == "macos";
}

std::string unknownPlatformReason(const std::string& name) {
    return "unknown TAVRIN_PLATFORM \"" + name + "\"; the available platform is \"macos\"";
}

PlatformResult createPlatform(const std::string& name, const PlatformOptions& options) {
    if (name == "macos") {
        return macos::createMacPlatform(options.log, options.claimChannel);
    }
    return {nullptr, unknownPlatformReason(name)};
}

} // namespace tavrin

/*
 * Creates and releases power-management assertions and hands IOKit's result codes back. The id
 * from a successful createWithName is what release needs later to end that assertion.
 */
#include "platform/macos/IOKitPowerAssertions.h"

#include "platform/macos/CfValueReader.h"

#include <IOKit/pwr_mgt/IOPMLib.h>

namespace tavrin::macos {

KernReturn IOKitPowerAssertions::createWithName(const std::string& type, std::uint32_t level, const std::string& name,
                                                PowerAssertionId& id) {
    // Cleared first, so a failed call leaves 0 and not the id of an earlier assertion.
    id = 0;
    const CfRef typeString = makeCfString(type);
    const CfRef nameString = makeCfString(name);
    // A text that is not valid UTF-8 gives no CFString and ends here.
    if (!typeString || !nameString) {
        return kIOReturnBadArgument;
    }
    IOPMAssertionID created = 0;
    const IOReturn result = IOPMAssertionCreateWithName(static_cast<CFStringRef>(typeString.get()), level,
                                                        static_cast<CFStringRef>(nameString.get()), &created);
    if (result == kIOReturnSuccess) {
        id = created;
    }
    return result;
}

KernReturn IOKitPowerAssertions::release(PowerAssertionId id) {
    return IOPMAssertionRelease(id);
}

} // namespace tavrin::macos

#include "platform/macos/CocoaThermalState.h"

#include "platform/macos/CocoaObservation.h"
#include "platform/macos/logic/MacStatusCodes.h"

#import <Foundation/Foundation.h>

namespace tavrin::macos {

ThermalPressure CocoaThermalState::current() {
    return thermalPressure(static_cast<long>(NSProcessInfo.processInfo.thermalState));
}

std::unique_ptr<Registration> CocoaThermalState::observeChanges(std::function<void(ThermalPressure)> onChange) {
    if (!onChange) {
        return nullptr;
    }
    return observeNotification(NSNotificationCenter.defaultCenter, NSProcessInfoThermalStateDidChangeNotification,
                               [onChange = std::move(onChange)] {
                                   onChange(thermalPressure(static_cast<long>(NSProcessInfo.processInfo.thermalState)));
                               });
}

} // namespace tavrin::macos

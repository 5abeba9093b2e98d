#pragma once

#include "Tavrin/ports/Registration.h"

#include <functional>
#include <memory>

// For the back end's Objective-C++ files only: no other header includes this one.
#ifdef __OBJC__
#import <Foundation/Foundation.h>

namespace tavrin::macos {

// Calls handler on the main thread for each posting of name in center; removed with the registration.
std::unique_ptr<Registration> observeNotification(NSNotificationCenter* center, NSNotificationName name,
                                                  std::function<void()> handler);

} // namespace tavrin::macos
#endif

// The service manager (<ServiceManagement/ServiceManagement.h>, SMAppService.h, macOS 13), as the
// ServiceManagement reference declares it.
#pragma once
#include <Foundation/Foundation.h>

// Where a login item or agent stands with the system. Registering may succeed and still leave
// RequiresApproval, until the user allows it in System Settings, so status must be read again
// afterwards.
typedef NS_ENUM(NSInteger, SMAppServiceStatus) {
    SMAppServiceStatusNotRegistered = 0,
    SMAppServiceStatusEnabled = 1,
    SMAppServiceStatusRequiresApproval = 2,
    SMAppServiceStatusNotFound = 3,
};

@interface SMAppService : NSObject
@property(class, readonly) SMAppService* mainAppService;
+ (instancetype)agentServiceWithPlistName:(NSString*)plistName;
- (BOOL)registerAndReturnError:(NSError**)error;
- (BOOL)unregisterAndReturnError:(NSError**)error;
@property(readonly) SMAppServiceStatus status;
@end

#include "platform/macos/SMAppServiceManager.h"

#include "platform/macos/logic/MacStatusCodes.h"

#import <ServiceManagement/ServiceManagement.h>

namespace tavrin::macos {

namespace {

AgentServiceResult outcome(BOOL succeeded, NSError* error) {
    if (succeeded) {
        return {.ok = true, .error = {}};
    }
    const char* text = error != nil ? error.localizedDescription.UTF8String : nullptr;
    return {.ok = false, .error = text != nullptr ? text : "the service manager gave no reason"};
}

class SMManagedAgent final : public ManagedAgent {
public:
    explicit SMManagedAgent(SMAppService* service) : service_(service) {}

    int status() override { return static_cast<int>(service_.status); }
    AgentServiceResult registerService() override {
        NSError* error = nil;
        const BOOL done = [service_ registerAndReturnError:&error];
        return outcome(done, error);
    }
    AgentServiceResult unregisterService() override {
        NSError* error = nil;
        const BOOL done = [service_ unregisterAndReturnError:&error];
        return outcome(done, error);
    }

private:
    SMAppService* service_;
};

} // namespace

std::unique_ptr<ManagedAgent> SMAppServiceManager::agentService(const std::string& plistName) {
    NSString* name = [NSString stringWithUTF8String:plistName.c_str()];
    SMAppService* service = name != nil ? [SMAppService agentServiceWithPlistName:name] : nil;
    if (service == nil) {
        return nullptr;
    }
    return std::make_unique<SMManagedAgent>(service);
}

LoginItems::Status SMAppServiceLoginItems::status() const {
    return loginItemStatus(static_cast<long>(SMAppService.mainAppService.status));
}

bool SMAppServiceLoginItems::registerItem() {
    NSError* error = nil;
    return [SMAppService.mainAppService registerAndReturnError:&error];
}

bool SMAppServiceLoginItems::unregisterItem() {
    NSError* error = nil;
    return [SMAppService.mainAppService unregisterAndReturnError:&error];
}

} // namespace tavrin::macos

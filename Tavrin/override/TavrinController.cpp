#include "Tavrin/override/TavrinController.h"

#include "Tavrin/override/OverrideConnection.h"

namespace tavrin {

namespace {

KernReturn callOverrideOn(RootDomain& rootDomain, IoConnect connection, std::uint64_t value) {
    const std::uint64_t input[1] = {value};
    return rootDomain.callScalarMethod(connection, TavrinController::kSetOverrideSelector, input, 1);
}

} // namespace

std::unique_ptr<TavrinController> TavrinController::create(RootDomain& rootDomain, PowerAssertions& assertions) {
    const IoService root = rootDomain.matchingService(kServiceClass);
    if (root == 0) {
        return nullptr;
    }
    IoConnect connection = 0;
    if (rootDomain.open(root, kUserClientType, connection) != kKernSuccess || connection == 0) {
        rootDomain.release(root);
        return nullptr;
    }
    std::unique_ptr<TavrinController> controller(new TavrinController(rootDomain, assertions, root, connection));
    OverrideConnection::publish(connection, rootDomain.signalSafeScalarCall());
    return controller;
}

TavrinController::TavrinController(RootDomain& rootDomain, PowerAssertions& assertions, IoService root,
                                   IoConnect connection)
    : rootDomain_(rootDomain), assertions_(assertions), root_(root), connection_(connection) {}

TavrinController::~TavrinController() {
    (void)callOverride(0);
    if (hasAssertion_) {
        (void)assertions_.release(assertionID_);
    }
    OverrideConnection::withdraw();
    rootDomain_.close(connection_);
    rootDomain_.release(root_);
}

KernReturn TavrinController::callOverride(std::uint64_t value) {
    return callOverrideOn(rootDomain_, connection_, value);
}

bool TavrinController::enable() {
    if (callOverride(1) != kKernSuccess) {
        return false;
    }
    if (hasAssertion_) {
        return true;
    }
    PowerAssertionId id = 0;
    if (assertions_.createWithName(kAssertionType, kAssertionLevelOn, kAssertionName, id) != kKernSuccess) {
        // Never report armed without the assertion; take the override back on a best-effort basis.
        (void)callOverride(0);
        return false;
    }
    assertionID_ = id;
    hasAssertion_ = true;
    return true;
}

bool TavrinController::disable() {
    const KernReturn result = callOverride(0);
    if (hasAssertion_) {
        (void)assertions_.release(assertionID_);
        assertionID_ = 0;
        hasAssertion_ = false;
    }
    return result == kKernSuccess;
}

bool TavrinController::clearWithFreshConnection(RootDomain& rootDomain) {
    const IoService root = rootDomain.matchingService(kServiceClass);
    if (root == 0) {
        return false;
    }
    IoConnect connection = 0;
    if (rootDomain.open(root, kUserClientType, connection) != kKernSuccess || connection == 0) {
        rootDomain.release(root);
        return false;
    }
    const KernReturn result = callOverrideOn(rootDomain, connection, 0);
    rootDomain.close(connection);
    rootDomain.release(root);
    return result == kKernSuccess;
}

bool clearOverrideWithFallback(TavrinController* controller, RootDomain& rootDomain, const LogFn& log) {
    if (controller == nullptr) {
        return TavrinController::clearWithFreshConnection(rootDomain);
    }
    if (controller->disable() || controller->disable()) {
        return true;
    }
    if (log) {
        log("kernel flag clear failed on primary connection; trying fresh connection");
    }
    return TavrinController::clearWithFreshConnection(rootDomain);
}

} // namespace tavrin

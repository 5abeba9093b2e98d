/*
 * Sets and clears the lid-sleep override together with the idle-sleep block. create() opens the
 * override and publishes its signal-safe clear, enable() and disable() act on both ports, and the
 * destructor undoes it all. clearOverrideWithFallback() adds a retry and a last clear that needs
 * no controller.
 */
#include "Tavrin/override/TavrinController.h"

#include "Tavrin/override/OverrideConnection.h"

namespace tavrin {

std::unique_ptr<TavrinController> TavrinController::create(LidSleepOverride& lidSleepOverride,
                                                           IdleSleepBlock& idleSleepBlock) {
    if (!lidSleepOverride.open()) {
        return nullptr;
    }
    std::unique_ptr<TavrinController> controller(new TavrinController(lidSleepOverride, idleSleepBlock));
    OverrideConnection::publish(lidSleepOverride.signalSafeClear(), lidSleepOverride.signalSafeHandle());
    return controller;
}

TavrinController::TavrinController(LidSleepOverride& lidSleepOverride, IdleSleepBlock& idleSleepBlock)
    : lidSleepOverride_(lidSleepOverride), idleSleepBlock_(idleSleepBlock) {}

TavrinController::~TavrinController() {
    (void)lidSleepOverride_.clear();
    idleSleepBlock_.release();
    // Withdrawn before close(), so a signal arriving after the close finds handle 0 and does not
    // clear through a closed connection.
    OverrideConnection::withdraw();
    lidSleepOverride_.close();
}

bool TavrinController::enable() {
    if (!lidSleepOverride_.set()) {
        return false;
    }
    // A block still held from an earlier enable() is kept, so re-sending the override does not
    // take a second one.
    if (idleSleepBlock_.isHeld()) {
        return true;
    }
    if (!idleSleepBlock_.hold()) {
        // Never report armed without the block; take the override back on a best-effort basis.
        (void)lidSleepOverride_.clear();
        return false;
    }
    return true;
}

bool TavrinController::disable() {
    const bool cleared = lidSleepOverride_.clear();
    idleSleepBlock_.release();
    return cleared;
}

bool TavrinController::clearWithFreshConnection(LidSleepOverride& lidSleepOverride) {
    return lidSleepOverride.clearAfresh();
}

bool clearOverrideWithFallback(TavrinController* controller, LidSleepOverride& lidSleepOverride, const LogFn& log) {
    if (controller == nullptr) {
        return TavrinController::clearWithFreshConnection(lidSleepOverride);
    }
    // The second disable() runs only when the first returned false; the first releases the block
    // either way.
    if (controller->disable() || controller->disable()) {
        return true;
    }
    if (log) {
        log("kernel flag clear failed on primary connection; trying fresh connection");
    }
    return TavrinController::clearWithFreshConnection(lidSleepOverride);
}

} // namespace tavrin

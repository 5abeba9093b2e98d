/*
 * Resolves the running executable to its main bundle, refuses anything that is not an application
 * bundle, and passes the rest to the per-OS open.
 */
#include "watchdog/BundleRelauncher.h"

#include "core/BundleLocator.h"

namespace tavrin {

bool BundleRelauncher::relaunch(const std::filesystem::path& selfExecutable, const Log& log) {
    const std::filesystem::path bundle = BundleLocator::mainBundle(selfExecutable);
    if (!BundleLocator::isApplicationBundle(bundle)) {
        log("watchdog: not running from an app bundle (" + bundle.string() + "); cannot relaunch");
        return false;
    }
    const OpenOutcome outcome = open(bundle);
    if (!outcome.started) {
        log("watchdog: open failed: " + outcome.error);
        return false;
    }
    // An opener that ran but reported failure gives false with no log line here.
    return outcome.succeeded;
}

} // namespace tavrin

/*
 * Starts pmset without waiting for it: the pid and launch error return at once, and the tool's end
 * reaches the callback later.
 */
#include "platform/macshaped/PmsetDisplaySleep.h"

#include <utility>

namespace tavrin {

DisplaySleepStart PmsetDisplaySleep::turnOff(std::function<void(const DisplaySleepEnd&)> done) {
    const ToolLaunch launch =
        runner_->start(ToolCommand{kToolPath, {kToolArgument}, false},
                       [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](const ToolExit& exit) {
                           // Status 0 is reported for success alone: a failed exit with status 3
                           // gives 3, one with status 0 gives -1.
                           if (alive.lock()) {
                               // A signal death is a failure whatever its number.
                               done(DisplaySleepEnd{exit.succeeded() ? 0 : (exit.status != 0 ? exit.status : -1)});
                           }
                       });
    return DisplaySleepStart{launch.pid, launch.error};
}

} // namespace tavrin

/*
 * Ties the lease set to the arm state. A granted request arms through armOverride unless the
 * machine is armed already, and the end of a lease comes back through leaseEnded, which disarms
 * once neither the plain arm nor another lease is left. A notice that falls due while the lid is
 * closed waits in pendingLeaseNotice_ until the screens wake.
 */
#include "Tavrin/app/AppDelegate.h"

#include "Tavrin/automation/AutomationIntents.h"
#include "Tavrin/leases/RunningProcess.h"

#include <QPointer>

namespace tavrin {

void AppDelegate::createLeases() {
    // The set lives as long as the controller and calls nothing once it is gone.
    leases_ = std::make_unique<ArmLeases>(
        ArmLeases::Dependencies{
            .clock = env_.clock,
            .scheduler = env_.scheduler,
            .processExits = platform_.processExits.get(),
            .runningProcessName = runningProcessName,
        },
        ArmLeases::Hooks{
            .ended = [this](const LeaseEnd& end) { leaseEnded(end); },
            .changed = [this] { refreshStatusIcon(); },
        });
}

AutomationAnswer AppDelegate::armWithLease(LeaseRequest request) {
    // applicationWillTerminate sets terminated_ before it ends the leases, so a request arriving
    // from then on cannot arm the machine again.
    if (!tavrin_ || terminated_) {
        return AutomationAnswer{false, AutomationIntents::kAppNotReadyText, {}, AutomationRefusal::notReady};
    }
    // An armed machine needs nothing more; a disarmed one arms through the one arm step, without a plain arm.
    bool kernelFailed = false;
    // The callback answers with an empty string for success and the refusal text otherwise.
    // kernelFailed carries the cause out, because the grant's text alone does not tell a failed
    // arm from a bad request.
    const ArmLeases::Grant grant = leases_->add(std::move(request), [this, &kernelFailed]() -> std::string {
        if (isEnabled_ || armOverride()) {
            return {};
        }
        kernelFailed = true;
        return AutomationIntents::kKernelFailedText;
    });
    if (!grant.ok) {
        log("lease REFUSED: " + grant.text);
        return AutomationAnswer{
            false, grant.text, {}, kernelFailed ? AutomationRefusal::kernelFailed : AutomationRefusal::invalidArgument};
    }
    log("lease: armed " + grant.text + (plainArm_ ? " (the plain arm holds as well)" : ""));
    AutomationAnswer answer{true, "Tavrin armed " + grant.text + ".", AutomationIntents::stateWord(*this)};
    answer.leaseId = grant.id;
    return answer;
}

void AppDelegate::armForFromMenuRow(std::chrono::seconds span) {
    LeaseRequest request;
    request.kind = LeaseRequest::Kind::forDuration;
    // A span of 1800 seconds becomes the value "1800s". The answer is dropped, so a refusal of a
    // menu row shows up only in the log.
    request.value = std::to_string(span.count()) + "s";
    armWithLease(std::move(request));
}

std::vector<std::string> AppDelegate::leaseHoldTexts() const {
    if (!isEnabled_ || plainArm_) {
        return {};
    }
    return leases_->holdTexts();
}

std::vector<std::string> AppDelegate::leaseStatusTexts() const {
    if (!isEnabled_) {
        return {};
    }
    std::vector<std::string> lines = leases_->statusTexts();
    // With the plain arm and no leases the list stays empty rather than holding this line alone.
    if (plainArm_ && !lines.empty()) {
        lines.insert(lines.begin(), "until disarmed");
    }
    return lines;
}

void AppDelegate::leaseEnded(const LeaseEnd& end) {
    if (plainArm_) {
        log("lease: " + end.what() + "; the plain arm holds");
        return;
    }
    // The size is taken as what remains, so the set must have dropped the ended lease before it
    // calls this hook.
    if (!leases_->empty()) {
        const std::size_t left = leases_->size();
        log("lease: " + end.what() + "; " + std::to_string(left) + (left == 1 ? " lease holds" : " leases hold") +
            " the arm");
        return;
    }
    if (!isEnabled_) {
        log("lease: " + end.what());
        return;
    }
    log("lease: " + end.what() + "; disarming");
    if (!setArmed(false)) {
        return; // the restore-pending state tells the user instead
    }
    // With the lid shut nobody sees it now; it waits for the lid to open (the machine is free to sleep meanwhile).
    if (platform_.lidState && platform_.lidState->isLidClosed() == true) {
        // One notice is kept: a later one replaces it. An unknown lid reading does not compare
        // equal to true, so it counts as open and the notice is posted at once.
        pendingLeaseNotice_ = end;
        return;
    }
    notificationPoster_.postLeaseEnded(end.notificationTitle(), end.notificationBody());
}

void AppDelegate::showPendingLeaseNotice() {
    // The exchange empties the member before posting, so repeated screen wakes show a notice once.
    if (std::optional<LeaseEnd> end = std::exchange(pendingLeaseNotice_, std::nullopt)) {
        notificationPoster_.postLeaseEnded(end->notificationTitle(), end->notificationBody());
    }
}

} // namespace tavrin

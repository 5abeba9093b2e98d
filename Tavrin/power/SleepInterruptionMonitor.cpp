/*
 * Decides, as the system goes to sleep, whether outside software forced that sleep on an armed
 * session, and explains it later in an alert. noteSystemWillSleep collects the facts through the
 * hooks and the workspace, then drops the sleep at the first test that rules it out; only one that
 * passes them all fills pendingSleepInterruptionID_. showPendingInterruption empties that field
 * and raises the alert, so the optional is the only link between the two calls.
 */
#include "Tavrin/power/SleepInterruptionMonitor.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tavrin {

namespace {

// The system's automation applications: system bundles that still count as outside software.
constexpr std::array<std::string_view, 5> kKnownAutomationBundleIDs = {"com.apple.Automator", "com.apple.ScriptEditor2",
                                                                       "com.apple.Shortcuts", "com.apple.shortcuts",
                                                                       "com.apple.systemevents"};
constexpr std::array<std::string_view, 2> kAutomationToolPaths = {"/usr/bin/pmset", "/usr/bin/osascript"};
// The closing slashes matter: "/System/x" matches, while "/SystemTools/x" does not and counts as
// outside software.
constexpr std::array<std::string_view, 2> kSystemPathPrefixes = {"/System/", "/usr/libexec/"};
constexpr std::string_view kSystemBundlePrefix = "com.apple.";
constexpr std::string_view kSoftwareSleep = "Software Sleep";

// Length of a white-space or line-break sequence at the start of text (ASCII, NEL, NBSP, LS, PS), else 0.
std::size_t spaceAt(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // Unsigned, because plain char may be signed and a byte such as 0xC2 would then compare as
    // negative.
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    if (text.size() >= 2 && c == 0xC2 &&
        (static_cast<unsigned char>(text[1]) == 0x85 || static_cast<unsigned char>(text[1]) == 0xA0)) {
        return 2;
    }
    if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
        (static_cast<unsigned char>(text[2]) == 0xA8 || static_cast<unsigned char>(text[2]) == 0xA9)) {
        return 3;
    }
    return 0;
}

// Length of a white-space or line-break sequence at the end of text, else 0.
std::size_t spaceBefore(std::string_view text) {
    // Tries one, two, then three bytes, and accepts a suffix only when the whole of it is one
    // sequence. For text ending in C2 A0, n = 1 sees A0 alone and gets 0; n = 2 sees both bytes
    // and returns 2.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        if (spaceAt(text.substr(text.size() - n)) == n) {
            return n;
        }
    }
    return 0;
}

std::string_view trimmed(std::string_view text) {
    // Both loops end on empty text, for which the helpers return 0, so text of nothing but white
    // space becomes empty.
    while (const std::size_t n = spaceAt(text)) {
        text.remove_prefix(n);
    }
    while (const std::size_t n = spaceBefore(text)) {
        text.remove_suffix(n);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal is given no end for b and would read past a
    // shorter one. Only ASCII letters are folded.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

SleepInterruptionMonitor::SleepInterruptionMonitor(const Workspace& workspace, Alerts& alerts, const Clock& clock,
                                                   std::int32_t ownPid, Hooks hooks)
    : workspace_(workspace), alerts_(alerts), clock_(clock), ownPid_(ownPid), hooks_(std::move(hooks)) {}

bool SleepInterruptionMonitor::isSoftwareSleepReason(const std::string& reason) {
    return equalsIgnoringCase(trimmed(reason), kSoftwareSleep);
}

bool SleepInterruptionMonitor::isOutsideSoftware(const Requester& requester) {
    if (requester.bundleIdentifier) {
        const std::string& id = *requester.bundleIdentifier;
        // The list is consulted before the prefix because its entries carry that prefix
        // themselves: "com.apple.Shortcuts" is outside software, an unlisted "com.apple." id is
        // not. Case counts here.
        return contains(kKnownAutomationBundleIDs, id) || !std::string_view(id).starts_with(kSystemBundlePrefix);
    }
    // A requester with neither bundle identifier nor path cannot be shown to belong to the system,
    // so it counts as outside.
    if (!requester.executablePath) {
        return true;
    }
    const std::string_view path = *requester.executablePath;
    if (contains(kAutomationToolPaths, path)) {
        return true;
    }
    return std::none_of(kSystemPathPrefixes.begin(), kSystemPathPrefixes.end(),
                        [path](std::string_view prefix) { return path.starts_with(prefix); });
}

void SleepInterruptionMonitor::noteSystemWillSleep() {
    const std::optional<SleepInfo> info = hooks_.readSleepInfo();
    if (!info) {
        return;
    }
    Requester requester;
    // An absent, zero or negative pid leaves requester.pid at 0, which the check for a pid below 1
    // turns away further down.
    if (info->requesterPID && *info->requesterPID > 0) {
        requester.pid = *info->requesterPID;
        requester.bundleIdentifier = workspace_.runningApplicationBundleIdentifier(requester.pid);
        requester.executablePath = workspace_.processExecutablePath(requester.pid);
    }
    if (!hooks_.isArmed()) {
        return;
    }
    if (!info->lastSleepReason || !isSoftwareSleepReason(*info->lastSleepReason)) {
        return;
    }
    if (requester.pid < 1 || requester.pid == ownPid_) {
        return;
    }
    // The pid must match and the launch must be recent, since the system can give an old pid to
    // another process. A sleep exactly 15 seconds after the launch is still our own; one at 16
    // seconds is not. A negative span, possible when the wall clock is set back, does not count as
    // ours.
    if (const std::optional<DisplaySleepRequest> own = hooks_.lastDisplaySleepRequest();
        own && own->pid == requester.pid) {
        const auto elapsed = clock_.now() - own->launchedAt;
        if (elapsed >= std::chrono::system_clock::duration::zero() && elapsed <= kOwnRequestWindow) {
            return;
        }
    }
    if (!isOutsideSoftware(requester)) {
        return;
    }
    // The first interruption is kept until it is shown; further ones before that are neither
    // recorded nor logged.
    if (pendingSleepInterruptionID_) {
        return;
    }
    // Without a UUID, requester 412 is recorded as "pid:412".
    pendingSleepInterruptionID_ = info->sleepWakeUUID ? *info->sleepWakeUUID : "pid:" + std::to_string(requester.pid);
    hooks_.log("armed session interrupted by external software sleep (requester pid " + std::to_string(requester.pid) +
               ")");
}

void SleepInterruptionMonitor::showPendingInterruption() {
    if (!pendingSleepInterruptionID_) {
        return;
    }
    // Cleared before the alert goes up, so a call that comes back here while it is showing finds
    // nothing pending. Of the hooks, only settingsWindow may be left unset.
    pendingSleepInterruptionID_.reset();
    alerts_.showAlert(sessionInterruptedAlert(), hooks_.settingsWindow ? hooks_.settingsWindow() : nullptr);
}

Alert SleepInterruptionMonitor::sessionInterruptedAlert() {
    return Alert{"Tavrin session interrupted",
                 "Another app or automation put your Mac to sleep while Tavrin was armed. Check your charging, "
                 "scheduling, and automation settings before trying again.",
                 {"OK"},
                 "moon.zzz.fill",
                 "Sleep"};
}

} // namespace tavrin

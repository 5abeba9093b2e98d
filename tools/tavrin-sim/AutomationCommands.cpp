/*
 * Registers the url, action and wait-app commands and a section for show, which deal with the
 * application through SimChannelClient. The command handlers check their arguments before they ask
 * the context for the machine, so a usage mistake returns simExitUsage with nothing opened or
 * sent. Results go to c.out, notes about the queue go to c.err, and the returned value is the exit
 * status. SimUrlQueue covers the time when nothing listens: url may leave its URLs there, and the
 * show section peeks at what waits.
 */
#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/machine/SimUrlQueue.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <QJsonArray>

#include <chrono>
#include <ostream>
#include <thread>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// The application answers on its main thread; a healthy one does so in milliseconds.
constexpr auto replyTimeout = 10s;
constexpr std::size_t maxUrlLength = 8192;
constexpr int maxWaitSeconds = 600;

int openUrls(SimCommandContext& c, const std::vector<std::string>& args) {
    bool allowQueue = true;
    std::vector<std::string> urls;
    for (const std::string& a : args) {
        // The option counts only ahead of the first URL. "--no-queue a" turns queueing off, while
        // in "a --no-queue" the second word is itself taken as a URL.
        if (a == "--no-queue" && urls.empty()) {
            allowQueue = false;
        } else if (a.empty() || a.size() > maxUrlLength) {
            // One unfit argument refuses the whole call before any URL is sent, so a list is never
            // opened in part for this reason. A length of 8192 bytes still passes, 8193 does not.
            return simExitUsage;
        } else {
            urls.push_back(a);
        }
    }
    if (urls.empty()) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    std::string error;
    SimUrlQueue::SetAside setAside;
    const auto delivery = SimChannelClient::openUrls(*machine, urls, allowQueue, replyTimeout, error, &setAside);
    // Checked apart from the delivery result, so the caller learns where the old queue went even
    // when the delivery then fails.
    if (!setAside.reason.empty()) {
        c.err << "tavrin-sim: the URL queue was unusable (" << setAside.reason << "); set aside as " << setAside.path
              << "\n";
    }
    switch (delivery) {
    case SimChannelClient::UrlDelivery::delivered:
        return simExitOk;
    case SimChannelClient::UrlDelivery::queued:
        // Queueing counts as success. The note goes to c.err so that standard output stays empty
        // in both successful cases.
        c.err << "tavrin-sim: no application is listening; queued " << urls.size()
              << (urls.size() == 1 ? " URL" : " URLs") << " for its next launch\n";
        return simExitOk;
    case SimChannelClient::UrlDelivery::failed:
        break;
    }
    return c.fail(error);
}

int runAction(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "arm" && args[0] != "disarm" && args[0] != "toggle" && args[0] != "status")) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    const SimChannelReply reply = SimChannelClient::request(
        *machine, QJsonObject{{"topic", "action"}, {"action", QString::fromStdString(args[0])}}, replyTimeout);
    if (!reply.answered) {
        return c.fail(reply.error);
    }
    // The action's own answer, dialog or error text, is its output either way; the status tells which.
    c.out << reply.body.value("text").toString().toStdString() << "\n";
    // A status names what holds the arm besides a plain arm.
    for (const QJsonValue& lease : reply.body.value("leases").toArray()) {
        c.out << "  " << lease.toString().toStdString() << "\n";
    }
    return reply.body.value("ok").toBool() ? simExitOk : simExitFailed;
}

int waitForApplication(SimCommandContext& c, const std::vector<std::string>& args) {
    int seconds = 10;
    // parseCount runs only when an argument is given, so without one the 10 seconds set above
    // stand.
    if (args.size() > 1 || (args.size() == 1 && !parseCount(args[0], maxWaitSeconds, seconds))) {
        return simExitUsage;
    }
    auto machine = c.machine();
    if (!machine) {
        return simExitFailed;
    }
    // A steady clock keeps the wait at its length when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // The look comes before the deadline check, so there is at least one look however short
        // the wait, and one more after the last sleep.
        if (const auto pid = SimChannelClient::listenerPid(*machine)) {
            c.out << *pid << "\n";
            return simExitOk;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return c.fail("no application listened within " + std::to_string(seconds) + " s");
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Only a missing machine makes this section fail. A listener that gives no answer within 2 s has
// its error text printed in place of the status, and the queue is still shown.
bool showApplication(SimCommandContext& c) {
    auto machine = c.machine();
    if (!machine) {
        return false;
    }
    if (const auto pid = SimChannelClient::listenerPid(*machine)) {
        const SimChannelReply reply =
            SimChannelClient::request(*machine, QJsonObject{{"topic", "action"}, {"action", "status"}}, 2s);
        c.out << "application: listening, pid " << *pid << "; "
              << (reply.answered ? reply.body.value("text").toString().toStdString() : reply.error) << "\n";
    } else {
        c.out << "application: not listening\n";
    }
    const SimUrlQueue::Contents queue = SimUrlQueue::peek(*machine);
    // An unusable queue has no list to print, so its reason stands in for the count and the
    // section still succeeds.
    if (!queue.unusable.empty()) {
        c.out << "  queued URLs: unusable (" << queue.unusable << "); set aside when next taken or added to\n";
        return true;
    }
    c.out << "  queued URLs: " << queue.urls.size() << "\n";
    for (const std::string& url : queue.urls) {
        c.out << "    " << escapeField(url) << "\n";
    }
    return true;
}

} // namespace

void addAutomationCommands(SimCommandRegistry& registry) {
    registry.add({{"url"},
                  "[--no-queue] URL...",
                  "open URLs with the application (queued for its next launch when none listens)",
                  openUrls});
    registry.add(
        {{"action"}, "arm|disarm|toggle|status", "run a Shortcuts action; print its dialog or error text", runAction});
    registry.add({{"wait-app"},
                  "[SECONDS]",
                  "wait (default 10 s) until an application listens; print its pid",
                  waitForApplication});
    registry.addShowSection(showApplication);
}

} // namespace tavrin

/*
 * Passes URL, action and lease requests from the channel to the handlers the application installs,
 * and sends the answers back as JSON. URLs may come before there is a handler: they wait in
 * pending_ and go out in arrival order from the event loop once setUrlHandler has supplied one.
 * Actions and leases never wait; without a handler they are answered at once with the not-ready
 * text. The constructor registers the three topics on the shared channel and the destructor
 * removes them, since the registered lambdas capture this.
 */
#include "platform/sim/SimAutomationInbox.h"

#include "platform/sim/SimLeaseCaller.h"

#include <QJsonArray>
#include <QMetaObject>

#include <memory>

namespace tavrin {

namespace {

// A missing or non-string field arrives here as an empty name and ends in nullopt, so the caller
// needs only one check.
std::optional<AutomationAction> actionNamed(const QString& name) {
    if (name == "arm") {
        return AutomationAction::arm;
    }
    if (name == "disarm") {
        return AutomationAction::disarm;
    }
    if (name == "toggle") {
        return AutomationAction::toggle;
    }
    if (name == "status") {
        return AutomationAction::status;
    }
    return std::nullopt;
}

std::optional<LeaseRequest::Kind> leaseKindNamed(const QString& name) {
    if (name == "for") {
        return LeaseRequest::Kind::forDuration;
    }
    if (name == "until") {
        return LeaseRequest::Kind::untilTime;
    }
    if (name == "pid") {
        return LeaseRequest::Kind::process;
    }
    if (name == "caller") {
        return LeaseRequest::Kind::caller;
    }
    return std::nullopt;
}

QJsonObject leaseReply(const AutomationAnswer& answer) {
    return QJsonObject{{"ok", answer.ok},
                       {"text", QString::fromStdString(answer.text)},
                       {"lease", static_cast<double>(answer.leaseId)}};
}

} // namespace

SimAutomationInbox::SimAutomationInbox(const SimBackEnd& backEnd)
    : backEnd_(backEnd), mainThread_(std::make_unique<QObject>()) {
    if (!backEnd_.channel) {
        return;
    }
    // takeQueuedUrls empties the server's list, so these are handed out once. Queued before the
    // topics are registered, they stay ahead of live requests.
    if (std::vector<std::string> queued = backEnd_.channel->takeQueuedUrls(); !queued.empty()) {
        pending_.push_back(PendingUrls{std::move(queued), nullptr});
    }
    backEnd_.channel->setHandler("url", [this](const QJsonObject& request, SimChannelServer::Respond respond) {
        onUrls(request, std::move(respond));
    });
    backEnd_.channel->setHandler("action", [this](const QJsonObject& request, SimChannelServer::Respond respond) {
        onAction(request, std::move(respond));
    });
    backEnd_.channel->setHoldingHandler(
        "lease", [this](const QJsonObject& request, std::shared_ptr<SimChannelServer::HeldConnection> connection) {
            onLease(request, std::move(connection));
        });
}

SimAutomationInbox::~SimAutomationInbox() {
    if (backEnd_.channel) {
        backEnd_.channel->setHandler("url", nullptr);
        backEnd_.channel->setHandler("action", nullptr);
        backEnd_.channel->setHoldingHandler("lease", nullptr);
    }
}

void SimAutomationInbox::setUrlHandler(UrlHandler handler) {
    urlHandler_ = std::move(handler);
    if (urlHandler_ && !pending_.empty()) {
        scheduleDelivery();
    }
}

void SimAutomationInbox::setActionHandler(ActionHandler handler) {
    actionHandler_ = std::move(handler);
}

void SimAutomationInbox::setLeaseHandler(LeaseHandler handler) {
    leaseHandler_ = std::move(handler);
}

void SimAutomationInbox::onLease(const QJsonObject& request,
                                 std::shared_ptr<SimChannelServer::HeldConnection> connection) {
    const auto kind = leaseKindNamed(request.value("kind").toString());
    if (!kind || !request.value("value").isString() || !request.value("task").isString() ||
        !request.value("pid").isDouble()) {
        connection->send(QJsonObject{{"ok", false}, {"error", "malformed request"}});
        return;
    }
    if (!leaseHandler_) {
        connection->send(QJsonObject{{"ok", false}, {"text", kAutomationNotReadyText}});
        return;
    }
    LeaseRequest lease;
    lease.kind = *kind;
    lease.value = request.value("value").toString().toStdString();
    lease.task = request.value("task").toString().toStdString();
    lease.pid = request.value("pid").toInt();
    // Only a caller's lease keeps the connection; the others close it with their reply.
    if (*kind == LeaseRequest::Kind::caller) {
        lease.caller = std::make_unique<SimLeaseCaller>(connection);
    }
    // HeldConnection::send does not limit itself to one reply, so this flag, shared by all copies
    // of the callback, lets only the first answer through. The callback also keeps the connection
    // open until the answer comes.
    auto answered = std::make_shared<bool>(false);
    const LeaseHandler handler = leaseHandler_;
    handler(std::move(lease), [connection, answered](const AutomationAnswer& answer) {
        if (*answered) {
            return;
        }
        *answered = true;
        connection->send(leaseReply(answer));
    });
}

void SimAutomationInbox::onUrls(const QJsonObject& request, SimChannelServer::Respond respond) {
    const QJsonValue list = request.value("urls");
    std::vector<std::string> urls;
    // toArray gives an empty array for anything else, so a missing list falls through to the check
    // below. One bad entry refuses the whole request before any URL is delivered.
    for (const QJsonValue& url : list.toArray()) {
        if (!url.isString()) {
            respond(QJsonObject{{"ok", false}, {"error", "malformed request"}});
            return;
        }
        urls.push_back(url.toString().toStdString());
    }
    if (!list.isArray() || urls.empty()) {
        respond(QJsonObject{{"ok", false}, {"error", "malformed request"}});
        return;
    }
    // Earlier arrivals still waiting go first.
    if (!urlHandler_ || !pending_.empty()) {
        // The reply is kept with the URLs, so the caller hears ok only after delivery.
        pending_.push_back(PendingUrls{std::move(urls), std::move(respond)});
        if (urlHandler_) {
            scheduleDelivery();
        }
        return;
    }
    urlHandler_(urls);
    respond(QJsonObject{{"ok", true}});
}

void SimAutomationInbox::scheduleDelivery() {
    if (deliveryScheduled_) {
        return;
    }
    deliveryScheduled_ = true;
    // mainThread_ is the call's context: destroying it with this object cancels a call still in
    // the event queue, which would otherwise use a dangling this.
    QMetaObject::invokeMethod(
        mainThread_.get(), [this] { deliverPending(); }, Qt::QueuedConnection);
}

void SimAutomationInbox::deliverPending() {
    // Cleared before any handler runs, so URLs queued meanwhile can post a new delivery. The loop
    // rechecks the handler each turn: if it removes itself, the remaining URLs wait until another
    // is set.
    deliveryScheduled_ = false;
    while (urlHandler_ && !pending_.empty()) {
        // Taken off the queue before the call, so a nested delivery from an event loop inside the
        // handler cannot hand it out twice.
        PendingUrls next = std::move(pending_.front());
        pending_.pop_front();
        // A copy: the handler may replace itself.
        const UrlHandler handler = urlHandler_;
        handler(next.urls);
        if (next.respond) {
            next.respond(QJsonObject{{"ok", true}});
        }
    }
}

void SimAutomationInbox::onAction(const QJsonObject& request, SimChannelServer::Respond respond) {
    const auto action = actionNamed(request.value("action").toString());
    // The name is checked first, so an unknown action gets an error even while no handler is
    // installed.
    if (!action) {
        respond(QJsonObject{{"ok", false}, {"error", "unknown action"}});
        return;
    }
    if (!actionHandler_) {
        respond(QJsonObject{{"ok", false}, {"text", kAutomationNotReadyText}});
        return;
    }
    // The handler may answer after onAction has returned, so the flag lives on the heap with the
    // callback.
    auto answered = std::make_shared<bool>(false);
    const ActionHandler handler = actionHandler_;
    handler(*action, [respond, answered](const AutomationAnswer& answer) {
        if (*answered) {
            return;
        }
        *answered = true;
        QJsonArray leases;
        for (const std::string& lease : answer.leases) {
            leases.append(QString::fromStdString(lease));
        }
        respond(QJsonObject{{"ok", answer.ok},
                            {"text", QString::fromStdString(answer.text)},
                            {"value", QString::fromStdString(answer.value)},
                            {"leases", leases}});
    });
}

} // namespace tavrin

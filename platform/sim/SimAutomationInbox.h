#pragma once

#include "platform/sim/SimBackEnd.h"

#include "Tavrin/ports/AutomationInbox.h"

#include <QObject>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// The AutomationInbox port on the channel: "url" requests (tavrin-sim url), "action" requests (tavrin-sim action) and
// "lease" requests (tavrin-sim lease, tavrin-sim run; a caller's lease keeps its connection), plus the URLs queued in
// the state directory before the application started, which count as the first arrivals.
class SimAutomationInbox final : public AutomationInbox {
public:
    explicit SimAutomationInbox(const SimBackEnd& backEnd);
    ~SimAutomationInbox() override;

    void setUrlHandler(UrlHandler handler) override;
    void setActionHandler(ActionHandler handler) override;
    void setLeaseHandler(LeaseHandler handler) override;

private:
    struct PendingUrls {
        std::vector<std::string> urls;
        SimChannelServer::Respond respond; // null for URLs queued before the start
    };
    void onUrls(const QJsonObject& request, SimChannelServer::Respond respond);
    void onAction(const QJsonObject& request, SimChannelServer::Respond respond);
    void onLease(const QJsonObject& request, std::shared_ptr<SimChannelServer::HeldConnection> connection);
    void scheduleDelivery();
    void deliverPending();

    SimBackEnd backEnd_;
    UrlHandler urlHandler_;
    ActionHandler actionHandler_;
    LeaseHandler leaseHandler_;
    std::deque<PendingUrls> pending_;
    bool deliveryScheduled_ = false;
    // Context of the queued delivery; dropped with this object.
    std::unique_ptr<QObject> mainThread_;
};

} // namespace tavrin

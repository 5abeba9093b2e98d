#include "platform/linux/LogindWorkspace.h"

#include "platform/linux/DbusSignalRelay.h"
#include "platform/linux/LogindInhibitor.h"
#include "platform/linux/ReconnectingBus.h"

#include "core/os/ProcessInfo.h"

#include <QDesktopServices>
#include <QUrl>

#include <vector>

namespace tavrin {

namespace {

class RelayRegistration final : public Registration {
public:
    bool empty() const { return renewed.empty() && relays.empty(); }
    // The system bus's subscriptions, kept across its connections; the session bus's.
    std::vector<std::unique_ptr<Registration>> renewed;
    std::vector<std::unique_ptr<DbusSignalRelay>> relays;
};

} // namespace

std::unique_ptr<Registration> LogindWorkspace::observe(Event event, std::function<void()> handler) {
    auto registration = std::make_unique<RelayRegistration>();
    const auto keep = [&](std::unique_ptr<DbusSignalRelay> relay) {
        if (relay) {
            registration->relays.push_back(std::move(relay));
        }
    };
    const auto keepRenewed = [&](std::unique_ptr<Registration> subscription) {
        registration->renewed.push_back(std::move(subscription));
    };
    if (!systemBus_->isConnected() && event != Event::screensDidWake) {
        return nullptr;
    }
    switch (event) {
    case Event::systemWillSleep:
    case Event::systemDidWake: {
        const bool sleeping = event == Event::systemWillSleep;
        keepRenewed(systemBus_->subscribe(LogindInhibitor::kService, LogindInhibitor::kPath, LogindInhibitor::kManager,
                                          QStringLiteral("PrepareForSleep"),
                                          [handler, sleeping](const QDBusMessage& message) {
                                              const QVariantList args = message.arguments();
                                              if (args.size() == 1 && args.at(0).toBool() == sleeping) {
                                                  handler();
                                              }
                                          }));
        break;
    }
    case Event::screensDidWake:
        if (systemBus_->isConnected()) {
            keepRenewed(systemBus_->subscribe(LogindInhibitor::kService, QString(), LogindInhibitor::kSession,
                                              QStringLiteral("Unlock"), [handler](const QDBusMessage&) { handler(); }));
        }
        keep(DbusSignalRelay::subscribe(sessionBus_, QString(), QString(),
                                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                                        [handler](const QDBusMessage& message) {
                                            const QVariantList args = message.arguments();
                                            if (args.size() == 1 && !args.at(0).toBool()) {
                                                handler();
                                            }
                                        }));
        break;
    }
    if (registration->empty()) {
        return nullptr;
    }
    return registration;
}

std::optional<std::string> LogindWorkspace::runningApplicationBundleIdentifier(int) const {
    // Linux processes carry no bundle identifier.
    return std::nullopt;
}

std::optional<std::string> LogindWorkspace::processExecutablePath(int pid) const {
    return os::executablePath(static_cast<pid_t>(pid));
}

bool LogindWorkspace::openURL(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

} // namespace tavrin

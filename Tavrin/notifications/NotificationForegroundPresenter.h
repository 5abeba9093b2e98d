#pragma once

#include "Tavrin/ports/UserNotifications.h"

namespace tavrin {

// Shows notifications even while the application is frontmost: as a banner, and kept in the list.
class NotificationForegroundPresenter final : public NotificationCenterDelegate {
public:
    static constexpr std::uint32_t kPresentationOptions =
        NotificationPresentation::list | NotificationPresentation::banner;

    std::uint32_t willPresent(const NotificationRequest&) override { return kPresentationOptions; }
};

} // namespace tavrin

#pragma once

#include <QRect>

#include <optional>
#include <vector>

namespace tavrin {

// Where the status item's button stands, for what points at it (the onboarding's finale popover). The
// application controller is the implementer; it is reached weakly, through a lookup that answers null once it is
// gone.
class StatusItemAnchoring {
public:
    StatusItemAnchoring() = default;
    StatusItemAnchoring(const StatusItemAnchoring&) = delete;
    StatusItemAnchoring& operator=(const StatusItemAnchoring&) = delete;
    virtual ~StatusItemAnchoring() = default;

    // The button's frame on screen, in points (desktop coordinates, y down); none without a status item, its
    // button or a window for the button.
    virtual std::optional<QRect> statusButtonFrame() const = 0;
    // The frames of the screens attached now, in the same coordinates.
    virtual std::vector<QRect> screenFrames() const = 0;
};

} // namespace tavrin

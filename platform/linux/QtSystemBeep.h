#pragma once

#include "Tavrin/ports/SystemBeep.h"

namespace tavrin {

// The desktop's bell through Qt (the X server's bell under X11).
class QtSystemBeep final : public SystemBeep {
public:
    void beep() override;
};

} // namespace tavrin

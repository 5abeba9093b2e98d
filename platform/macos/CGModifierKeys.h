#pragma once

#include "UmbraKit/ports/ModifierKeys.h"

namespace tavrin::macos {

// Modifier-key state from Core Graphics' event sources: the hardware state and the combined session state apart.
class CGModifierKeys final : public umbra::ModifierKeys {
public:
    umbra::EventFlags flagsState(umbra::EventSourceState state) const override;
};

} // namespace tavrin::macos

#pragma once

#include <cstdint>

namespace umbra {

// How the sheet view draws the sheet.
enum class UmbraRenderer : std::uint8_t {
    unified, // one full-view outline, rebuilt and re-rasterised every changed frame
    split,   // a plain body rectangle plus a small cached cap for the rounded, bowed lower edge
};

} // namespace umbra

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::icns {

// One image of a Mac icon file: its four-letter type, which names its pixel size, and its PNG bytes.
struct Image {
    std::string type;
    std::vector<std::uint8_t> png;
};

// The types of a full application icon, each with the pixels it holds (16 pt to 512 pt, each at 1x and 2x).
struct Size {
    const char* type;
    int pixels;
};
inline constexpr Size kSizes[] = {
    {"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},  {"ic07", 128},
    {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
};

// The file: "icns" and its length, then per image its type, its length with that header and its bytes, lengths
// big-endian. None when a type is not four characters or the file would not fit its 32-bit length.
std::optional<std::vector<std::uint8_t>> write(const std::vector<Image>& images);

} // namespace tavrin::icns

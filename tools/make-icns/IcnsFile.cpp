/*
 * Packs images into one icon file in memory, adding up the whole length first because the header
 * holds it.
 */
#include "tools/make-icns/IcnsFile.h"

#include <limits>

namespace tavrin::icns {

namespace {

constexpr std::size_t kHeader = 8; // type and length

void append(std::vector<std::uint8_t>& out, const std::string& type, std::uint32_t length) {
    out.insert(out.end(), type.begin(), type.end());
    // Highest byte first: a length of 264 is written as 0, 0, 1, 8.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> write(const std::vector<Image>& images) {
    std::size_t total = kHeader;
    for (const Image& image : images) {
        if (image.type.size() != 4) {
            return std::nullopt;
        }
        total += kHeader + image.png.size();
    }
    // Each image's length is part of total, so this one check also covers the narrowing casts
    // below.
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(total);
    append(out, "icns", static_cast<std::uint32_t>(total));
    for (const Image& image : images) {
        append(out, image.type, static_cast<std::uint32_t>(kHeader + image.png.size()));
        out.insert(out.end(), image.png.begin(), image.png.end());
    }
    return out;
}

} // namespace tavrin::icns

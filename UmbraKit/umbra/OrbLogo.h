#pragma once

#include <QPainterPath>

#include <string_view>

namespace umbra {

// The orb logo scaled to a height, its tight box at (0, 0, width, height), y up.
struct OrbLogoPath {
    QPainterPath path;
    double width = 0;
    double height = 0;
};

// The shipped artwork (resources/orb-logo.path) as path data in tracing units.
std::string_view orbLogoArtwork();

// Parses the artwork and brings it to the given height.
OrbLogoPath makeOrbLogoPath(double height);

// The same for any artwork in the same units; makeOrbLogoPath uses the shipped one.
OrbLogoPath makeOrbLogoPath(std::string_view artwork, double height);

} // namespace umbra

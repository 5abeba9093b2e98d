#pragma once

#include <QPainterPath>

#include <string_view>

namespace umbra {

// Builds a path from SVG path data as a tracing tool writes it: M/m, L/l, H/h, V/v, C/c and Z/z draw; S, Q, T and A
// (either case) are recognised and skipped with their numbers. Numbers have an optional sign and no exponent; a sign
// always starts a new number. Any other character ends parsing, keeping what was built so far.
QPainterPath parsePathData(std::string_view text);

} // namespace umbra

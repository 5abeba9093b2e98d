#pragma once

#include "AppProcessHarness.h"

#include <QRect>

#include <sstream>
#include <string>

namespace tavrin::testing {

// A shown window's frame on the screen ("X Y W H" of `ui windows`); empty while it is not shown.
inline QRect shownWindowFrame(const TestWorld& world, const std::string& title) {
    std::istringstream lines(world.sim({"ui", "windows"}).out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(title + "\tvisible 1\t")) {
            std::istringstream frame(line.substr(line.rfind('\t') + 1));
            int x = 0, y = 0, w = 0, h = 0;
            frame >> x >> y >> w >> h;
            return {x, y, w, h};
        }
    }
    return {};
}

} // namespace tavrin::testing

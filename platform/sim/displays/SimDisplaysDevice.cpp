#include "platform/sim/displays/SimDisplaysDevice.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <utility>

namespace tavrin {

namespace {

constexpr std::array<std::pair<SimDisplaysDevice::Layout, const char*>, 5> names{{
    {SimDisplaysDevice::Layout::builtin, "builtin"},
    {SimDisplaysDevice::Layout::builtinExternal, "builtin+external"},
    {SimDisplaysDevice::Layout::externalBuiltin, "external+builtin"},
    {SimDisplaysDevice::Layout::external, "external"},
    {SimDisplaysDevice::Layout::none, "none"},
}};

ScreenInfo builtinAt(double x) {
    using D = SimDisplaysDevice;
    ScreenInfo s;
    s.frame = {x, 0, D::builtinWidth, D::builtinHeight};
    s.builtIn = true;
    s.scale = D::builtinScale;
    s.topSafeAreaInset = D::notchHeight;
    const double side = (D::builtinWidth - D::notchWidth) / 2;
    s.auxiliaryTopLeftArea = ScreenRect{x, 0, side, D::notchHeight};
    s.auxiliaryTopRightArea = ScreenRect{x + side + D::notchWidth, 0, side, D::notchHeight};
    return s;
}

ScreenInfo externalAt(double x) {
    ScreenInfo s;
    s.frame = {x, 0, SimDisplaysDevice::externalWidth, SimDisplaysDevice::externalHeight};
    return s;
}

} // namespace

std::optional<SimDisplaysDevice::Layout> SimDisplaysDevice::parseLayout(std::string_view text) {
    for (const auto& [layout, name] : names) {
        if (text == name) {
            return layout;
        }
    }
    return std::nullopt;
}

const char* SimDisplaysDevice::layoutName(Layout layout) {
    for (const auto& [l, name] : names) {
        if (l == layout) {
            return name;
        }
    }
    return "none";
}

std::vector<ScreenInfo> SimDisplaysDevice::screensOf(Layout layout) {
    switch (layout) {
    case Layout::builtin:
        return {builtinAt(0)};
    case Layout::builtinExternal:
        return {builtinAt(0), externalAt(builtinWidth)};
    case Layout::externalBuiltin:
        return {externalAt(0), builtinAt(externalWidth)};
    case Layout::external:
        return {externalAt(0)};
    case Layout::none:
        break;
    }
    return {};
}

SimStatus SimDisplaysDevice::setLayout(Layout layout) {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc.insert("layout", layoutName(layout));
        return true;
    });
}

SimStatus SimDisplaysDevice::setTranslucentWindows(bool on) {
    return machine_->update(document, [&](QJsonObject& doc) {
        doc.insert("translucentWindows", on);
        return true;
    });
}

bool SimDisplaysDevice::translucentWindows() const {
    const SimDocument doc = machine_->read(document);
    return !doc.ok() || doc.object.value("translucentWindows").toBool(true);
}

std::optional<SimDisplaysDevice::Layout> SimDisplaysDevice::layout() const {
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        return std::nullopt;
    }
    if (!doc.object.contains("layout")) {
        return Layout::builtin;
    }
    // A value no command writes reads as no display at all rather than as a guess.
    return parseLayout(doc.object.value("layout").toString().toStdString()).value_or(Layout::none);
}

std::vector<ScreenInfo> SimDisplaysDevice::screens() const {
    const auto current = layout();
    return current ? screensOf(*current) : std::vector<ScreenInfo>{};
}

} // namespace tavrin

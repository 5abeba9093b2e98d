#pragma once

#include "platform/sim/machine/SimMachine.h"

#include "Tavrin/ports/Screens.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The displays of the simulated MacBook, kept in "displays.json": which of the built-in panel (1512x982 points at
// scale 2, with a 188x32-point notch) and an external monitor (1920x1080 at scale 1) are attached, in which order.
// The first listed screen stands at the desktop's origin, the second to its right, tops aligned. A fresh machine
// has the built-in panel alone.
class SimDisplaysDevice {
public:
    static constexpr std::string_view document = "displays";
    // The channel topic tavrin-sim sends after a change, so the application re-reads its screens.
    static constexpr const char* changedTopic = "displays.changed";
    // The channel topic of tavrin-sim's question what the application's closing overlay shows.
    static constexpr const char* overlayTopic = "overlay";

    enum class Layout { builtin, builtinExternal, externalBuiltin, external, none };

    static constexpr double builtinWidth = 1512;
    static constexpr double builtinHeight = 982;
    static constexpr double builtinScale = 2;
    static constexpr double notchWidth = 188;
    static constexpr double notchHeight = 32;
    static constexpr double externalWidth = 1920;
    static constexpr double externalHeight = 1080;

    explicit SimDisplaysDevice(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

    // "builtin", "builtin+external", "external+builtin", "external", "none".
    static std::optional<Layout> parseLayout(std::string_view text);
    static const char* layoutName(Layout layout);
    // The screens of a layout, in its order.
    static std::vector<ScreenInfo> screensOf(Layout layout);

    // --- Inputs ---
    SimStatus setLayout(Layout layout);
    // Whether the displays show a translucent window's clear parts as clear (a compositor runs); a fresh machine does.
    SimStatus setTranslucentWindows(bool on);

    // --- Observables and the application's side ---
    // None when the document cannot be read.
    std::optional<Layout> layout() const;
    // The attached screens; none attached when the document cannot be read.
    std::vector<ScreenInfo> screens() const;
    // True unless switched off (an unreadable document included: the platform's usual case).
    bool translucentWindows() const;

private:
    std::shared_ptr<SimMachine> machine_;
};

} // namespace tavrin

#pragma once

namespace tavrin::OverlayWindowProbe {

// The closing overlay's window is a top-level Qt widget with this object name. Test instruments of a back end read
// what it shows through these properties of the widget (Qt's property system), without linking the application.
inline constexpr const char* objectName = "UmbraOverlay";
inline constexpr const char* placed = "umbraPlaced";       // bool: the window was prepared on a screen at least once
inline constexpr const char* progress = "umbraProgress";   // double: the progress the sheet shows now
inline constexpr const char* target = "umbraTarget";       // double: the progress the sheet eases towards
inline constexpr const char* alpha = "umbraAlpha";         // double: the sheet's opacity
inline constexpr const char* rendering = "umbraRendering"; // bool: the frame clock runs
inline constexpr const char* shaped = "umbraShaped";       // bool: the window is shaped to the sheet

} // namespace tavrin::OverlayWindowProbe

#pragma once

#include <cstddef>

namespace tavrin::SimUiTopics {

// The channel topics of the ui instrument (tavrin-sim ui ..., screen).
inline constexpr const char* windows = "ui.windows";
inline constexpr const char* tree = "ui.tree";
inline constexpr const char* press = "ui.press";
inline constexpr const char* set = "ui.set";
inline constexpr const char* hover = "ui.hover";
inline constexpr const char* key = "ui.key";
inline constexpr const char* close = "ui.close";
inline constexpr const char* screenshot = "ui.screenshot";
inline constexpr const char* screen = "ui.screen";
// The rest of a picture: {"id": N, "offset": BYTES} gets the next piece.
inline constexpr const char* capture = "ui.capture";

// A picture travels in pieces of this many bytes, each base64-encoded in one reply under the channel's 64 KiB cap.
inline constexpr std::size_t captureChunk = 45 * 1024;
// A picture larger than this is refused instead of being sent (a 5K screen in PNG is far below it).
inline constexpr std::size_t maxCaptureSize = 64 * 1024 * 1024;

} // namespace tavrin::SimUiTopics

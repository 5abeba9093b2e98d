#pragma once

#include <QImage>
#include <QSize>

#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::onboarding_art {

// One looping clip of the walkthrough: its resource name, its size in pixels (twice the page's points) and its
// frames at the frame rate. Frame 0 is the still a person sees under reduced motion, so each loop starts at the
// moment that tells its story best.
struct ClipSpec {
    std::string_view name;
    QSize size;
    int frames = 0;
    int fps = 30;
};

// One still picture of the walkthrough.
struct PictureSpec {
    std::string_view name;
    QSize size;
};

const std::vector<ClipSpec>& clips();
const std::vector<PictureSpec>& pictures();
std::optional<ClipSpec> clip(std::string_view name);

// A frame of a clip (taken modulo its length), opaque; a null image for an unknown name.
QImage renderClipFrame(std::string_view name, int frame);
// A still picture (a clip's name gives its poster, the clip's first frame); a null image for an unknown name.
QImage renderPicture(std::string_view name);

} // namespace tavrin::onboarding_art

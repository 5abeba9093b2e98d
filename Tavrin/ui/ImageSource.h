#pragma once

#include "Tavrin/ports/Menus.h"

#include <QSizeF>

#include <string>

namespace tavrin {

// Where the status item's images come from: the bundle's artwork and the system symbols. Either may be missing;
// a null image is the answer then.
class ImageSource {
public:
    // Symbol names the status item asks for.
    static constexpr const char* kWarningSymbol = "exclamationmark.triangle.fill";
    static constexpr const char* kFilledCircleSymbol = "circle.fill";
    static constexpr const char* kCircleSymbol = "circle";

    ImageSource() = default;
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;
    virtual ~ImageSource() = default;

    // The bundle image at the given height in points, its width in proportion, rounded to whole points; a template.
    virtual MenuImage bundleImage(const std::string& name, double height) const = 0;
    // A system symbol at the given size in points, a template with the description.
    virtual MenuImage systemSymbol(const std::string& name, const std::string& description, QSizeF size) const = 0;
};

} // namespace tavrin

#pragma once

#include "Tavrin/ui/ImageSource.h"

#include <QSizeF>

#include <filesystem>
#include <string>

namespace tavrin {

// The images the status item draws: vector images shipped in the bundle's resources and the system symbols,
// rendered at the screen's device pixel ratio.
class ImageLibrary final : public ImageSource {
public:
    ImageLibrary(std::filesystem::path resourcesDirectory, double devicePixelRatio);

    // The bundle's "<name>.svg" at the given height in points, its width in proportion, rounded to whole points;
    // a template image. Null when the file is missing or not a vector image.
    MenuImage bundleImage(const std::string& name, double height) const override;
    // A system symbol at the given size in points (the warning triangle, the circles), a template image with the
    // description. Null for an unknown name.
    MenuImage systemSymbol(const std::string& name, const std::string& description, QSizeF size) const override;

    double devicePixelRatio() const { return ratio_; }
    const std::filesystem::path& resourcesDirectory() const { return resources_; }

private:
    std::filesystem::path resources_;
    double ratio_;
};

} // namespace tavrin

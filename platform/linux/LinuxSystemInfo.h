#pragma once

#include "Tavrin/ports/SystemInfo.h"

#include <filesystem>
#include <string>

namespace tavrin {

// The machine as Linux describes it: the model from the firmware's DMI table (/sys/class/dmi/id/product_name) and
// the operating system from os-release (/etc/os-release, else /usr/lib/os-release), its PRETTY_NAME or else NAME and
// VERSION. Both files are read under a root tests point elsewhere; their text is shown as one clean line. There is
// no system-wide reduced-motion setting to ask.
class LinuxSystemInfo final : public SystemInfo {
public:
    explicit LinuxSystemInfo(std::filesystem::path root = "/");

    std::string osVersionString() const override;
    std::string modelString() const override;
    bool reduceMotion() const override { return false; }

    // The value of one key of an os-release text: unquoted, escapes undone; empty when absent.
    static std::string osReleaseValue(const std::string& text, const std::string& key);

private:
    std::filesystem::path root_;
};

} // namespace tavrin

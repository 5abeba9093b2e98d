#include "platform/linux/IioLidAngle.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace tavrin {

namespace {

// A sysfs attribute is one short line.
std::optional<std::string> readAttribute(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line, '\n');
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// The whole text as a finite number, nothing else.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

IioLidAngle::IioLidAngle(std::filesystem::path device, std::string name, std::string channel)
    : device_(std::move(device)), name_(std::move(name)), channel_(std::move(channel)) {}

std::optional<IioLidAngle> IioLidAngle::find(const std::filesystem::path& sysfsRoot) {
    std::error_code ec;
    const auto devices = sysfsRoot / "bus" / "iio" / "devices";
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(devices, ec)) {
        candidates.push_back(entry.path());
    }
    // The kernel's numbering, so the choice is the same every time.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& device : candidates) {
        const auto name = readAttribute(device / "name");
        if (!name || (*name != "hinge" && *name != "cros-ec-lid-angle")) {
            continue;
        }
        for (const char* channel : {"in_angl0", "in_angl"}) {
            if (std::filesystem::exists(device / (std::string(channel) + "_raw"), ec)) {
                return IioLidAngle(device, *name, channel);
            }
        }
    }
    return std::nullopt;
}

std::optional<double> IioLidAngle::readDegrees(std::string& error) const {
    const auto rawText = readAttribute(device_ / (channel_ + "_raw"));
    if (!rawText) {
        error = "cannot read " + (device_ / (channel_ + "_raw")).string();
        return std::nullopt;
    }
    const auto raw = parseNumber(*rawText);
    if (!raw) {
        error = channel_ + "_raw is not a number: \"" + *rawText + "\"";
        return std::nullopt;
    }
    // Scale and offset are per channel or shared by the type; both are optional.
    const auto attribute = [&](const char* suffix, double fallback) -> std::optional<double> {
        for (const std::string& file : {channel_ + suffix, std::string("in_angl") + suffix}) {
            if (const auto text = readAttribute(device_ / file)) {
                const auto value = parseNumber(*text);
                if (!value) {
                    error = file + " is not a number: \"" + *text + "\"";
                    return std::nullopt;
                }
                return value;
            }
        }
        return fallback;
    };
    const auto scale = attribute("_scale", 1.0);
    if (!scale) {
        return std::nullopt;
    }
    const auto offset = attribute("_offset", 0.0);
    if (!offset) {
        return std::nullopt;
    }
    return (*raw + *offset) * *scale;
}

} // namespace tavrin

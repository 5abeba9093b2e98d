#pragma once

#include <string>

namespace tavrin {

// What the machine says about itself, for the diagnostics report and the updater.
class SystemInfo {
public:
    SystemInfo() = default;
    SystemInfo(const SystemInfo&) = delete;
    SystemInfo& operator=(const SystemInfo&) = delete;
    virtual ~SystemInfo() = default;

    // The operating system's version string exactly as the system gives it ("Version 15.2 (Build 24C101)").
    virtual std::string osVersionString() const = 0;
    // The hardware model ("Mac15,3"); empty when it cannot be read.
    virtual std::string modelString() const = 0;
    // Whether the user asked for reduced motion.
    virtual bool reduceMotion() const = 0;
};

} // namespace tavrin

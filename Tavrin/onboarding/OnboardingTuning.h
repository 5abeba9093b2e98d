#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The onboarding's layout constants, tunable live by a developer. Outside tuning mode every value is the built-in
// default and nothing is written; the file is the only persistent state.
class OnboardingTuning {
public:
    // Step key -> knob key -> value. Ordered maps, so the file's keys come out sorted.
    using Knobs = std::map<std::string, double, std::less<>>;
    using Data = std::map<std::string, Knobs, std::less<>>;

    // What the store reads from the process around it.
    struct Environment {
        std::optional<std::string> tune;     // "TAVRIN_TUNE"
        std::optional<std::string> tuneFile; // "TAVRIN_TUNE_FILE"
        std::filesystem::path home;          // the user's home directory
    };

    // A tuning file holds a few dozen numbers; anything much larger is not one.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    static Environment processEnvironment();
    // Tuning mode: "TAVRIN_TUNE" is exactly "1".
    static bool enabledIn(const Environment& environment) { return environment.tune && *environment.tune == "1"; }
    // The file used without "TAVRIN_TUNE_FILE".
    static std::filesystem::path defaultFile(const std::filesystem::path& home);

    // Reads the file (whether or not tuning is on); a missing, oversized or malformed file leaves no values.
    explicit OnboardingTuning(Environment environment);

    bool isEnabled() const { return enabled_; }
    const std::filesystem::path& file() const { return file_; }
    const Data& data() const { return data_; }

    // The stored value in tuning mode, else the default.
    double value(std::string_view step, std::string_view key, double fallback) const;
    // In tuning mode stores the value and rewrites the whole file atomically; errors lose the value silently.
    void record(std::string_view step, std::string_view key, double value);

    // The file format: one object of step objects of numbers. None for anything else.
    static std::optional<Data> decode(std::string_view bytes);
    // Pretty-printed, keys sorted.
    static std::string encode(const Data& data);

private:
    bool enabled_ = false;
    std::filesystem::path file_;
    Data data_;
};

} // namespace tavrin

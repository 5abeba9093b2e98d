#include "Tavrin/app/LaunchRecovery.h"

#include "core/PidFile.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tavrin::LaunchRecovery {

namespace {

// A pid file is two short lines; anything much larger is not one and is not read into memory.
constexpr std::streamsize kMaxPidFileBytes = 64 * 1024;

// The file's text; none when it cannot be read (in particular when it does not exist).
std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(kMaxPidFileBytes) + 1, '\0');
    in.read(text.data(), kMaxPidFileBytes + 1);
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace

LaunchRecoveryResult recoverFromUncleanExit(RootDomain& rootDomain, const LogFn& log) {
    const auto text = readText(PidFile::url());
    if (!text) {
        return LaunchRecoveryResult::clean;
    }
    const auto record =
        text->size() > static_cast<std::size_t>(kMaxPidFileBytes) ? std::nullopt : PidFile::parse(*text);
    if (!record) {
        PidFile::remove();
        return LaunchRecoveryResult::clean;
    }
    // A record naming this very process is an earlier instance whose pid was reused, not a second instance.
    if (record->pid != static_cast<std::int32_t>(::getpid()) && PidFile::isLiveTavrin(*record)) {
        log("launch: pid file present, pid " + std::to_string(record->pid) + " is a live Tavrin instance");
        return LaunchRecoveryResult::liveInstance;
    }
    log("launch: recovering from unclean exit of pid " + std::to_string(record->pid) + "; clearing tavrin kernel flag");
    if (TavrinController::clearWithFreshConnection(rootDomain)) {
        PidFile::remove();
    } else {
        log("launch recovery: one-shot kernel flag clear FAILED");
    }
    return LaunchRecoveryResult::uncleanExit;
}

} // namespace tavrin::LaunchRecovery

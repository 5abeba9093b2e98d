/*
 * Answers signing-flag queries from the launcher's agent state, loaded anew on each call, so a
 * change to that state shows at the next query.
 */
#include "platform/sim/agent/SimCodeSignature.h"

#include "platform/sim/agent/SimAgentLauncher.h"

namespace tavrin {

namespace {
// kSecCodeSignatureRuntime, as a notarised Developer ID build carries it.
constexpr std::uint32_t kHardenedRuntime = 0x10000;
} // namespace

SimCodeSignature::SimCodeSignature(std::shared_ptr<SimMachine> machine) : machine_(std::move(machine)) {}

std::optional<std::uint32_t> SimCodeSignature::signingFlags() {
    const SimAgentLauncher::Loaded loaded = SimAgentLauncher(machine_).load();
    // An unreadable state and a signature marked unavailable look the same to the caller: no
    // flags.
    if (!loaded.state || !loaded.state->signatureAvailable) {
        return std::nullopt;
    }
    return loaded.state->adhoc ? (CodeSigningFlags::adhoc) : kHardenedRuntime;
}

} // namespace tavrin

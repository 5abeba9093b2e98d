#include "platform/sim/lid/SimModifierKeysDevice.h"

#include <atomic>
#include <cstdint>

namespace tavrin {

namespace {

constexpr std::uint32_t pageMagic = 0x4B4D5654; // "TVMK"
constexpr std::uint32_t pageVersion = 1;
constexpr std::string_view pageName = "modifiers";

// The fixed layout of modifiers.page; the flag words are accessed only through std::atomic_ref.
struct ModifierPage {
    SimPageHeader header;
    std::uint64_t hidSystem;
    std::uint64_t combinedSession;
};
constexpr std::size_t pageSize = 4096;
static_assert(sizeof(ModifierPage) <= pageSize);

ModifierPage* pageOf(void* data) {
    return static_cast<ModifierPage*>(data);
}

} // namespace

std::shared_ptr<SimModifierKeysDevice> SimModifierKeysDevice::open(std::shared_ptr<SimMachine> machine,
                                                                   std::string& error) {
    auto page = machine->page(
        pageName, pageMagic, pageVersion, pageSize, [](void*) {}, error);
    if (!page) {
        return nullptr;
    }
    return std::shared_ptr<SimModifierKeysDevice>(new SimModifierKeysDevice(std::move(machine), std::move(*page)));
}

SimModifierKeysDevice::SimModifierKeysDevice(std::shared_ptr<SimMachine> machine, SimSharedPage page)
    : machine_(std::move(machine)), page_(std::move(page)), hidSystem_(&pageOf(page_.data())->hidSystem),
      combinedSession_(&pageOf(page_.data())->combinedSession) {}

void SimModifierKeysDevice::setKeys(umbra::EventSourceState state, umbra::EventFlags mask, bool down) {
    auto w = simpage::field(word(state));
    if (down) {
        w.fetch_or(mask);
    } else {
        w.fetch_and(~mask);
    }
}

void SimModifierKeysDevice::reset() {
    simpage::field(*hidSystem_).store(0);
    simpage::field(*combinedSession_).store(0);
}

} // namespace tavrin

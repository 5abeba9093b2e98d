#include "platform/sim/lid/SimModifierKeysDevice.h"
#include "platform/sim/machine/SimPageField.h"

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

std::atomic_ref<std::uint64_t> word(void* data, umbra::EventSourceState state) {
    ModifierPage* p = pageOf(data);
    return simpage::field(state == umbra::EventSourceState::hidSystem ? p->hidSystem : p->combinedSession);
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
    : machine_(std::move(machine)), page_(std::move(page)) {}

void SimModifierKeysDevice::setKeys(umbra::EventSourceState state, umbra::EventFlags mask, bool down) {
    auto w = word(page_.data(), state);
    if (down) {
        w.fetch_or(mask);
    } else {
        w.fetch_and(~mask);
    }
}

void SimModifierKeysDevice::reset() {
    word(page_.data(), umbra::EventSourceState::hidSystem).store(0);
    word(page_.data(), umbra::EventSourceState::combinedSession).store(0);
}

umbra::EventFlags SimModifierKeysDevice::flags(umbra::EventSourceState state) const {
    return word(page_.data(), state).load();
}

} // namespace tavrin

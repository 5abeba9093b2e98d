/*
 * Takes snapshots of the machine's power sources and reports when they change. The two readers
 * each copy a fresh information blob, so consecutive calls may see different moments. describe
 * turns a source's dictionary into plain C++ values that outlive the blob. The change callback
 * carries no data, so a listener calls the readers again to learn what is new.
 */
#include "platform/macos/IOKitPowerSources.h"

#include "platform/macos/CfValueReader.h"

#include <IOKit/ps/IOPowerSources.h>

#include <vector>

namespace tavrin::macos {

namespace {

// Drops single entries, not the whole description: a key that is not a convertible string, or a
// value powerSourceValue gives nothing for, is just absent from the result.
PowerSources::Description describe(CFDictionaryRef dictionary) {
    PowerSources::Description description;
    const CFIndex count = CFDictionaryGetCount(dictionary);
    // The arrays run in parallel, keys[i] belonging to values[i]. Their pointers are borrowed from
    // the dictionary, so nothing is released here.
    std::vector<const void*> keys(static_cast<std::size_t>(count));
    std::vector<const void*> values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        const auto key = static_cast<CFTypeRef>(keys[static_cast<std::size_t>(i)]);
        if (key == nullptr || CFGetTypeID(key) != CFStringGetTypeID()) {
            continue;
        }
        const auto name = cfString(static_cast<CFStringRef>(key));
        auto value = powerSourceValue(readCfValue(values[static_cast<std::size_t>(i)]));
        if (name && value) {
            description.emplace(*name, std::move(*value));
        }
    }
    return description;
}

// The notification's run-loop source on the main run loop; the callback's context is this object.
class PowerSourceChanges final : public Registration {
public:
    explicit PowerSourceChanges(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
    // The source goes off the run loop and is invalidated before its release, so changed is not
    // called with a destroyed object. source_ is null when start failed or never ran.
    ~PowerSourceChanges() override {
        if (source_ != nullptr) {
            CFRunLoopRemoveSource(CFRunLoopGetMain(), source_, kCFRunLoopDefaultMode);
            CFRunLoopSourceInvalidate(source_);
            CFRelease(source_);
        }
    }

    // Call it once, on an object that will not move: its address becomes the callback's context,
    // and a second call would overwrite source_.
    bool start() {
        source_ = IOPSNotificationCreateRunLoopSource(&PowerSourceChanges::changed, this);
        if (source_ == nullptr) {
            return false;
        }
        CFRunLoopAddSource(CFRunLoopGetMain(), source_, kCFRunLoopDefaultMode);
        return true;
    }

private:
    static void changed(void* context) { static_cast<PowerSourceChanges*>(context)->onChange_(); }

    std::function<void()> onChange_;
    CFRunLoopSourceRef source_ = nullptr;
};

} // namespace

// No value means the system gave no usable list; an empty vector means the list had no sources in
// it.
std::optional<std::vector<PowerSources::Entry>> IOKitPowerSources::sources() const {
    const CfRef info(IOPSCopyPowerSourcesInfo());
    if (!info) {
        return std::nullopt;
    }
    const CfRef list(IOPSCopyPowerSourcesList(info.get()));
    if (!list || CFGetTypeID(list.get()) != CFArrayGetTypeID()) {
        return std::nullopt;
    }
    const auto array = static_cast<CFArrayRef>(list.get());
    std::vector<Entry> entries;
    for (CFIndex i = 0, count = CFArrayGetCount(array); i < count; ++i) {
        // The description belongs to the information blob; it is read before the blob goes.
        const CFDictionaryRef description =
            IOPSGetPowerSourceDescription(info.get(), static_cast<CFTypeRef>(CFArrayGetValueAtIndex(array, i)));
        if (description == nullptr || CFGetTypeID(description) != CFDictionaryGetTypeID()) {
            // An unreadable source keeps its place: if the second of three has no dictionary, the
            // result still has three entries.
            entries.emplace_back(std::nullopt);
        } else {
            entries.emplace_back(describe(description));
        }
    }
    return entries;
}

std::optional<std::string> IOKitPowerSources::providingPowerSourceType() const {
    const CfRef info(IOPSCopyPowerSourcesInfo());
    if (!info) {
        return std::nullopt;
    }
    // The string comes from a Get call and is not ours to release; cfString copies its text while
    // info is still held.
    return cfString(IOPSGetProvidingPowerSourceType(info.get()));
}

std::unique_ptr<Registration> IOKitPowerSources::observeChanges(std::function<void()> onChange) {
    if (!onChange) {
        return nullptr;
    }
    auto changes = std::make_unique<PowerSourceChanges>(std::move(onChange));
    // A registration that did not start is destroyed at once, so a non-null result is one that is
    // running.
    if (!changes->start()) {
        return nullptr;
    }
    return changes;
}

} // namespace tavrin::macos

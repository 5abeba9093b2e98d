/*
 * Connects Carbon hot keys to the application through two separate kinds of registration on the
 * application's event target: a handler that hears presses, and one object for each registered
 * key. A press carries the signature and id given to registerHotKey, and that pair is what tells
 * the handler which key it was. Destroying a returned object undoes its registration, so the
 * caller holds it for as long as it should work.
 */
#include "platform/macos/CarbonHotKeys.h"

#include "platform/macos/logic/MacStatusCodes.h"

#include <Carbon/Carbon.h>

namespace tavrin::macos {

namespace {

class PressHandler final : public Registration {
public:
    explicit PressHandler(std::function<void(std::optional<HotKeyId>)> handler) : handler_(std::move(handler)) {}
    ~PressHandler() override {
        if (ref_ != nullptr) {
            RemoveEventHandler(ref_);
        }
    }

    // Carbon keeps this as the callback's context, so the object must stay at one address until
    // the destructor removes the handler.
    bool install() {
        const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
        return InstallEventHandler(GetApplicationEventTarget(), &PressHandler::event, 1, &pressed, this, &ref_) ==
               noErr;
    }

private:
    static OSStatus event(EventHandlerCallRef, EventRef event, void* self) {
        EventHotKeyID id{};
        const OSStatus status =
            GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
        // id is still zero when the parameter could not be read, which is why the status goes to
        // pressedHotKey along with it.
        static_cast<PressHandler*>(self)->handler_(pressedHotKey(status, id.signature, id.id));
        return noErr;
    }

    std::function<void(std::optional<HotKeyId>)> handler_;
    EventHandlerRef ref_ = nullptr;
};

class RegisteredHotKey final : public Registration {
public:
    explicit RegisteredHotKey(EventHotKeyRef ref) : ref_(ref) {}
    ~RegisteredHotKey() override { UnregisterEventHotKey(ref_); }

private:
    EventHotKeyRef ref_;
};

} // namespace

std::unique_ptr<Registration> CarbonHotKeys::installPressHandler(std::function<void(std::optional<HotKeyId>)> handler) {
    if (!handler) {
        return nullptr;
    }
    auto installed = std::make_unique<PressHandler>(std::move(handler));
    if (!installed->install()) {
        return nullptr;
    }
    return installed;
}

HotKeys::RegisterResult CarbonHotKeys::registerHotKey(HotKeyCombination combination, HotKeyId id) {
    EventHotKeyRef ref = nullptr;
    const OSStatus status =
        RegisterEventHotKey(combination.keyCode, carbonModifiers(combination), EventHotKeyID{id.signature, id.id},
                            GetApplicationEventTarget(), 0, &ref);
    RegisterResult result;
    result.status = hotKeyStatus(status);
    // RegisteredHotKey unregisters its ref without a null check, so an OK status that comes
    // without a ref is turned into kStatusUnavailable.
    if (result.status == kStatusOK && ref != nullptr) {
        result.hotKey = std::make_unique<RegisteredHotKey>(ref);
    } else if (result.status == kStatusOK) {
        result.status = kStatusUnavailable;
    }
    return result;
}

} // namespace tavrin::macos

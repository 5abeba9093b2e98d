/*
 * In-memory fakes for the platform ports, which let app code run with no real power, notification
 * or preference service behind it. Their public fields are either switches a test sets beforehand,
 * such as failure counts, or records it reads afterwards, such as call lists. FakePlatform creates
 * five of them, hands them to a Platform and keeps plain pointers for the test; FakeUpdater is not
 * among them. Handlers and the delegate are stored for the test to call, while an authorization
 * request completes at once. Nothing here locks, so a fake must not be used from two threads at
 * the same time.
 */
#pragma once

#include "Tavrin/ports/Platform.h"
#include "platform/macshaped/MacShapedPorts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavrin::testing {

// A root domain with the lid-sleep override flag, a call log and failure injection.
class FakeRootDomain final : public RootDomain {
public:
    struct Call {
        IoConnect connection;
        std::uint32_t selector;
        std::uint64_t input;
    };

    bool servicePresent = true;
    bool openFails = false;
    // The lid as the registry reports it, and whether interest notifications can be registered (a lid observer).
    std::optional<bool> clamshellClosed;
    bool interestNotifications = false;
    bool overrideSet = false;
    int failSets = 0;   // the next N set calls fail
    int failClears = 0; // the next N clear calls fail; -1: every clear fails
    // Holds the calls that passed the argument checks, including those that an injected failure
    // then turned down.
    std::vector<Call> calls;
    // Connections opened and not yet closed; an empty set means that each one was given back.
    std::set<IoConnect> openConnections;
    // Goes up with each match or retain and down with each release, so balanced use brings it back
    // to 0.
    int liveServices = 0;
    // Counts successful opens and, unlike openConnections, does not go down on close.
    int opens = 0;

    IoService matchingService(const char* className) override {
        // 0 means no service. It adds no reference, so there is nothing to release.
        if (!servicePresent || std::string(className) != "IOPMrootDomain") {
            return 0;
        }
        // The match itself counts as a reference, which the caller gives back with release.
        ++liveServices;
        return 0x1000;
    }
    KernReturn open(IoService service, std::uint32_t type, IoConnect& connection) override {
        // A refused open leaves connection untouched and counts nothing.
        if (openFails || service != 0x1000 || type != 0) {
            return 0x2c2; // kIOReturnNotPermitted
        }
        ++opens;
        // Handles are not reused: the first open gives 0x2000 and the next 0x2001, so a call on a
        // closed handle is still refused after a reopen.
        connection = nextConnection_++;
        openConnections.insert(connection);
        return kKernSuccess;
    }
    KernReturn callScalarMethod(IoConnect connection, std::uint32_t selector, const std::uint64_t* input,
                                std::uint32_t inputCount) override {
        // The count is checked before input is read, so input[0] is touched only when the caller
        // says there is exactly one value.
        if (openConnections.count(connection) == 0 || selector != 12 || inputCount != 1) {
            return 0x2c2;
        }
        // Recorded ahead of the failure injection, so attempts that fail still show up in setCalls
        // and clearCalls.
        calls.push_back({connection, selector, input[0]});
        if (input[0] != 0) {
            if (failSets > 0) {
                --failSets;
                return 0x2bc; // kIOReturnError
            }
            overrideSet = true;
            return kKernSuccess;
        }
        // Any nonzero value fails the clear, but only a positive one counts down. With 2, two
        // clears fail and the third works; -1 stays -1 until the test changes it. The override
        // keeps its value on each failure.
        if (failClears != 0) {
            if (failClears > 0) {
                --failClears;
            }
            return 0x2bc;
        }
        overrideSet = false;
        return kKernSuccess;
    }
    void close(IoConnect connection) override { openConnections.erase(connection); }
    void retain(IoService) override { ++liveServices; }
    void release(IoService) override { --liveServices; }
    // Calls made through this pointer reach a static function with no access to the object: they
    // succeed, but are not logged and leave overrideSet as it was.
    SignalSafeScalarCall signalSafeScalarCall() const override { return &signalSafeCall; }
    std::optional<RegistryValue> property(IoService, const std::string& key) override {
        // An unset clamshellClosed reads as a missing property, which differs from false, a lid
        // reported as open.
        if (key != "AppleClamshellState" || !clamshellClosed) {
            return std::nullopt;
        }
        return RegistryValue(*clamshellClosed);
    }
    std::unique_ptr<InterestNotification> addGeneralInterest(IoService, std::function<void(std::uint32_t)>) override {
        // The handler is dropped, so even a successful registration never fires, and changing
        // clamshellClosed announces nothing. Null is the answer when registration is switched off.
        return interestNotifications ? std::make_unique<InterestNotification>() : nullptr;
    }

    // Matches input 1 exactly, although callScalarMethod treats any nonzero input as a set.
    int setCalls() const { return count(1); }
    int clearCalls() const { return count(0); }
    int count(std::uint64_t input) const {
        int n = 0;
        for (const Call& c : calls) {
            n += c.input == input ? 1 : 0;
        }
        return n;
    }

private:
    static KernReturn signalSafeCall(IoConnect, std::uint32_t, std::uint64_t) { return kKernSuccess; }
    IoConnect nextConnection_ = 0x2000;
};

class FakePowerAssertions final : public PowerAssertions {
public:
    int failCreates = 0;
    // A running total of successes that release does not lower; live is the set that shrinks.
    int created = 0;
    std::set<PowerAssertionId> live;
    std::vector<std::string> names;

    KernReturn createWithName(const std::string& type, std::uint32_t level, const std::string& name,
                              PowerAssertionId& id) override {
        // Checked before the arguments, so a call with a wrong type or level also uses up an
        // injected failure.
        if (failCreates > 0) {
            --failCreates;
            return 0x2bc;
        }
        if (type != "PreventUserIdleSystemSleep" || level != 255) {
            return 0x2c2;
        }
        ++created;
        // Written only on success; the caller's id keeps its old value on either error.
        id = nextId_++;
        live.insert(id);
        names.push_back(name);
        return kKernSuccess;
    }
    // erase returns how many entries went, so an unknown id or a second release of the same one
    // gets the error code.
    KernReturn release(PowerAssertionId id) override { return live.erase(id) == 1 ? kKernSuccess : 0x2c2; }

private:
    PowerAssertionId nextId_ = 7;
};

class FakeUserNotifications final : public UserNotifications {
public:
    bool granted = true;
    std::vector<std::uint32_t> authorizationRequests;
    // The full history in order, whereas delivered keeps the latest request for each identifier.
    // Adding the same identifier twice leaves two entries here and one there.
    std::vector<NotificationRequest> added;
    std::map<std::string, NotificationRequest> delivered;
    std::vector<std::string> removed;
    NotificationCenterDelegate* delegate = nullptr;

    void requestAuthorization(std::uint32_t options, std::function<void(bool)> completion) override {
        authorizationRequests.push_back(options);
        // Runs before requestAuthorization returns, so the caller must be ready for the answer
        // while still inside its own call.
        completion(granted);
    }
    void add(const NotificationRequest& request) override {
        added.push_back(request);
        delivered[request.identifier] = request;
    }
    void removeDelivered(const std::vector<std::string>& identifiers) override {
        for (const auto& id : identifiers) {
            // Recorded even when nothing was delivered under that identifier, so the list shows
            // what was asked for and not what was found.
            removed.push_back(id);
            delivered.erase(id);
        }
    }
    void setDelegate(NotificationCenterDelegate* d) override { delegate = d; }

    // Counts in the history, so a later removeDelivered does not lower the result.
    int addedWith(const std::string& identifier) const {
        int n = 0;
        for (const auto& r : added) {
            n += r.identifier == identifier ? 1 : 0;
        }
        return n;
    }
};

class MemoryPreferences final : public Preferences {
public:
    std::map<std::string, PreferenceValue> stored;
    std::map<std::string, PreferenceValue> defaults;
    int writes = 0;
    // Only handed out by refusal(); set still stores values when this is not empty.
    std::string refusedBecause;

    void registerDefaults(const std::map<std::string, PreferenceValue>& d) override {
        for (const auto& [k, v] : d) {
            // Merges into what is already registered: a repeated key takes the new value, other
            // keys stay.
            defaults[k] = v;
        }
    }
    std::optional<PreferenceValue> value(const std::string& key) const override {
        // A stored value wins over a default for the same key, and nullopt means that neither map
        // has it.
        if (auto it = stored.find(key); it != stored.end()) {
            return it->second;
        }
        if (auto it = defaults.find(key); it != defaults.end()) {
            return it->second;
        }
        return std::nullopt;
    }
    void set(const std::string& key, const PreferenceValue& v) override {
        ++writes;
        stored[key] = v;
    }
    // Uncovers the registered default, if there is one, and does not count as a write.
    void remove(const std::string& key) override { stored.erase(key); }
    // The callback is dropped and every observer gets id 1, so set and remove change values
    // without telling anyone.
    ObserverId addObserver(std::function<void(const std::string&)>) override { return 1; }
    void removeObserver(ObserverId) override {}
    std::string refusal() const override { return refusedBecause; }
};

class FakeAutomationInbox final : public AutomationInbox {
public:
    UrlHandler urlHandler;
    ActionHandler actionHandler;
    // Keeps every published state in order, so a test can check intermediate states as well as the
    // last.
    std::vector<AutomationState> published;

    void setUrlHandler(UrlHandler h) override { urlHandler = std::move(h); }
    void setActionHandler(ActionHandler h) override { actionHandler = std::move(h); }
    void publishState(const AutomationState& state) override { published.push_back(state); }
};

// An updater that counts what it is asked and shows nothing.
class FakeUpdater final : public Updater {
public:
    bool startedFlag = false;
    bool checks = true;
    bool downloads = false;
    // Changed by the test alone; asking for a check does not start a session here.
    bool busy = false;
    int userChecks = 0;
    int backgroundChecks = 0;
    bool offersHeld = false;

    void start() override { startedFlag = true; }
    bool automaticChecks() const override { return checks; }
    void setAutomaticChecks(bool on) override { checks = on; }
    bool automaticDownloads() const override { return downloads; }
    void setAutomaticDownloads(bool on) override { downloads = on; }
    bool sessionInProgress() const override { return busy; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void setOffersHeld(bool held) override { offersHeld = held; }
};

// A platform of fakes, with typed access to each.
struct FakePlatform {
    Platform platform;
    // These five pointers own nothing and are valid only while the objects behind them are kept
    // alive, for the last three by platform.
    FakeRootDomain* root;
    FakePowerAssertions* assertions;
    FakeUserNotifications* notifications;
    MemoryPreferences* preferences;
    FakeAutomationInbox* inbox;

    FakePlatform() {
        auto r = std::make_shared<FakeRootDomain>();
        auto a = std::make_shared<FakePowerAssertions>();
        auto n = std::make_unique<FakeUserNotifications>();
        auto p = std::make_unique<MemoryPreferences>();
        auto i = std::make_unique<FakeAutomationInbox>();
        // Taken before the moves below, since a moved-from unique_ptr is null.
        root = r.get();
        assertions = a.get();
        notifications = n.get();
        preferences = p.get();
        inbox = i.get();
        platform.userNotifications = std::move(n);
        platform.preferences = std::move(p);
        platform.automationInbox = std::move(i);
        // The constructor's own shared references to r and a end on return, so root and assertions
        // stay usable only through the references the ports keep.
        addMacShapedPorts(platform, r, a);
    }
};

} // namespace tavrin::testing

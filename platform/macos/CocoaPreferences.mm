#include "platform/macos/CocoaPreferences.h"

#include "platform/macos/CfValueReader.h"

#import <Foundation/Foundation.h>
#import <dispatch/dispatch.h>

#include <chrono>

// Forwards key-value observations of the defaults to the preferences object on the main thread; the object
// detaches it before it goes, and a late block finds the owner gone.
@interface TavrinDefaultsWatcher : NSObject {
@public
    std::shared_ptr<tavrin::macos::CocoaPreferences*> owner;
}
@end

@implementation TavrinDefaultsWatcher
- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary*)change
                       context:(void*)context {
    (void)object;
    (void)change;
    (void)context;
    const char* text = keyPath.UTF8String;
    if (text == nullptr) {
        return;
    }
    std::weak_ptr<tavrin::macos::CocoaPreferences*> weak = owner;
    std::string key(text);
    dispatch_async(dispatch_get_main_queue(), ^{
      if (auto alive = weak.lock()) {
          (*alive)->refresh(key);
      }
    });
}
@end

namespace tavrin::macos {

namespace {

id objectFor(const PreferenceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) {
        return [NSNumber numberWithBool:*b];
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return [NSNumber numberWithLongLong:*i];
    }
    const auto& date = std::get<std::chrono::system_clock::time_point>(value);
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return [NSDate dateWithTimeIntervalSince1970:seconds];
}

NSString* nsKey(const std::string& key) {
    return [NSString stringWithUTF8String:key.c_str()];
}

} // namespace

struct CocoaPreferences::Watcher {
    TavrinDefaultsWatcher* object = [[TavrinDefaultsWatcher alloc] init];
    std::shared_ptr<CocoaPreferences*> owner;
};

CocoaPreferences::CocoaPreferences() : watcher_(std::make_unique<Watcher>()) {
    watcher_->owner = std::make_shared<CocoaPreferences*>(this);
    watcher_->object->owner = watcher_->owner;
}

CocoaPreferences::~CocoaPreferences() {
    NSUserDefaults* defaults = NSUserDefaults.standardUserDefaults;
    for (const auto& [key, value] : seen_.seen()) {
        if (NSString* name = nsKey(key)) {
            [defaults removeObserver:watcher_->object forKeyPath:name];
        }
    }
    watcher_->object->owner.reset();
}

void CocoaPreferences::registerDefaults(const std::map<std::string, PreferenceValue>& defaults) {
    for (const auto& [key, value] : defaults) {
        defaults_[key] = value;
        watch(key);
    }
}

std::optional<PreferenceValue> CocoaPreferences::stored(const std::string& key) const {
    NSString* name = nsKey(key);
    id object = name != nil ? [NSUserDefaults.standardUserDefaults objectForKey:name] : nil;
    if (object == nil) {
        return std::nullopt;
    }
    if ([object isKindOfClass:NSDate.class]) {
        CfValue date;
        date.kind = CfValue::Kind::date;
        date.real = static_cast<NSDate*>(object).timeIntervalSince1970;
        return preferenceValue(date);
    }
    return preferenceValue(readCfValue((__bridge CFTypeRef)object));
}

std::optional<PreferenceValue> CocoaPreferences::value(const std::string& key) const {
    watch(key);
    if (auto value = stored(key)) {
        return value;
    }
    if (const auto found = defaults_.find(key); found != defaults_.end()) {
        return found->second;
    }
    return std::nullopt;
}

void CocoaPreferences::set(const std::string& key, const PreferenceValue& value) {
    NSString* name = nsKey(key);
    if (name == nil) {
        return;
    }
    watch(key);
    [NSUserDefaults.standardUserDefaults setObject:objectFor(value) forKey:name];
    // Told whether or not the value differs, as a write through the port always is.
    seen_.update(key, stored(key));
    tell(key);
}

void CocoaPreferences::remove(const std::string& key) {
    NSString* name = nsKey(key);
    if (name == nil) {
        return;
    }
    watch(key);
    [NSUserDefaults.standardUserDefaults removeObjectForKey:name];
    seen_.update(key, std::nullopt);
    tell(key);
}

Preferences::ObserverId CocoaPreferences::addObserver(std::function<void(const std::string& key)> handler) {
    const ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(handler));
    return id;
}

void CocoaPreferences::removeObserver(ObserverId id) {
    observers_.erase(id);
}

void CocoaPreferences::refresh(const std::string& key) {
    if (seen_.update(key, stored(key))) {
        tell(key);
    }
}

void CocoaPreferences::watch(const std::string& key) const {
    NSString* name = nsKey(key);
    if (name == nil || !seen_.watch(key, stored(key))) {
        return;
    }
    [NSUserDefaults.standardUserDefaults addObserver:watcher_->object
                                          forKeyPath:name
                                             options:NSKeyValueObservingOptionNew
                                             context:nullptr];
}

void CocoaPreferences::tell(const std::string& key) {
    // A copy: a handler may add or remove observers.
    const auto observers = observers_;
    for (const auto& [id, handler] : observers) {
        if (handler) {
            handler(key);
        }
    }
}

} // namespace tavrin::macos

// Foundation (<Foundation/Foundation.h>): the classes the macOS sources message, with the selectors and constants
// of Apple's Foundation reference. Only what the sources use is declared.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <objc/objc.h>

// Declares the object model the other Objective-C headers here build on: the root class, value and
// collection classes, and the services for notifications, process state and user defaults. Some
// methods exist for syntax: array and dictionary literals and square-bracket access compile into
// the count: constructors and the subscript methods. A block observer is identified by the object
// its registration returns, which must be kept for removeObserver:, and with a nil queue its block
// runs on the posting thread.
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;
// After typedef this expands to a forward declaration of the enum with its alias, then the
// definition whose body follows the macro. The fixed underlying type is what allows the forward
// declaration.
#define NS_ENUM(type, name)                                                                                            \
    enum name : type name;                                                                                             \
    enum name : type
// The name becomes an alias of the integer type and the enum stays anonymous. In C++ two flags
// joined with | give an integer, which can then be assigned to the name without a cast.
#define NS_OPTIONS(type, name)                                                                                         \
    type name;                                                                                                         \
    enum : type
#define NS_SWIFT_NAME(name)
#define NS_REFINED_FOR_SWIFT

@class NSString, NSDictionary, NSArray, NSError, NSURL, NSNotification;

@protocol NSObject
- (BOOL)isEqual:(id)object;
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject> {
    Class isa;
}
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
- (BOOL)isKindOfClass:(Class)aClass;
+ (Class)class;
@end

@protocol NSCopying
@end

// Key-value observing.
typedef NS_OPTIONS(NSUInteger, NSKeyValueObservingOptions) {
    // New and Old choose which values the change dictionary carries. Initial sends a first
    // notification before addObserver returns, so the observer must be ready by then.
    NSKeyValueObservingOptionNew = 0x01,
    NSKeyValueObservingOptionOld = 0x02,
    NSKeyValueObservingOptionInitial = 0x04,
};
// Registration does not retain the observer, so it must be removed before it goes away. Removing
// one that isn't registered for the key path raises an exception.
@interface NSObject (NSKeyValueObserverRegistration)
- (void)addObserver:(NSObject*)observer
         forKeyPath:(NSString*)keyPath
            options:(NSKeyValueObservingOptions)options
            context:(void*)context;
- (void)removeObserver:(NSObject*)observer forKeyPath:(NSString*)keyPath;
@end

@interface NSString : NSObject <NSCopying>
+ (instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
// The bytes belong to the string and may go away with it or with the autorelease pool, so text
// needed for longer must be copied.
@property(readonly) const char* UTF8String;
// Counts UTF-16 units, not bytes or visible characters: an emoji outside the basic plane counts as
// 2.
@property(readonly) NSUInteger length;
@end

@interface NSNumber : NSObject <NSCopying>
+ (NSNumber*)numberWithInteger:(NSInteger)value;
+ (NSNumber*)numberWithBool:(BOOL)value;
+ (NSNumber*)numberWithLongLong:(long long)value;
@property(readonly) NSInteger integerValue;
@property(readonly) long long longLongValue;
@property(readonly) double doubleValue;
@property(readonly) BOOL boolValue;
// The C type encoding of the stored value, which need not be the type the number was created with.
@property(readonly) const char* objCType;
@end

@interface NSArray<ObjectType> : NSObject
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
- (ObjectType)objectAtIndexedSubscript:(NSUInteger)idx;
// Nil for an empty array, where objectAtIndex: with 0 would raise an exception.
@property(readonly) ObjectType firstObject;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
+ (instancetype)array;
- (void)addObject:(ObjectType)anObject;
@end

@interface NSDictionary<KeyType, ObjectType> : NSObject
+ (instancetype)dictionaryWithObjects:(const ObjectType _Nonnull[_Nonnull])objects
                              forKeys:(const KeyType _Nonnull[_Nonnull])keys
                                count:(NSUInteger)cnt;
- (ObjectType)objectForKey:(KeyType)aKey;
- (ObjectType)objectForKeyedSubscript:(KeyType)key;
@property(readonly) NSUInteger count;
@end

@interface NSMutableDictionary<KeyType, ObjectType> : NSDictionary <KeyType, ObjectType>
+ (instancetype)dictionary;
- (void)setObject:(ObjectType)anObject forKeyedSubscript:(KeyType)key;
@end

typedef NSString* NSAttributedStringKey;
@interface NSAttributedString : NSObject <NSCopying>
- (instancetype)initWithString:(NSString*)str attributes:(NSDictionary<NSAttributedStringKey, id>*)attrs;
@property(readonly, copy) NSString* string;
@end

@interface NSError : NSObject
@property(readonly) NSInteger code;
// An error code has meaning only within its domain, so both must be compared.
@property(readonly, copy) NSString* domain;
@property(readonly, copy) NSString* localizedDescription;
@end

@interface NSURL : NSObject
+ (instancetype)URLWithString:(NSString*)URLString;
@property(readonly, copy) NSString* absoluteString;
@end

typedef NSString* NSNotificationName;
@interface NSNotification : NSObject
@property(readonly, copy) NSNotificationName name;
// The sender of the notification, which may be nil.
@property(readonly, retain) id object;
@end

@interface NSOperationQueue : NSObject
@property(class, readonly, strong) NSOperationQueue* mainQueue;
@end

@interface NSNotificationCenter : NSObject
@property(class, readonly, strong) NSNotificationCenter* defaultCenter;
- (id<NSObject>)addObserverForName:(NSNotificationName)name
                            object:(id)obj
                             queue:(NSOperationQueue*)queue
                        usingBlock:(void (^)(NSNotification* notification))block;
- (void)removeObserver:(id)observer;
@end

typedef NS_ENUM(NSInteger, NSProcessInfoThermalState) {
    // The states rise with the heat, so they can be compared by order: serious or worse is >= 2.
    NSProcessInfoThermalStateNominal = 0,
    NSProcessInfoThermalStateFair = 1,
    NSProcessInfoThermalStateSerious = 2,
    NSProcessInfoThermalStateCritical = 3,
};
// Sent only once the process has read thermalState, so read it before registering.
extern NSNotificationName const NSProcessInfoThermalStateDidChangeNotification;

@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* processInfo;
// Meant for people to read and localised, so not fit for parsing or comparing versions.
@property(readonly, copy) NSString* operatingSystemVersionString;
@property(readonly) NSProcessInfoThermalState thermalState;
@end

@interface NSBundle : NSObject
@property(class, readonly, strong) NSBundle* mainBundle;
@property(readonly, copy) NSString* bundlePath;
// Nil when the program runs outside a bundle that defines an identifier.
@property(readonly, copy) NSString* bundleIdentifier;
@end

@interface NSUserDefaults : NSObject
@property(class, readonly, strong) NSUserDefaults* standardUserDefaults;
- (id)objectForKey:(NSString*)defaultName;
- (void)setObject:(id)value forKey:(NSString*)defaultName;
- (void)removeObjectForKey:(NSString*)defaultName;
- (void)registerDefaults:(NSDictionary<NSString*, id>*)registrationDictionary;
@end

@interface NSDate : NSObject
+ (instancetype)dateWithTimeIntervalSince1970:(NSTimeInterval)secs;
@property(readonly) NSTimeInterval timeIntervalSince1970;
@end

/*
 * Drives the lid observer with a fake root domain whose properties and messages the test sets. On
 * a lid message the observer reads the lid property again and hands the result to its callback,
 * with no value when the property gives no clear answer. The tests also follow the reference
 * count, which must return to 1 once no observer exists.
 */
#include "platform/macshaped/LidObserver.h"
#include "unit/power/PowerFakes.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::RegistryRootDomain;

TEST(LidObserver, ReportsTheFreshStateOnLidMessagesOnly) {
    RegistryRootDomain root;
    std::vector<std::optional<bool>> seen;
    auto observer = LidObserver::create(root, 7, [&](std::optional<bool> closed) { seen.push_back(closed); });
    ASSERT_NE(observer, nullptr);

    const std::pair<std::optional<RegistryValue>, std::optional<bool>> states[] = {
        {std::make_optional<RegistryValue>(true), true},
        {std::make_optional<RegistryValue>(false), false},
        {std::nullopt, std::nullopt},
        {std::make_optional<RegistryValue>(std::int64_t{1}), std::nullopt},
        {std::make_optional<RegistryValue>(std::string("Yes")), std::nullopt},
    };
    for (const auto& [property, expected] : states) {
        seen.clear();
        // Cleared first so that the case without a value tests an absent property, not the one
        // left by the case before. A number or a string is no answer either: only a boolean
        // counts, so the integer 1 does not mean closed.
        root.properties.erase("AppleClamshellState");
        if (property) {
            root.properties["AppleClamshellState"] = *property;
        }
        root.message(0xE0034100u);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], expected);
        EXPECT_EQ(observer->isLidClosed(), expected);
    }

    seen.clear();
    for (std::uint32_t other : {0u, 0xE0000280u, 0xE0034101u, 0xE0000300u}) {
        root.message(other);
    }
    EXPECT_TRUE(seen.empty());
}

TEST(LidObserver, HoldsItsOwnReferenceAndUnregistersWhenDestroyed) {
    RegistryRootDomain root;
    int calls = 0;
    auto observer = LidObserver::create(root, 7, [&](std::optional<bool>) { ++calls; });
    ASSERT_NE(observer, nullptr);
    // The test's own reference plus the one the observer took; destroying the observer must give
    // back exactly that one.
    EXPECT_EQ(root.references, 2);
    observer.reset();
    EXPECT_EQ(root.references, 1);
    EXPECT_FALSE(*root.observed);
    root.message(0xE0034100u);
    EXPECT_EQ(calls, 0);
}

TEST(LidObserver, FailedRegistrationGivesNoObserverAndReleases) {
    RegistryRootDomain root;
    root.canObserve = false;
    EXPECT_EQ(LidObserver::create(root, 7, [](std::optional<bool>) {}), nullptr);
    EXPECT_EQ(root.references, 1);
}

} // namespace
} // namespace tavrin

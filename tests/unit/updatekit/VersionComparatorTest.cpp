#include "UpdateKit/feed/VersionComparator.h"

#include <gtest/gtest.h>

namespace updatekit {
namespace {

TEST(VersionComparator, OrdersVersionsAsPeopleReadThem) {
    struct Case {
        const char* older;
        const char* newer;
    };
    const Case cases[] = {
        {"1.9", "1.10"},      {"1.2", "1.2.1"},
        {"1.2b1", "1.2"},     {"1.2-rc1", "1.2"},
        {"1.2a", "1.2b"},     {"1.2b1", "1.2b2"},
        {"1.2b9", "1.2b10"},  {"0", "1"},
        {"44", "45"},         {"9", "10"},
        {"1.2", "2"},         {"1.2b3", "1.2.1"},
        {"1.0.0", "1.0.0.1"}, {"", "1"},
        {"2.0-beta", "2.0"},  {"99999999999999999999", "100000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(VersionComparator::compare(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(VersionComparator::compare(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
}

TEST(VersionComparator, EqualSpellingsOfOneVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.2", "1.2"}, {"1.2", "1.2.0"}, {"01.2", "1.2"}, {" 1.2 ", "1.2"}};
    for (const auto& [a, b] : cases) {
        EXPECT_EQ(VersionComparator::compare(a, b), 0) << a << " == " << b;
        EXPECT_EQ(VersionComparator::compare(b, a), 0) << b << " == " << a;
    }
}

} // namespace
} // namespace updatekit

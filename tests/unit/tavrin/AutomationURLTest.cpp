#include "Tavrin/automation/AutomationURL.h"

#include <gtest/gtest.h>

#include <optional>

namespace tavrin {
namespace {

using Verb = AutomationURL::Verb;

TEST(AutomationURLTest, Grammar) {
    struct Case {
        const char* url;
        std::optional<Verb> verb;
    };
    const Case cases[] = {
        {"tavrin://arm", Verb::arm},
        {"TAVRIN://ARM", Verb::arm},
        {"tavrin:arm", Verb::arm},
        {"tavrin:///arm", Verb::arm},
        {"tavrin://disarm", Verb::disarm},
        {"tavrin://toggle", Verb::toggle},
        {"tavrin://anything/toggle", Verb::toggle},
        {"tavrin://arm/disarm", Verb::arm},
        {"tavrin://disarm?now=1", Verb::disarm},
        {"tavrin://arm#frag", Verb::arm},
        {"tavrin://user:pw@arm:8080", Verb::arm},
        {"tavrin://host//toggle//", Verb::toggle},
        {"tavrin://%61rm", Verb::arm},
        {"tavrin:/Disarm/", Verb::disarm},
        {"tavrin://a/b/arm", std::nullopt},
        {"tavrin://status", std::nullopt},
        {"tavrin://", std::nullopt},
        {"tavrin:", std::nullopt},
        {"https://arm", std::nullopt},
        {"tavrinx://arm", std::nullopt},
        {"arm", std::nullopt},
        {"://arm", std::nullopt},
        {"", std::nullopt},
        {"tavrin://ar m", std::nullopt},
        {"tavrin://arm%zz", std::nullopt},
        {"tavrin://arm:80x", std::nullopt},
        {"tavrin://[::1/arm", std::nullopt},
        {"tavrin://arm\n", std::nullopt},
        {"tavrin://x/%2Farm", Verb::arm}, // decoded path "//arm"
        {"tavrin://x/a%2Farm", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AutomationURL::parse(c.url), c.verb);
    }
}

} // namespace
} // namespace tavrin

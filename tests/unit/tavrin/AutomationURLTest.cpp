/*
 * Runs tables of URLs through the two entry points of AutomationURL. The first table goes to
 * parse, which answers with a verb or nullopt; the second goes to parseRequest, which also reads
 * the query of an arm and answers with a request and a refusal text. The rows are independent of
 * each other, and each failure is reported with the URL that caused it.
 */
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
    // A malformed part refuses the whole URL even where the verb itself is readable, as in
    // "arm%zz" or "arm:80x". Percent escapes are decoded before the slashes are trimmed: "%2Farm"
    // becomes "//arm" and then arm, but "a%2Farm" becomes "a/arm", which is no verb.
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

TEST(AutomationURLTest, AnArmMayAskForALeaseAndAnUnusableQueryIsRefused) {
    using Kind = LeaseRequest::Kind;
    using Request = AutomationURL::Request;
    struct Case {
        const char* url;
        std::optional<Request> request;
        // An empty refusal beside a nullopt request means the URL is passed over without a
        // message: it has another scheme or names no verb. A text means it was an arm whose query
        // could not be used.
        const char* refusal;
    };
    // Values are decoded but stay text, so "18%3A30" arrives as "18:30". In a message a control
    // character is replaced: the name "a%0Ab" decodes to a, newline, b and is shown as "a?b",
    // which keeps the refusal on one line.
    const Case cases[] = {
        {"tavrin://arm?for=90m", Request{Verb::arm, Kind::forDuration, "90m"}, ""},
        {"tavrin://arm?until=18:30", Request{Verb::arm, Kind::untilTime, "18:30"}, ""},
        {"tavrin://arm?until=18%3A30", Request{Verb::arm, Kind::untilTime, "18:30"}, ""},
        {"tavrin://arm?pid=1234", Request{Verb::arm, Kind::process, "1234"}, ""},
        {"tavrin:arm?FOR=2h", Request{Verb::arm, Kind::forDuration, "2h"}, ""},
        {"tavrin://arm?for=0s", Request{Verb::arm, Kind::forDuration, "0s"}, ""}, // the value is read by the lease
        {"tavrin://arm", Request{Verb::arm, {}, ""}, ""},
        {"tavrin://arm?", Request{Verb::arm, {}, ""}, ""},
        {"tavrin://arm?for=1h#later", Request{Verb::arm, Kind::forDuration, "1h"}, ""},
        // Only an arm reads its query, as before.
        {"tavrin://disarm?now=1", Request{Verb::disarm, {}, ""}, ""},
        {"tavrin://toggle?for=1h", Request{Verb::toggle, {}, ""}, ""},
        {"tavrin://arm?now=1", std::nullopt, "unknown parameter \"now\" (tavrin://arm takes for, until or pid)"},
        {"tavrin://arm?for=1h&pid=3", std::nullopt, "tavrin://arm takes one of for, until or pid, not several"},
        {"tavrin://arm?for=1h&for=2h", std::nullopt, "tavrin://arm takes one of for, until or pid, not several"},
        {"tavrin://arm?for", std::nullopt, "for needs a value (for=90m, until=18:30 or pid=1234)"},
        {"tavrin://arm?until=", std::nullopt, "until needs a value (for=90m, until=18:30 or pid=1234)"},
        {"tavrin://arm?for=%zz", std::nullopt, "the URL's query is not well encoded"},
        {"tavrin://arm?a%0Ab=1", std::nullopt, "unknown parameter \"a?b\" (tavrin://arm takes for, until or pid)"},
        {"tavrin://status?for=1h", std::nullopt, ""},
        {"https://arm?for=1h", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Both halves of the one result are checked, so a row also fails when a usable request
        // comes with a refusal text.
        const AutomationURL::Parsed parsed = AutomationURL::parseRequest(c.url);
        EXPECT_EQ(parsed.request, c.request);
        EXPECT_EQ(parsed.refusal, c.refusal);
    }
}

} // namespace
} // namespace tavrin

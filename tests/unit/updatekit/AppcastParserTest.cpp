#include "UpdateKit/feed/AppcastParser.h"

#include <gtest/gtest.h>

namespace updatekit {
namespace {

const char* kFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:appcast="urn:tavrin:appcast">
  <channel>
    <title>Tavrin</title>
    <item>
      <title>Version 1.3</title>
      <appcast:version>45</appcast:version>
      <appcast:shortVersionString>1.3</appcast:shortVersionString>
      <appcast:minimumSystemVersion>14.0</appcast:minimumSystemVersion>
      <appcast:releaseNotesLink>https://example.test/notes/1.3.html</appcast:releaseNotesLink>
      <enclosure url="https://example.test/Tavrin-1.3.tar.xz" length="1234" type="application/x-xz"
                 appcast:edSignature="c2lnbmF0dXJl"/>
    </item>
    <item>
      <title>Old style</title>
      <enclosure url="https://example.test/Tavrin-1.2.tar.xz" appcast:version="44" appcast:shortVersionString="1.2"
                 length="not a number"/>
    </item>
    <item><title>No enclosure</title><appcast:version>46</appcast:version></item>
  </channel>
</rss>)";

TEST(AppcastParser, ReadsItemsWithEveryFieldAndSkipsThoseWithoutAnArchive) {
    const AppcastParseResult result = AppcastParser::parse(kFeed);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_EQ(result.items.size(), 2u);
    const AppcastItem& first = result.items[0];
    EXPECT_EQ(first.version, "45");
    EXPECT_EQ(first.displayVersion(), "1.3");
    EXPECT_EQ(first.minimumSystemVersion, "14.0");
    EXPECT_EQ(first.releaseNotesLink.toString(), "https://example.test/notes/1.3.html");
    EXPECT_EQ(first.enclosureUrl.toString(), "https://example.test/Tavrin-1.3.tar.xz");
    EXPECT_EQ(first.enclosureLength, 1234);
    EXPECT_EQ(first.edSignature, "c2lnbmF0dXJl");
    // Versions on the enclosure are read too; a length that is not a number is no length.
    EXPECT_EQ(result.items[1].version, "44");
    EXPECT_EQ(result.items[1].displayVersion(), "1.2");
    EXPECT_EQ(result.items[1].enclosureLength, 0);
}

TEST(AppcastParser, UnusableFeedsAreErrorsNeverCrashes) {
    struct Case {
        const char* name;
        QByteArray feed;
        const char* errorContains;
    };
    const Case cases[] = {
        {"not xml", "this is not a feed", "not"},
        {"html page", "<html><body>hello</body></html>", "not an RSS document"},
        {"broken xml", "<rss><channel><item><title>x</item></channel>", "well-formed"},
        {"no items", "<rss version=\"2.0\"><channel><title>t</title></channel></rss>", "no updates"},
        {"huge", QByteArray("<rss>") + QByteArray(AppcastParser::kMaxFeedBytes, ' ') + "</rss>", "larger than"},
        {"empty", "", "not"},
    };
    for (const Case& c : cases) {
        const AppcastParseResult result = AppcastParser::parse(c.feed);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.items.empty()) << c.name;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorContains)))
            << c.name << ": " << result.error.toStdString();
    }
}

} // namespace
} // namespace updatekit

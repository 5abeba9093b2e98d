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

TEST(AppcastParser, AFieldOverItsCapMakesItsItemInvalidAndNamesTheField) {
    const auto item = [](const QString& inner) { return QStringLiteral("<item>%1</item>").arg(inner); };
    const QString good = item(
        QStringLiteral("<version>45</version><enclosure url=\"https://example.test/a.tar.xz\" edSignature=\"c2ln\"/>"));
    struct Case {
        const char* name;
        QString item;
        const char* reason;
    };
    const QString longText(70, u'1');
    const Case cases[] = {
        {"version", item("<version>" + longText + "</version><enclosure url=\"https://e.test/a\"/>"),
         "its version is longer than 64 characters"},
        {"version on the enclosure", item("<enclosure url=\"https://e.test/a\" version=\"" + longText + "\"/>"),
         "its version is longer than 64 characters"},
        {"title",
         item("<title>" + QString(300, u't') + "</title><version>46</version><enclosure url=\"https://e.test/a\"/>"),
         "its title is longer than 256 characters"},
        {"address", item("<version>46</version><enclosure url=\"https://e.test/" + QString(3000, u'a') + "\"/>"),
         "its address is longer than 2048 characters"},
        {"notes address",
         item("<version>46</version><releaseNotesLink>https://e.test/" + QString(3000, u'a') +
              "</releaseNotesLink><enclosure url=\"https://e.test/a\"/>"),
         "its address is longer than 2048 characters"},
        {"signature",
         item("<version>46</version><enclosure url=\"https://e.test/a\" edSignature=\"" + QString(200, u's') + "\"/>"),
         "its signature is longer than 128 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Beside a good item the bad one is left out and said why; alone, the feed has nothing to offer.
        const AppcastParseResult mixed =
            AppcastParser::parse(("<rss><channel>" + c.item + good + "</channel></rss>").toUtf8());
        ASSERT_TRUE(mixed.ok()) << mixed.error.toStdString();
        ASSERT_EQ(mixed.items.size(), 1u);
        EXPECT_EQ(mixed.items[0].version, "45");
        ASSERT_EQ(mixed.refused.size(), 1u);
        EXPECT_EQ(mixed.refused[0].toStdString(), std::string("item 1 is invalid: ") + c.reason);
        const AppcastParseResult alone =
            AppcastParser::parse(("<rss><channel>" + c.item + "</channel></rss>").toUtf8());
        EXPECT_FALSE(alone.ok());
        EXPECT_TRUE(alone.error.contains(QLatin1String(c.reason))) << alone.error.toStdString();
    }
}

} // namespace
} // namespace updatekit

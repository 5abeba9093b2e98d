#include "UpdateKit/feed/ReleaseNotesText.h"

#include <gtest/gtest.h>

namespace updatekit {
namespace {

TEST(ReleaseNotesText, MarkupBecomesPlainTextAndPlainTextKeepsItsLines) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* text;
    };
    const Case cases[] = {
        {"blocks and entities", "<h1>What's new</h1><p>Faster &amp; safer &lt;3</p>", "What's new\nFaster & safer <3"},
        {"line breaks and lists", "<ul><li>One</li><li>Two<br><br>Three</li></ul>", "One\nTwo\n\nThree"},
        {"scripts, styles and comments", "<style>p{}</style><script>alert(1)</script><!-- x -->Text", "Text"},
        {"plain text", "  Line one\nLine   two\n\n\n\nEnd  ", "Line one\nLine two\n\nEnd"},
        {"numeric entities and unknown ones", "<p>&#233;t&#xE9; &bogus; &#0; &", "été &bogus; &#0; &"},
        {"a tag left open", "<p>Before<unclosed attr=\"x", "Before"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReleaseNotesText::fromBytes(c.bytes).toStdString(), c.text) << c.name;
    }
}

TEST(ReleaseNotesText, LongNotesAreCutAndSaySo) {
    const QString text = ReleaseNotesText::fromBytes(QByteArray(200 * 1024, 'a'));
    EXPECT_TRUE(text.startsWith(QString(ReleaseNotesText::kMaxChars, u'a')));
    EXPECT_TRUE(text.endsWith(QLatin1String("(The release notes are longer than can be shown here.)")));
    EXPECT_LT(text.size(), ReleaseNotesText::kMaxChars + 80);
}

} // namespace
} // namespace updatekit

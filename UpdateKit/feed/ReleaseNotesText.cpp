/*
 * Converts release notes to plain text by moving one index forward through the decoded source.
 * fromBytes decides at each position whether to skip a comment, tag or script body, decode an
 * entity or pass on a character, and Writer builds the output. Writer holds spaces and line breaks
 * back until the next visible character, which is how blank runs collapse and why none appear at
 * either end. The loop stops when the input is used up, a tag is left open or Writer is full.
 */
#include "UpdateKit/feed/ReleaseNotesText.h"

#include <QStringView>

#include <array>

namespace updatekit {

namespace {

// Tags that end a line of text.
bool breaksLine(QStringView name) {
    static const std::array<QStringView, 18> names = {u"br", u"p",     u"div", u"li",  u"ul",         u"ol",
                                                      u"h1", u"h2",    u"h3",  u"h4",  u"h5",         u"h6",
                                                      u"tr", u"table", u"hr",  u"pre", u"blockquote", u"section"};
    for (QStringView n : names) {
        if (name.compare(n, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Decodes the entity starting at text[at] ('&'); returns the character and sets length, or a null QChar.
QChar entity(QStringView text, qsizetype at, qsizetype& length) {
    // Entities are short: looking further would make a run of ampersands quadratic.
    const qsizetype within = text.mid(at, 12).indexOf(u';');
    // Without a semicolon among the 12 characters from the ampersand on, it is ordinary text. For
    // "&amp;" within is 4, so name is "amp" and length 5.
    if (within < 0) {
        return {};
    }
    const qsizetype end = at + within;
    const QStringView name = text.mid(at + 1, end - at - 1);
    length = end - at + 1;
    if (name == u"amp") {
        return u'&';
    }
    if (name == u"lt") {
        return u'<';
    }
    if (name == u"gt") {
        return u'>';
    }
    if (name == u"quot") {
        return u'"';
    }
    if (name == u"apos" || name == u"#39") {
        return u'\'';
    }
    if (name == u"nbsp") {
        return u' ';
    }
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code =
            name.startsWith(u"#x", Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        // Only characters of the basic plane that are not controls; anything else stays as written.
        if (ok && code >= 0x20 && code < 0xD800) {
            return QChar(static_cast<char16_t>(code));
        }
    }
    // A null result makes fromBytes write the ampersand itself and go on one character later, so
    // an unknown entity shows as typed. length may be set by then and must be ignored.
    return {};
}

class Writer {
public:
    bool full() const { return out_.size() >= ReleaseNotesText::kMaxChars; }
    void character(QChar c) {
        if (c.isSpace()) {
            pendingSpace_ = !out_.isEmpty();
            return;
        }
        // Breaks win over a pending space, so blanks between two block tags do not indent the next
        // line.
        if (pendingBreaks_ > 0 && !out_.isEmpty()) {
            out_.append(QString(pendingBreaks_, u'\n'));
        } else if (pendingSpace_) {
            out_.append(u' ');
        }
        pendingBreaks_ = 0;
        pendingSpace_ = false;
        out_.append(c);
    }
    // A block tag ends a line (most one break), a <br> or a plain newline may leave one blank line (most two).
    void lineBreak(int most) {
        // The outer max keeps a smaller limit from undoing breaks already pending: after two <br>
        // tags the count is 2, and a following <p> with most 1 leaves it at 2.
        pendingBreaks_ = std::max(pendingBreaks_, std::min(pendingBreaks_ + 1, most));
        pendingSpace_ = false;
    }
    QString take(bool cut) {
        if (cut) {
            // One call to character can add two breaks and a letter, so the text may have run
            // slightly past the limit. The notice comes on top of kMaxChars.
            out_.truncate(ReleaseNotesText::kMaxChars);
            out_.append(QStringLiteral("\u2026\n\n(The release notes are longer than can be shown here.)"));
        }
        return out_;
    }

private:
    QString out_;
    int pendingBreaks_ = 0;
    bool pendingSpace_ = false;
};

} // namespace

QString ReleaseNotesText::fromBytes(const QByteArray& bytes) {
    const QString source = QString::fromUtf8(bytes);
    const QStringView text(source);
    Writer writer;
    QStringView skipUntil; // the closing tag of a script or style body
    qsizetype i = 0;
    const qsizetype n = text.size();
    // A single '<' anywhere makes the source count as markup, and its newlines then act as plain
    // spaces.
    const bool markup = source.contains(u'<');
    while (i < n && !writer.full()) {
        const QChar c = text[i];
        if (!skipUntil.isEmpty()) {
            const qsizetype close = text.indexOf(skipUntil, i, Qt::CaseInsensitive);
            const qsizetype end = close < 0 ? -1 : text.indexOf(u'>', close);
            // Jumps past the '>' of the closing tag in one step. If the closing tag is missing,
            // the rest of the input is dropped.
            i = end < 0 ? n : end + 1;
            skipUntil = {};
            continue;
        }
        if (c == u'<') {
            // Tested before ordinary tags because a comment may contain '>', as in "<!-- a > b
            // -->".
            if (text.mid(i, 4) == u"<!--") {
                const qsizetype close = text.indexOf(u"-->", i + 4);
                i = close < 0 ? n : close + 3;
                continue;
            }
            const qsizetype close = text.indexOf(u'>', i + 1);
            // Stopping here also keeps the pass linear, since a failed search for '>' is never
            // repeated for a later '<'.
            if (close < 0) {
                break;
            }
            QStringView tag = text.mid(i + 1, close - i - 1).trimmed();
            if (tag.startsWith(u'/')) {
                tag = tag.mid(1);
            }
            qsizetype nameEnd = 0;
            // The name ends at the first character that is no letter or digit, so "br/" gives "br"
            // and "p class=x" gives "p".
            while (nameEnd < tag.size() && tag[nameEnd].isLetterOrNumber()) {
                ++nameEnd;
            }
            const QStringView name = tag.left(nameEnd);
            // The slash is already cut from tag, so the source is asked instead. Otherwise a stray
            // </script> would start skipping the text after it.
            if (!text.mid(i + 1).startsWith(u'/')) {
                if (name.compare(u"script", Qt::CaseInsensitive) == 0) {
                    skipUntil = u"</script";
                } else if (name.compare(u"style", Qt::CaseInsensitive) == 0) {
                    skipUntil = u"</style";
                }
            }
            if (breaksLine(name)) {
                writer.lineBreak(name.compare(u"br", Qt::CaseInsensitive) == 0 ? 2 : 1);
            }
            i = close + 1;
            continue;
        }
        if (c == u'&') {
            qsizetype length = 0;
            const QChar decoded = entity(text, i, length);
            if (!decoded.isNull()) {
                writer.character(decoded);
                i += length;
                continue;
            }
        }
        if (c == u'\n' && !markup) {
            // Plain-text notes keep their lines.
            writer.lineBreak(2);
        } else if (c.category() != QChar::Other_Control || c.isSpace()) {
            writer.character(c);
        }
        ++i;
    }
    // An unclosed tag also leaves input unread, but the writer is not full then, so no notice is
    // added.
    return writer.take(i < n && writer.full());
}

} // namespace updatekit

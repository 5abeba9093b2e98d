#pragma once

#include <QByteArray>
#include <QString>

namespace updatekit {

// Release notes as the plain text the update window shows. The notes come from whatever host the feed names, so
// the conversion is one linear pass over the bytes: tags are dropped (block tags become line breaks), script and
// style bodies are skipped, a few entities are decoded, runs of blank space collapse, and the text is cut at
// kMaxChars. Nothing is laid out or interpreted, so nesting or size cannot make it slow; it may run on any thread.
class ReleaseNotesText {
public:
    static constexpr qsizetype kMaxChars = 16 * 1024;

    static QString fromBytes(const QByteArray& bytes);
};

} // namespace updatekit

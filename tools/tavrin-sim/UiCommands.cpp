/*
 * Drives the application's windows and controls from the command line and saves pictures of them.
 * Handlers check their words, build a request with a topic from SimUiTopics and send it through
 * ask; act serves those that need no more than success or failure. windows and tree print the
 * reply as tab-separated lines. Pictures take a longer path: fetchPicture collects them in pieces
 * over several requests, checks them and hands them to writeFileAtomically.
 */
#include "platform/sim/machine/SimChannelClient.h"
#include "platform/sim/ui/SimUiTopics.h"
#include "tools/tavrin-sim/CommandGroups.h"

#include <QByteArray>
#include <QJsonArray>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

namespace tavrin {

namespace {

using namespace std::chrono_literals;

constexpr auto replyTimeout = 10s;
// Counted in UTF-8 bytes, so text outside ASCII reaches the limit with fewer characters.
constexpr std::size_t maxTextLength = 4096;

// Sends one ui request; the reply when the application did it, else none after printing why.
std::optional<QJsonObject> ask(SimCommandContext& c, const QJsonObject& request) {
    // The machine is looked up again for each request, so a picture fetched in many pieces can
    // still fail here halfway.
    auto machine = c.machine();
    if (!machine) {
        return std::nullopt;
    }
    const SimChannelReply reply = SimChannelClient::request(*machine, request, replyTimeout);
    if (!reply.answered) {
        c.fail(reply.error);
        return std::nullopt;
    }
    // A missing ok reads as false and is handled as a refusal. No answer and a refusal both give
    // none, and the callers answer either with simExitFailed.
    if (!reply.body.value("ok").toBool()) {
        c.fail(reply.body.value("error").toString("the application refused").toStdString());
        return std::nullopt;
    }
    return reply.body;
}

// The body of the reply is dropped; ask has already printed the reason for a failed request.
int act(SimCommandContext& c, const QJsonObject& request) {
    return ask(c, request) ? simExitOk : simExitFailed;
}

// Only the length is limited: empty text passes and is left for the application to judge.
bool validText(const std::string& text) {
    return text.size() <= maxTextLength;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string field(const QJsonValue& value) {
    return escapeField(value.toString().toStdString());
}

// Writes bytes to path through a temporary file beside it, so that nobody sees half a picture.
bool writeFileAtomically(const std::string& path, const QByteArray& bytes, std::string& error) {
    // The temporary file lies in the same directory as path because rename cannot move a file
    // between file systems. The process id keeps two runs that save to the same path apart.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    // O_EXCL refuses a file that already exists, so neither a leftover nor a link with that name
    // is written through.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    qsizetype done = 0;
    // write may take fewer bytes than offered: if 4096 of 10000 go out, the next round starts at
    // offset 4096 with 5904 left.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        // A signal that arrives before any byte was written is no error; the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The message is built before close and unlink, since either may change errno.
            error = temporary + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += n;
    }
    // close can still report a failed write, and then the rename is skipped so that an older file
    // at path stays as it was. A rename that succeeds replaces that file in one step.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Fetches a picture piece by piece (each reply stays under the channel's message cap) and writes it to file.
int fetchPicture(SimCommandContext& c, const QJsonObject& request, const std::string& file) {
    auto first = ask(c, request);
    if (!first) {
        return simExitFailed;
    }
    // -1 stands in for a missing or non-integer id or size, so one range test catches both absent
    // and negative values.
    const qint64 id = first->value("id").toInteger(-1);
    const qint64 size = first->value("size").toInteger(-1);
    // size is tested for being positive before the cast, as a negative number would turn into a
    // huge unsigned one. The cap bounds how much the loop below can collect.
    if (id < 0 || size <= 0 || static_cast<std::size_t>(size) > SimUiTopics::maxCaptureSize) {
        return c.fail("the application sent no picture");
    }
    QByteArray png;
    QJsonObject piece = *first;
    // The first reply already holds the first piece. For a size of 10 with pieces of 6 and 4
    // bytes, the second request asks for offset 6 and the loop ends at 10.
    for (;;) {
        const QByteArray data =
            QByteArray::fromBase64(piece.value("data").toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // An empty piece is refused because it would make no progress and the loop might never
        // end; it also covers bad base64, which decodes to nothing here. A piece that goes past
        // the announced size is refused too.
        if (data.isEmpty() || png.size() + data.size() > size) {
            return c.fail("the application sent a broken picture");
        }
        png.append(data);
        if (png.size() == size) {
            break;
        }
        // The id ties later pieces to the picture announced in the first reply, and the offset is
        // the number of bytes held so far.
        auto next = ask(c, QJsonObject{{"topic", SimUiTopics::capture}, {"id", id}, {"offset", png.size()}});
        if (!next) {
            return simExitFailed;
        }
        piece = *next;
    }
    // Only the eight-byte PNG signature is checked, before the file is touched; the rest of the
    // picture is not decoded.
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) {
        return c.fail("the application sent something that is not a PNG");
    }
    std::string error;
    if (!writeFileAtomically(file, png, error)) {
        return c.fail(error);
    }
    return simExitOk;
}

int windows(SimCommandContext& c, const std::vector<std::string>&) {
    const auto reply = ask(c, QJsonObject{{"topic", SimUiTopics::windows}});
    if (!reply) {
        return simExitFailed;
    }
    // Missing flags and numbers print as 0, so each window line keeps its four columns.
    for (const QJsonValue& v : reply->value("windows").toArray()) {
        const QJsonObject w = v.toObject();
        c.out << field(w.value("title")) << "\tvisible " << (w.value("visible").toBool() ? 1 : 0) << "\tkey "
              << (w.value("key").toBool() ? 1 : 0) << "\t" << w.value("x").toInt() << " " << w.value("y").toInt() << " "
              << w.value("width").toInt() << " " << w.value("height").toInt() << "\n";
    }
    return simExitOk;
}

// args is taken by value because a trailing --frames is removed from it before the title is read.
int tree(SimCommandContext& c, std::vector<std::string> args) {
    QJsonObject request{{"topic", SimUiTopics::tree}};
    // The flag counts only as the last word: "Settings --frames" names a window, while "--frames
    // Settings" leaves two words and is a usage error.
    if (!args.empty() && args.back() == "--frames") {
        request["frames"] = true;
        args.pop_back();
    }
    if (args.size() > 1 || (args.size() == 1 && !validText(args[0]))) {
        return simExitUsage;
    }
    // Without a title the window key is left out altogether, which asks for the controls of all
    // windows.
    if (args.size() == 1) {
        request["window"] = q(args[0]);
    }
    const auto reply = ask(c, request);
    if (!reply) {
        return simExitFailed;
    }
    for (const QJsonValue& v : reply->value("controls").toArray()) {
        const QJsonObject control = v.toObject();
        c.out << field(control.value("role")) << "\t" << field(control.value("text"));
        // States are appended as further columns, so the number of columns varies from control to
        // control.
        for (const QJsonValue& state : control.value("states").toArray()) {
            c.out << "\t" << field(state);
        }
        c.out << "\n";
    }
    return simExitOk;
}

int press(SimCommandContext& c, const std::vector<std::string>& args) {
    QJsonObject request{{"topic", SimUiTopics::press}};
    // The window title is accepted only in this exact form. A title that is too long fails here
    // and, with three words, also fails the next test, so it ends as a usage error.
    if (args.size() == 3 && args[1] == "--window" && validText(args[2])) {
        request["window"] = q(args[2]);
    } else if (args.size() != 1) {
        return simExitUsage;
    }
    if (!validText(args[0])) {
        return simExitUsage;
    }
    request["text"] = q(args[0]);
    return act(c, request);
}

int setSlider(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() != 2 || !validText(args[0])) {
        return simExitUsage;
    }
    int value = 0;
    // The sign is taken off before parsing and put back in the request: "-25" is parsed as 25 and
    // sent as -25. Values are thus bounded by 1000000 in both directions.
    const bool negative = !args[1].empty() && args[1][0] == '-';
    if (!parseCount(negative ? args[1].substr(1) : args[1], 1000000, value)) {
        return simExitUsage;
    }
    return act(c, QJsonObject{{"topic", SimUiTopics::set}, {"text", q(args[0])}, {"value", negative ? -value : value}});
}

int hover(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() != 1 || !validText(args[0])) {
        return simExitUsage;
    }
    return act(c, QJsonObject{{"topic", SimUiTopics::hover}, {"text", q(args[0])}});
}

int key(SimCommandContext& c, const std::vector<std::string>& args) {
    const auto choice = singleChoice(args, "return", "escape");
    if (!choice) {
        return simExitUsage;
    }
    // The choice comes back as a flag, true for the first word, and is turned into the key's name
    // again for the request.
    return act(c, QJsonObject{{"topic", SimUiTopics::key}, {"key", *choice ? "return" : "escape"}});
}

int closeWindow(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() != 1 || !validText(args[0])) {
        return simExitUsage;
    }
    return act(c, QJsonObject{{"topic", SimUiTopics::close}, {"window", q(args[0])}});
}

int screenshot(SimCommandContext& c, const std::vector<std::string>& args) {
    // The title may be empty here, but the file name may not. It is checked before the application
    // is asked for a picture.
    if (args.size() != 2 || !validText(args[0]) || args[1].empty()) {
        return simExitUsage;
    }
    return fetchPicture(c, QJsonObject{{"topic", SimUiTopics::screenshot}, {"window", q(args[0])}}, args[1]);
}

// Uses the same piecewise fetch as screenshot but names no window, since the topic alone asks for
// the whole screen.
int screen(SimCommandContext& c, const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) {
        return simExitUsage;
    }
    return fetchPicture(c, QJsonObject{{"topic", SimUiTopics::screen}}, args[0]);
}

} // namespace

// windows is the only handler here that ignores its words, and the only one registered with
// kNoArguments.
void addUiCommands(SimCommandRegistry& registry) {
    registry.add({{"ui", "windows"},
                  "",
                  "one line per application window: TITLE<TAB>visible 0|1<TAB>key 0|1<TAB>X Y W H",
                  windows,
                  kNoArguments});
    registry.add({{"ui", "tree"},
                  "[TITLE] [--frames]",
                  "one line per visible control (of that window, else of all): ROLE<TAB>TEXT<TAB>STATE...; "
                  "--frames adds 'frame X Y W H' in the window",
                  tree});
    registry.add({{"ui", "press"}, "TEXT [--window TITLE]", "click the control with that text", press});
    registry.add({{"ui", "set"}, "TEXT VALUE", "drag the slider with that accessibility label to VALUE", setSlider});
    registry.add({{"ui", "hover"}, "TEXT", "rest the pointer on the control with that text", hover});
    registry.add({{"ui", "key"}, "return|escape", "press the key in the open menu or the key window", key});
    registry.add({{"ui", "close"}, "TITLE", "click the window's close button", closeWindow});
    registry.add({{"ui", "screenshot"}, "TITLE FILE", "save a PNG of the window as drawn", screenshot});
    registry.add({{"screen"}, "FILE", "save a PNG of the whole simulated screen as drawn", screen});
}

} // namespace tavrin

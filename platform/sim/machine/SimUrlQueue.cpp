/*
 * Keeps a bounded list of URLs in one JSON document until a launch takes them. Reading goes
 * through parse, which yields either the complete list or a reason with no URLs, never a part of
 * the list. Both append and take move an unusable queue aside, but they differ when that move
 * fails: append gives up, while take carries on with no URLs.
 */
#include "platform/sim/machine/SimUrlQueue.h"

#include <QJsonArray>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin::SimUrlQueue {

namespace {

std::string boundsText() {
    return "at most " + std::to_string(maxUrls) + " URLs and " + std::to_string(maxBytes) + " bytes";
}

std::size_t bytesOf(const std::vector<std::string>& urls) {
    std::size_t total = 0;
    for (const std::string& url : urls) {
        total += url.size();
    }
    return total;
}

Contents parse(const SimDocument& doc) {
    Contents contents;
    if (!doc.ok()) {
        contents.unusable = doc.error;
        return contents;
    }
    const QJsonValue list = doc.object.value("urls");
    // An empty object means no queue, whereas an object with other keys but no list is unusable.
    if (doc.object.isEmpty()) {
        return contents; // no queue
    }
    if (!list.isArray()) {
        contents.unusable = "it holds no list of URLs";
        return contents;
    }
    for (const QJsonValue& url : list.toArray()) {
        if (!url.isString()) {
            contents.unusable = "it holds an entry that is not a URL";
            // Drops the entries read before the bad one, so that callers never act on part of a
            // queue.
            contents.urls.clear();
            return contents;
        }
        contents.urls.push_back(url.toString().toStdString());
    }
    // Reaching a bound is allowed: 64 URLs of 1024 bytes each total exactly 65536 and pass, while
    // a 65th is too many.
    if (contents.urls.size() > maxUrls || bytesOf(contents.urls) > maxBytes) {
        contents.unusable = "it holds " + std::to_string(contents.urls.size()) + " URLs of " +
                            std::to_string(bytesOf(contents.urls)) + " bytes, over the bound of " + boundsText();
        contents.urls.clear();
    }
    return contents;
}

std::string queuePath(const SimMachine& machine) {
    return machine.path(std::string(document) + ".json");
}

// Renames the queue aside (over an older one set aside), so that its content is kept for a person to look at.
SimStatus putAside(const SimMachine& machine, const std::string& reason, SetAside& setAside) {
    const std::string from = queuePath(machine);
    const std::string to = from + ".bad";
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return SimStatus::failure("cannot set the unusable URL queue aside (" + reason + "): " + to + ": " +
                                  std::strerror(errno));
    }
    // Filled in only after the rename succeeded, so a path here names a file that was really
    // moved.
    setAside = SetAside{reason, to};
    return SimStatus::success();
}

} // namespace

Contents peek(const SimMachine& machine) {
    return parse(machine.read(document));
}

SimStatus append(SimMachine& machine, SimMachine::Locked& state, const std::vector<std::string>& urls,
                 SetAside& setAside) {
    Contents contents = parse(state.read(document));
    if (!contents.unusable.empty()) {
        // Stopping here keeps the write below from replacing a bad queue that could not be saved.
        if (const SimStatus s = putAside(machine, contents.unusable, setAside); !s.ok) {
            return s;
        }
        contents = Contents{};
    }
    // Checked on the combined totals before anything is written: with 60 URLs queued, 5 more make
    // 65, so all five are refused and the 60 stay.
    if (contents.urls.size() + urls.size() > maxUrls || bytesOf(contents.urls) + bytesOf(urls) > maxBytes) {
        return SimStatus::failure("the URL queue for the next launch holds " + boundsText() + " and has " +
                                  std::to_string(contents.urls.size()) + " URLs of " +
                                  std::to_string(bytesOf(contents.urls)) + " bytes; none of these " +
                                  std::to_string(urls.size()) + " URLs was queued");
    }
    QJsonArray list;
    for (const std::string& url : contents.urls) {
        list.append(QString::fromStdString(url));
    }
    for (const std::string& url : urls) {
        list.append(QString::fromStdString(url));
    }
    return state.write(document, QJsonObject{{"urls", list}});
}

std::vector<std::string> take(SimMachine& machine, SimMachine::Locked& state, SetAside& setAside) {
    Contents contents = parse(state.read(document));
    if (!contents.unusable.empty()) {
        // Should even the rename fail, the launch goes on: the queue is only read, never trusted.
        if (!putAside(machine, contents.unusable, setAside).ok) {
            // The empty path tells the caller that the queue was unusable but was not moved.
            setAside = SetAside{contents.unusable, {}};
        }
        return {};
    }
    // Removed under the same lock as the read, so an append cannot slip in between and be lost.
    state.remove(document);
    return std::move(contents.urls);
}

} // namespace tavrin::SimUrlQueue

/*
 * Keeps a queue of scripted outcomes for each tool path in a machine document, and records runs in
 * a log. script appends to a queue; beginRun takes the first outcome from it, or falls back to a
 * default when the queue is empty. The pid counter lives in the same document, so a single update
 * both consumes an outcome and issues the pid. A launched run's pid is then recorded with its path
 * in the workspace state.
 */
#include "platform/sim/power/SimToolsDevice.h"

#include "platform/sim/power/SimLogLine.h"
#include "platform/sim/power/SimWorkspaceDevice.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <string_view>

namespace tavrin {

namespace {

// Simulated pids start well above the ones tests give to applications.
constexpr int firstPid = 70000;

// Writes only the keys that belong to the kind, because fromJson tells the kinds apart by the keys
// it finds. The scripted flag is not stored; beginRun sets it on taking an entry.
QJsonObject toJson(const SimToolOutcome& o) {
    switch (o.kind) {
    case SimToolOutcome::Kind::launchFailure:
        return {{"launchError", QString::fromStdString(o.error)}};
    case SimToolOutcome::Kind::hang:
        return {{"hang", true}};
    case SimToolOutcome::Kind::exit:
        break;
    }
    return {{"exit", o.status}, {"seconds", o.runsForSeconds}};
}

// launchError is tested first and by presence, so it wins over a hang flag in the same object.
// Otherwise missing numbers read as 0: an object with only exit 3 gives status 3 after 0 seconds.
SimToolOutcome fromJson(const QJsonObject& o) {
    SimToolOutcome outcome;
    if (o.contains("launchError")) {
        outcome.kind = SimToolOutcome::Kind::launchFailure;
        outcome.error = o.value("launchError").toString().toStdString();
    } else if (o.value("hang").toBool()) {
        outcome.kind = SimToolOutcome::Kind::hang;
    } else {
        outcome.status = o.value("exit").toInt();
        outcome.runsForSeconds = o.value("seconds").toInt();
    }
    return outcome;
}

std::string outcomeText(const SimToolOutcome& o) {
    switch (o.kind) {
    case SimToolOutcome::Kind::launchFailure:
        return "fail-launch " + o.error;
    case SimToolOutcome::Kind::hang:
        return "hang";
    case SimToolOutcome::Kind::exit:
        break;
    }
    // The run time appears only when positive: status 1 with 5 seconds gives "exit 1 after 5s",
    // and with 0 seconds just "exit 1".
    return "exit " + std::to_string(o.status) +
           (o.runsForSeconds > 0 ? " after " + std::to_string(o.runsForSeconds) + "s" : std::string());
}

} // namespace

// Compares the whole path, so a bare "pmset" does not match.
bool SimToolsDevice::machineHasTool(const std::string& path) {
    static constexpr std::array<std::string_view, 4> tools = {"/usr/bin/pmset", "/bin/launchctl", "/usr/bin/open",
                                                              "/usr/bin/osascript"};
    for (const std::string_view t : tools) {
        if (t == path) {
            return true;
        }
    }
    return false;
}

SimStatus SimToolsDevice::script(const std::string& path, const std::vector<SimToolOutcome>& outcomes) {
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonObject scripts = doc.value("scripts").toObject();
        // New outcomes go behind those still waiting, and a path without a queue starts from an
        // empty array. These are copies, so both the queue and scripts must be inserted back for
        // the change to reach the document.
        QJsonArray queue = scripts.value(QString::fromStdString(path)).toArray();
        for (const SimToolOutcome& o : outcomes) {
            queue.append(toJson(o));
        }
        scripts.insert(QString::fromStdString(path), queue);
        doc.insert("scripts", scripts);
        return true;
    });
}

SimStatus SimToolsDevice::clearScripts(const std::string& path) {
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonObject scripts = doc.value("scripts").toObject();
        // An empty path clears the queues of all tools. The pid counter is left as it is, so
        // numbering carries on.
        if (path.empty()) {
            scripts = QJsonObject();
        } else {
            scripts.remove(QString::fromStdString(path));
        }
        doc.insert("scripts", scripts);
        return true;
    });
}

std::vector<std::string> SimToolsDevice::runs() const {
    return machine_->readLog(runsLog);
}

std::vector<std::string> SimToolsDevice::describe() const {
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        return {"tools: " + doc.error};
    }
    std::vector<std::string> lines;
    const QJsonObject scripts = doc.object.value("scripts").toObject();
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        // A path whose queue is used up still gets a line, since beginRun stores the emptied array
        // back instead of removing the key.
        std::string line = "tool " + it.key().toStdString() + ":";
        for (const QJsonValue& v : it.value().toArray()) {
            line += " [" + outcomeText(fromJson(v.toObject())) + "]";
        }
        lines.push_back(line);
    }
    return lines;
}

SimToolOutcome SimToolsDevice::beginRun(const std::string& path, const std::vector<std::string>& arguments,
                                        bool knownElsewhere, int& pid) {
    std::string line = path;
    for (const std::string& a : arguments) {
        line += " " + a;
    }
    // Logged before the outcome is decided, so that runs which fail to launch are recorded too.
    appendSimLogLine(*machine_, runsLog, line);

    SimToolOutcome outcome;
    // This is the fallback for an empty queue: a path known neither to the machine nor to the
    // caller fails to launch. A scripted outcome replaces it below, so a script can make even an
    // unknown tool run.
    if (!machineHasTool(path) && !knownElsewhere) {
        outcome.kind = SimToolOutcome::Kind::launchFailure;
        outcome.error = kMissingToolError;
    }
    pid = 0;
    const SimStatus status = machine_->update(document, [&](QJsonObject& doc) {
        QJsonObject scripts = doc.value("scripts").toObject();
        QJsonArray queue = scripts.value(QString::fromStdString(path)).toArray();
        if (!queue.isEmpty()) {
            outcome = fromJson(queue.first().toObject());
            // Tells SimToolRunner to use this outcome even when a handler is registered for the
            // path.
            outcome.scripted = true;
            queue.removeFirst();
            scripts.insert(QString::fromStdString(path), queue);
            doc.insert("scripts", scripts);
        }
        // A launch failure uses up no number. The first launch gets 70000 and stores 70001 for the
        // next one.
        if (outcome.kind != SimToolOutcome::Kind::launchFailure) {
            pid = doc.value("nextPid").toInt(firstPid);
            doc.insert("nextPid", pid + 1);
        }
        return true;
    });
    if (!status.ok) {
        // A machine whose state cannot be used runs no tools.
        outcome.kind = SimToolOutcome::Kind::launchFailure;
        outcome.error = status.error;
        // The update may have failed after the lambda issued a pid, so it is cleared to agree with
        // the launch failure.
        pid = 0;
        return outcome;
    }
    // Zero means that nothing was launched, so there is no process path to record.
    if (pid > 0) {
        SimWorkspaceDevice(machine_).setProcessPath(pid, path);
    }
    return outcome;
}

} // namespace tavrin

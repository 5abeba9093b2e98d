/*
 * Stores facts about simulated processes in two JSON tables of one document, "applications" and
 * "processes", both keyed by the pid as decimal text. The setters edit a table inside a machine
 * update, and the lookups and describe read the document anew on each call, so nothing is cached
 * here. Opened URLs go to a separate log instead of the document.
 */
#include "platform/sim/power/SimWorkspaceDevice.h"

#include "platform/sim/power/SimLogLine.h"

#include <QJsonObject>
#include <QJsonValue>

namespace tavrin {

namespace {

QString key(int pid) {
    return QString::number(pid);
}

// An unreadable document, a missing table, an unknown pid and a value that is not a string all
// give nullopt, so callers can't tell these cases apart.
std::optional<std::string> lookup(const SimMachine& machine, const char* table, int pid) {
    const SimDocument doc = machine.read(SimWorkspaceDevice::document);
    if (!doc.ok()) {
        return std::nullopt;
    }
    const QJsonValue v = doc.object.value(table).toObject().value(key(pid));
    if (!v.isString()) {
        return std::nullopt;
    }
    return v.toString().toStdString();
}

} // namespace

SimStatus SimWorkspaceDevice::setApplication(int pid, const std::optional<std::string>& bundleIdentifier) {
    return machine_->update(document, [&](QJsonObject& doc) {
        // toObject returns a copy, so the edited table has to be inserted into doc again or the
        // change is lost.
        QJsonObject apps = doc.value("applications").toObject();
        // Without an identifier a JSON null is stored, which keeps the pid listed: describe prints
        // "application 42 (no bundle identifier)" while bundleIdentifier(42) gives nullopt.
        apps.insert(key(pid), bundleIdentifier ? QJsonValue(QString::fromStdString(*bundleIdentifier)) : QJsonValue());
        doc.insert("applications", apps);
        return true;
    });
}

SimStatus SimWorkspaceDevice::setProcessPath(int pid, const std::optional<std::string>& path) {
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonObject paths = doc.value("processes").toObject();
        if (path) {
            paths.insert(key(pid), QString::fromStdString(*path));
        } else {
            paths.remove(key(pid));
        }
        doc.insert("processes", paths);
        return true;
    });
}

SimStatus SimWorkspaceDevice::removeProcess(int pid) {
    // Both tables change within one update. Removing a pid that a table lacks does nothing.
    return machine_->update(document, [&](QJsonObject& doc) {
        QJsonObject apps = doc.value("applications").toObject();
        QJsonObject paths = doc.value("processes").toObject();
        apps.remove(key(pid));
        paths.remove(key(pid));
        doc.insert("applications", apps);
        doc.insert("processes", paths);
        return true;
    });
}

std::optional<std::string> SimWorkspaceDevice::bundleIdentifier(int pid) const {
    return lookup(*machine_, "applications", pid);
}

std::optional<std::string> SimWorkspaceDevice::processPath(int pid) const {
    return lookup(*machine_, "processes", pid);
}

bool SimWorkspaceDevice::recordOpenedURL(const std::string& url) const {
    return appendSimLogLine(*machine_, openedLog, url);
}

std::vector<std::string> SimWorkspaceDevice::openedURLs() const {
    return machine_->readLog(openedLog);
}

std::vector<std::string> SimWorkspaceDevice::describe() const {
    std::vector<std::string> lines;
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        return {"workspace: " + doc.error};
    }
    const QJsonObject apps = doc.object.value("applications").toObject();
    // Keys are text and come in text order, so pid 10 is listed before pid 9.
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        lines.push_back("application " + it.key().toStdString() + " " +
                        (it.value().isString() ? it.value().toString().toStdString() : "(no bundle identifier)"));
    }
    const QJsonObject paths = doc.object.value("processes").toObject();
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        lines.push_back("process " + it.key().toStdString() + " " + it.value().toString().toStdString());
    }
    return lines;
}

} // namespace tavrin

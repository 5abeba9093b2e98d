#include "platform/sim/SimStateWatcher.h"

#include <QFileSystemWatcher>
#include <QString>

#include <sys/stat.h>
#include <vector>

namespace tavrin {

SimStateWatcher::SimStateWatcher(std::shared_ptr<SimMachine> machine)
    : machine_(std::move(machine)), watcher_(std::make_unique<QFileSystemWatcher>()) {
    watcher_->addPath(QString::fromStdString(machine_->directory()));
    // Every document write renames a temporary file into place, which the directory watch reports.
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, [this] { check(); });
}

SimStateWatcher::~SimStateWatcher() = default;

SimStateWatcher::WatchId SimStateWatcher::watch(const std::string& document, std::function<void()> onChange) {
    const WatchId id = nextId_++;
    const std::string path = machine_->path(document + ".json");
    watches_.emplace(id, Watch{path, signatureOf(path), std::move(onChange)});
    return id;
}

void SimStateWatcher::unwatch(WatchId id) {
    watches_.erase(id);
}

void SimStateWatcher::check() {
    std::vector<WatchId> changed;
    for (auto& [id, w] : watches_) {
        std::string now = signatureOf(w.path);
        if (now != w.signature) {
            w.signature = std::move(now);
            changed.push_back(id);
        }
    }
    for (const WatchId id : changed) {
        // A callback may unwatch itself or others.
        const auto it = watches_.find(id);
        if (it != watches_.end()) {
            const auto onChange = it->second.onChange;
            onChange();
        }
    }
}

std::string SimStateWatcher::signatureOf(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return "absent";
    }
    // A rename gives a new inode; the times and size catch anything else.
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

} // namespace tavrin

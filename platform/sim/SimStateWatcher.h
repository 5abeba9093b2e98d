#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QFileSystemWatcher;

namespace tavrin {

// Tells the application when a document of the state directory changed, whichever process changed it. Watches the
// directory through inotify (QFileSystemWatcher): no polling, nothing runs while nothing changes. Lives on the
// thread that created it, which must run a Qt event loop; callbacks run there.
class SimStateWatcher {
public:
    using WatchId = std::uint64_t;

    explicit SimStateWatcher(std::shared_ptr<SimMachine> machine);
    SimStateWatcher(const SimStateWatcher&) = delete;
    SimStateWatcher& operator=(const SimStateWatcher&) = delete;
    ~SimStateWatcher();

    // Calls onChange after the document (name without ".json") was written or removed. Returns a non-zero id.
    WatchId watch(const std::string& document, std::function<void()> onChange);
    void unwatch(WatchId id);
    // Checks every watched document now (what a directory change does).
    void check();

private:
    struct Watch {
        std::string path;
        std::string signature;
        std::function<void()> onChange;
    };
    std::string signatureOf(const std::string& path) const;

    std::shared_ptr<SimMachine> machine_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::map<WatchId, Watch> watches_;
    WatchId nextId_ = 1;
};

} // namespace tavrin

#pragma once

#include "platform/sim/machine/SimSharedPage.h"

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The outcome of a state operation: ok, or a one-line reason for the user.
struct SimStatus {
    bool ok = true;
    std::string error;

    static SimStatus success() { return {}; }
    static SimStatus failure(std::string reason) { return {false, std::move(reason)}; }
};

// A document as read: its object (empty when the document does not exist yet), or the reason it cannot be used.
struct SimDocument {
    QJsonObject object;
    std::string error;

    bool ok() const { return error.empty(); }
};

// The simulated MacBook's persistent state: one directory (0700, owned by the user) that outlives every process,
// as kernel state and the defaults database do. Devices keep their state in it as
//   documents  NAME.json  small JSON objects, replaced atomically (temporary file + rename) under the state lock;
//   pages      NAME.page  fixed-layout shared pages changed with atomics (state that signal handlers reach);
//   logs       NAME.log   append-only text, one line per event.
// Any number of processes may open the same directory at once. Opening refuses a directory that is not a
// simulator's, is reachable by other users or holds a corrupt file, so that state is never half-used.
class SimMachine {
public:
    class Locked;

    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;
    ~SimMachine();

    // Opens the state directory, creating it (and missing parents) when it does not exist. Null and a one-line
    // reason when refused.
    static std::shared_ptr<SimMachine> open(const std::string& directory, std::string& error);
    // Removes the simulator's files from a directory, so that the next open() starts a fresh machine. Refuses a
    // directory holding files the simulator does not write. Assertion files of live processes and the application's
    // channel are kept. With keepPages (a healthy machine whose devices reset their pages in place, while running
    // processes keep them mapped) the marker and pages stay and logs are emptied in place.
    static SimStatus wipe(const std::string& directory, bool keepPages);

    const std::string& directory() const { return directory_; }
    std::string path(std::string_view name) const;
    // A path to name short enough for a Unix socket address, even when the directory's own path is long.
    std::string socketPath(std::string_view name) const;

    // Reads a document (name without ".json").
    SimDocument read(std::string_view document) const;
    // Read-modify-write of one document under the state lock. change returns false to leave it untouched.
    // A corrupt document is refused, never overwritten.
    SimStatus update(std::string_view document, const std::function<bool(QJsonObject&)>& change);
    // Runs fn with the state lock held, for changes that span documents or must not race another process.
    SimStatus locked(const std::function<SimStatus(Locked&)>& fn);

    // Maps a shared page (name without ".page"), creating it with init under the state lock when missing.
    std::optional<SimSharedPage> page(std::string_view name, std::uint32_t magic, std::uint32_t version,
                                      std::size_t size, const std::function<void(void*)>& init, std::string& error);
    // Opens a log (name without ".log") for appending; the descriptor belongs to the caller. -1 on failure.
    int openLog(std::string_view name) const;
    // The lines of a log.
    std::vector<std::string> readLog(std::string_view name) const;
    // Empties a log in place (writers keep their descriptors).
    SimStatus truncateLog(std::string_view name) const;

    // Document access while the state lock is held (inside locked()).
    class Locked {
    public:
        SimDocument read(std::string_view document) const { return machine_.read(document); }
        SimStatus write(std::string_view document, const QJsonObject& object);
        SimStatus update(std::string_view document, const std::function<bool(QJsonObject&)>& change);
        SimStatus remove(std::string_view document);

    private:
        friend class SimMachine;
        explicit Locked(SimMachine& machine) : machine_(machine) {}
        SimMachine& machine_;
    };

private:
    SimMachine(std::string directory, int directoryFd);

    std::string directory_;
    int directoryFd_ = -1;
};

} // namespace tavrin

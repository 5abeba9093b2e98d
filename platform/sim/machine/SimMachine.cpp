#include "platform/sim/machine/SimMachine.h"

#include "core/FileIO.h"
#include "platform/sim/machine/SimUrlQueue.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

constexpr std::string_view markerName = "machine";
constexpr std::string_view markerText = "tavrin-sim state directory\nversion 1\n";
constexpr std::string_view lockName = "state.lock";
// Documents are small; a bigger file is not one of ours and is refused rather than read into memory.
constexpr std::size_t maxDocumentSize = 1 << 20;

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Files the simulator writes; a directory holding anything else is not wiped.
bool isSimulatorFile(std::string_view name) {
    return name == markerName || name == lockName || name == "app.sock" || name == "app.lock" ||
           endsWith(name, ".json") || endsWith(name, ".json.bad") || endsWith(name, ".page") ||
           endsWith(name, ".log") || endsWith(name, ".tmp") || startsWith(name, "assertion-");
}

// Empties a log in place, so that its writers keep their descriptors; a log never written is as empty as an emptied
// one.
SimStatus emptyLog(const std::string& file) {
    if (::truncate(file.c_str(), 0) != 0 && errno != ENOENT) {
        return SimStatus::failure("cannot empty " + file + ": " + FileIO::errorText(errno));
    }
    return SimStatus::success();
}

std::vector<std::string> entries(int dirFd) {
    std::vector<std::string> names;
    const int fd = ::dup(dirFd);
    if (fd < 0) {
        return names;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit, std::string& error) {
    FileIO::ReadResult read = FileIO::readRegularFileReporting(path, limit, false);
    if (read.tooLarge) {
        error = path + " is corrupt (too large)";
    } else if (!read.contents) {
        error = read.missing ? std::string() : path + ": " + read.error;
    }
    return std::move(read.contents);
}

// Replaces path atomically: readers see the old or the new content, never a mix. No flush: the simulated machine's
// state need not survive a crash of this machine, only of its processes.
SimStatus writeAtomically(const std::string& path, std::string_view content) {
    const FileIO::WriteResult written = FileIO::writeAtomically(path, content, {.mode = 0600, .flush = false});
    return written.ok ? SimStatus::success() : SimStatus::failure(path + ": " + written.error);
}

SimDocument parseDocument(const std::string& path, std::string_view text) {
    SimDocument doc;
    QJsonParseError parseError{};
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject()) {
        doc.error = path + " is corrupt (not a JSON object)";
        return doc;
    }
    doc.object = json.object();
    return doc;
}

// Holds the state lock (an exclusive flock of state.lock) for its lifetime. Each holder opens its own descriptor,
// so threads of one process exclude each other as other processes do.
class StateLock {
public:
    explicit StateLock(const std::string& directory) {
        fd_ =
            ::open((directory + "/" + std::string(lockName)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = directory + "/" + std::string(lockName) + ": " + FileIO::errorText(errno);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = "cannot lock " + directory + ": " + FileIO::errorText(errno);
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    ~StateLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

bool makeDirectories(const std::string& path, std::string& error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) {
            continue;
        }
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + partial + ": " + FileIO::errorText(errno);
            return false;
        }
    }
    return true;
}

std::string absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved =
        path.empty() ? std::filesystem::path() : std::filesystem::absolute(path, error);
    return error ? path : resolved.string();
}

// Opens the directory and checks that it belongs to this user alone. -1 and a reason otherwise.
int openOwnDirectory(const std::string& directory, bool create, std::string& error) {
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) {
        if (errno != ENOENT || !create) {
            error = "state directory " + directory + ": " + FileIO::errorText(errno);
            return -1;
        }
        if (!makeDirectories(directory, error)) {
            return -1;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = "state directory " + directory + " is not a directory";
        return -1;
    }
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "state directory " + directory + ": " + FileIO::errorText(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "state directory " + directory + " is not a directory";
        ::close(fd);
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        error = "state directory " + directory + " belongs to another user; refusing to use it";
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "state directory " + directory + " is reachable by other users (mode " + mode +
                "); run chmod 700 on it or choose another TAVRIN_SIM_DIR";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SimMachine::SimMachine(std::string directory, int directoryFd)
    : directory_(std::move(directory)), directoryFd_(directoryFd) {}

SimMachine::~SimMachine() {
    if (directoryFd_ >= 0) {
        ::close(directoryFd_);
    }
}

std::shared_ptr<SimMachine> SimMachine::open(const std::string& requested, std::string& error) {
    std::string directory = absolute(requested);
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    if (directory.empty()) {
        error = "no state directory: set TAVRIN_SIM_DIR";
        return nullptr;
    }
    const int fd = openOwnDirectory(directory, true, error);
    if (fd < 0) {
        return nullptr;
    }
    std::shared_ptr<SimMachine> machine(new SimMachine(directory, fd));
    const auto foreignDirectory = [&] {
        error = "state directory " + directory + " is not a simulator's (it holds files but no '" +
                std::string(markerName) + "' marker); empty it, choose another TAVRIN_SIM_DIR or run " +
                "'tavrin-sim reset'";
    };
    // Refuse a foreign directory before the lock file is made in it, so that a refusal leaves it untouched.
    if (::access(machine->path(markerName).c_str(), F_OK) != 0) {
        for (const std::string& name : entries(fd)) {
            if (name != lockName) {
                foreignDirectory();
                return nullptr;
            }
        }
    }
    StateLock lock(directory);
    if (!lock.held()) {
        error = lock.error();
        return nullptr;
    }
    const std::string markerPath = machine->path(markerName);
    std::string readError;
    const auto marker = readSmallFile(markerPath, 4096, readError);
    if (!marker) {
        if (!readError.empty()) {
            error = readError;
            return nullptr;
        }
        for (const std::string& name : entries(fd)) {
            if (name != lockName) {
                foreignDirectory();
                return nullptr;
            }
        }
        if (const SimStatus s = writeAtomically(markerPath, markerText); !s.ok) {
            error = s.error;
            return nullptr;
        }
        return machine;
    }
    if (*marker != markerText) {
        error = markerPath + " is corrupt or of another version; run 'tavrin-sim reset'";
        return nullptr;
    }
    for (const std::string& name : entries(fd)) {
        std::string fileError;
        if (endsWith(name, ".page") && !SimSharedPage::looksValid(machine->path(name), fileError)) {
            error = fileError + "; run 'tavrin-sim reset'";
            return nullptr;
        }
        // The URL queue is checked by whoever takes it, which sets a bad one aside: a bad queue stops no one.
        if (endsWith(name, ".json") && name != std::string(SimUrlQueue::document) + ".json") {
            const std::string p = machine->path(name);
            const auto text = readSmallFile(p, maxDocumentSize, fileError);
            const SimDocument doc = text ? parseDocument(p, *text) : SimDocument{{}, fileError};
            if (!doc.ok()) {
                error = doc.error + "; run 'tavrin-sim reset'";
                return nullptr;
            }
        }
    }
    return machine;
}

SimStatus SimMachine::wipe(const std::string& requested, bool keepPages) {
    std::string directory = absolute(requested);
    std::string error;
    const int fd = openOwnDirectory(directory, true, error);
    if (fd < 0) {
        return SimStatus::failure(error);
    }
    const std::vector<std::string> names = entries(fd);
    ::close(fd);
    for (const std::string& name : names) {
        if (!isSimulatorFile(name)) {
            return SimStatus::failure("state directory " + directory + " holds files the simulator did not write (" +
                                      name + "); not touching it");
        }
    }
    StateLock lock(directory);
    if (!lock.held()) {
        return SimStatus::failure(lock.error());
    }
    for (const std::string& name : names) {
        const std::string p = directory + "/" + name;
        if (name == lockName || name == "app.sock" || name == "app.lock" ||
            (keepPages && (name == markerName || endsWith(name, ".page")))) {
            continue;
        }
        if (keepPages && endsWith(name, ".log")) {
            // A log left full would be read back as this run's events.
            if (SimStatus emptied = emptyLog(p); !emptied.ok) {
                return emptied;
            }
            continue;
        }
        if (startsWith(name, "assertion-") && !endsWith(name, ".tmp")) {
            // An assertion file whose holder is alive stays: the assertion ends with its process.
            const int afd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            const bool live = afd >= 0 && ::flock(afd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (afd >= 0) {
                ::close(afd);
            }
            if (live) {
                continue;
            }
        }
        ::unlink(p.c_str());
    }
    return SimStatus::success();
}

std::string SimMachine::path(std::string_view name) const {
    return directory_ + "/" + std::string(name);
}

std::string SimMachine::socketPath(std::string_view name) const {
    std::string p = path(name);
    // sun_path holds 108 bytes; a long directory is reached through this process's descriptor of it.
    if (p.size() >= 100) {
        p = "/proc/self/fd/" + std::to_string(directoryFd_) + "/" + std::string(name);
    }
    return p;
}

SimDocument SimMachine::read(std::string_view document) const {
    const std::string p = path(std::string(document) + ".json");
    std::string error;
    const auto text = readSmallFile(p, maxDocumentSize, error);
    if (!text) {
        return SimDocument{{}, error};
    }
    return parseDocument(p, *text);
}

SimStatus SimMachine::update(std::string_view document, const std::function<bool(QJsonObject&)>& change) {
    return locked([&](Locked& l) { return l.update(document, change); });
}

SimStatus SimMachine::locked(const std::function<SimStatus(Locked&)>& fn) {
    StateLock lock(directory_);
    if (!lock.held()) {
        return SimStatus::failure(lock.error());
    }
    Locked l(*this);
    return fn(l);
}

SimStatus SimMachine::Locked::write(std::string_view document, const QJsonObject& object) {
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return writeAtomically(machine_.path(std::string(document) + ".json"),
                           std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

SimStatus SimMachine::Locked::update(std::string_view document, const std::function<bool(QJsonObject&)>& change) {
    SimDocument doc = read(document);
    if (!doc.ok()) {
        return SimStatus::failure(doc.error);
    }
    if (!change(doc.object)) {
        return SimStatus::success();
    }
    return write(document, doc.object);
}

SimStatus SimMachine::Locked::remove(std::string_view document) {
    const std::string p = machine_.path(std::string(document) + ".json");
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
        return SimStatus::failure(p + ": " + FileIO::errorText(errno));
    }
    return SimStatus::success();
}

std::optional<SimSharedPage> SimMachine::page(std::string_view name, std::uint32_t magic, std::uint32_t version,
                                              std::size_t size, const std::function<void(void*)>& init,
                                              std::string& error) {
    const std::string p = path(std::string(name) + ".page");
    if (::access(p.c_str(), F_OK) != 0) {
        StateLock lock(directory_);
        if (!lock.held()) {
            error = lock.error();
            return std::nullopt;
        }
        // Another process may have created it while this one waited for the lock.
        if (::access(p.c_str(), F_OK) != 0 && !SimSharedPage::create(p, magic, version, size, init, error)) {
            return std::nullopt;
        }
    }
    return SimSharedPage::map(p, magic, version, size, error);
}

int SimMachine::openLog(std::string_view name) const {
    const std::string p = path(std::string(name) + ".log");
    return ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

std::vector<std::string> SimMachine::readLog(std::string_view name) const {
    std::vector<std::string> lines;
    std::string error;
    const auto text = readSmallFile(path(std::string(name) + ".log"), std::size_t{64} << 20, error);
    if (!text) {
        return lines;
    }
    std::size_t start = 0;
    while (start < text->size()) {
        const std::size_t end = text->find('\n', start);
        if (end == std::string::npos) {
            break; // a line still being written
        }
        lines.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

SimStatus SimMachine::truncateLog(std::string_view name) const {
    return emptyLog(path(std::string(name) + ".log"));
}

} // namespace tavrin

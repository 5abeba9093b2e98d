/*
 * Simulates a kernel service whose state several processes share: an override flag, switches that
 * make calls fail or wait, assertions and properties. The flag, switches and counters live in a
 * mapped page changed with atomics, so callScalarMethod can work from a signal handler without the
 * state lock. An assertion is a file kept locked by its creator through a SimAssertionHold, and
 * assertions() takes an unlocked file for a dead one. Properties are kept in a JSON document under
 * the state lock. The simulated calls write their outcomes to one log, which calls() reads back.
 */
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "platform/sim/machine/SimPageField.h"

#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace tavrin {

namespace {

using simpage::consume;
using simpage::field;

constexpr std::uint32_t pageMagic = 0x44525654; // "TVRD"
constexpr std::uint32_t pageVersion = 1;
constexpr std::string_view pageName = "rootdomain";
constexpr std::string_view logName = "calls";
constexpr std::string_view propertiesDocument = "rootdomain";
constexpr std::string_view assertionPrefix = "assertion-";

// The fixed layout of rootdomain.page. Every field after the header is accessed only through std::atomic_ref.
struct RootDomainPage {
    // Processes map the same bytes, so moving or resizing a field changes what another process
    // finds there.
    SimPageHeader header;
    std::uint32_t servicePresent;
    std::uint32_t openFails;
    std::uint32_t overrideSet;
    // The three failure counters are signed because consume() works on std::int32_t. Each counts
    // the calls of its kind still to fail, and is taken down by one per failed call.
    std::int32_t failSets;
    std::int32_t failClears;
    std::int32_t failAssertions;
    // Holds for one clear only: the clear that finds it takes the value and leaves 0.
    std::uint32_t clearBlockSeconds;
    // The number for the next assertion, which also becomes part of its file name. 0 is skipped
    // because it stands for "no assertion" in a hold.
    std::uint32_t nextAssertionId;
};
// An atomic built on a hidden lock could deadlock when a signal interrupts the thread that holds
// it.
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free, "signal handlers need lock-free atomics");
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free, "signal handlers need lock-free atomics");

constexpr std::size_t pageSize = 4096;
static_assert(sizeof(RootDomainPage) <= pageSize);

RootDomainPage* pageOf(void* data) {
    return static_cast<RootDomainPage*>(data);
}

// Sets just the fields that start at something other than zero. It runs before the page is in use,
// under the state lock, so plain stores are enough here.
void initPage(void* data) {
    RootDomainPage* p = pageOf(data);
    p->servicePresent = 1;
    p->nextAssertionId = 1;
}

// Builds one log line without allocation or stdio, for use inside signal handlers.
class LineBuffer {
public:
    // The appending methods stop at 159 of the 160 bytes and cut the rest, which leaves room for
    // the newline that writeTo() adds.
    void text(const char* s) {
        while (*s != '\0' && n_ < sizeof buf_ - 1) {
            buf_[n_++] = *s++;
        }
    }
    // Digits come out lowest first, are padded with zeros and then copied in reverse. For 7 with
    // minDigits 3 the array holds 7, 0, 0 and the line gets "007". The largest 64-bit value has 20
    // digits, so 24 places suffice.
    void decimal(std::uint64_t v, int minDigits = 1) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 && count < 24);
        while (count < minDigits && count < 24) {
            digits[count++] = '0';
        }
        while (count > 0 && n_ < sizeof buf_ - 1) {
            buf_[n_++] = digits[--count];
        }
    }
    void hex32(std::uint32_t v) {
        text("0x");
        // Goes from the top four bits down and keeps leading zeros, so the width is fixed: 31 is
        // written as 0x0000001f.
        for (int shift = 28; shift >= 0; shift -= 4) {
            const unsigned d = (v >> shift) & 0xF;
            if (n_ < sizeof buf_ - 1) {
                buf_[n_++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            }
        }
    }
    // Ends the line and sends it; meant to be called once per buffer, since the newline is added
    // without a bounds check.
    void writeTo(int fd) {
        buf_[n_++] = '\n';
        // One write of a short line to an O_APPEND descriptor: lines of several processes never interleave.
        while (::write(fd, buf_, n_) < 0 && errno == EINTR) {
        }
    }

private:
    char buf_[160];
    std::size_t n_ = 0;
};

// Writes time, process, call and result, as in "1700000000.007 4242 set 0x00000000 signal".
// Everything is built on the stack, because callScalarMethod may bring a signal handler here. A
// negative descriptor turns logging off.
void logLine(int fd, const char* what, std::int32_t result, std::uint32_t id, bool fromSignal) {
    if (fd < 0) {
        return;
    }
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    LineBuffer line;
    line.decimal(static_cast<std::uint64_t>(ts.tv_sec));
    line.text(".");
    // Nanoseconds are cut to milliseconds and padded to three digits; without the padding, 7 ms
    // would read as ".7".
    line.decimal(static_cast<std::uint64_t>(ts.tv_nsec / 1000000), 3);
    line.text(" ");
    line.decimal(static_cast<std::uint64_t>(::getpid()));
    line.text(" ");
    line.text(what);
    line.text(" ");
    // The cast keeps the bit pattern, so a negative result such as -1 appears as 0xffffffff.
    line.hex32(static_cast<std::uint32_t>(result));
    // An id of 0 means there is none to show. callScalarMethod passes an unsupported selector
    // through the same parameter.
    if (id != 0) {
        line.text(" id=");
        line.decimal(id);
    }
    if (fromSignal) {
        line.text(" signal");
    }
    line.writeTo(fd);
}

void sleepSeconds(std::uint32_t seconds) {
    timespec left{static_cast<time_t>(seconds), 0};
    // nanosleep stores the unslept time back into left, so a 10-second wait interrupted after 3
    // seconds goes on for the remaining 7 rather than starting over.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The assertion file has one value per line, so a line break inside a type or name would shift the
// fields that parseAssertion() reads after it.
std::string oneLine(std::string s) {
    for (char& c : s) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return s;
}

// Expects pid, type, level and name on four lines, as createAssertion() writes them:
// "42\nT\n255\nN\n" gives pid 42, type T, level 255 and name N. Fewer than four lines give no
// assertion, and text after the fourth is ignored.
std::optional<SimAssertion> parseAssertion(std::uint32_t id, const std::string& text) {
    SimAssertion a;
    a.id = id;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size() && lines.size() < 4) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (lines.size() < 4) {
        return std::nullopt;
    }
    char* end = nullptr;
    a.pid = std::strtol(lines[0].c_str(), &end, 10);
    a.type = lines[1];
    a.level = static_cast<std::uint32_t>(std::strtoul(lines[2].c_str(), &end, 10));
    a.name = lines[3];
    return a;
}

} // namespace

// The source is left with id 0 and descriptor -1, so its destructor neither removes the file nor
// closes the lock that now belongs to this hold.
SimAssertionHold::SimAssertionHold(SimAssertionHold&& other) noexcept
    : id_(std::exchange(other.id_, 0)), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SimAssertionHold& SimAssertionHold::operator=(SimAssertionHold&& other) noexcept {
    if (this != &other) {
        // Ends the assertion held so far; otherwise its descriptor would leak and its file would
        // stay locked until the process exits.
        release();
        id_ = std::exchange(other.id_, 0);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

SimAssertionHold::~SimAssertionHold() {
    release();
}

// Closing the descriptor drops the lock. The fields are then reset, so a second call, or the
// destructor after an explicit release, does nothing.
void SimAssertionHold::release() {
    if (fd_ >= 0) {
        // Unlink before unlocking, so that no reader ever sees this file unlocked and takes it for stale.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    fd_ = -1;
    id_ = 0;
    path_.clear();
}

// Returns null with a reason in error when the page or the log cannot be opened. The log
// descriptor passes to the new device, whose destructor closes it.
std::unique_ptr<SimRootDomainDevice> SimRootDomainDevice::open(std::shared_ptr<SimMachine> machine,
                                                               std::string& error) {
    auto page = machine->page(pageName, pageMagic, pageVersion, pageSize, initPage, error);
    if (!page) {
        return nullptr;
    }
    const int fd = machine->openLog(logName);
    if (fd < 0) {
        error = machine->path("calls.log") + ": cannot open";
        return nullptr;
    }
    return std::unique_ptr<SimRootDomainDevice>(new SimRootDomainDevice(std::move(machine), std::move(*page), fd));
}

SimRootDomainDevice::SimRootDomainDevice(std::shared_ptr<SimMachine> machine, SimSharedPage page, int logFd)
    : machine_(std::move(machine)), page_(std::move(page)), logFd_(logFd) {}

SimRootDomainDevice::~SimRootDomainDevice() {
    if (logFd_ >= 0) {
        ::close(logFd_);
    }
}

void SimRootDomainDevice::setServicePresent(bool present) {
    field(pageOf(page_.data())->servicePresent).store(present ? 1 : 0);
}
void SimRootDomainDevice::setOpenFails(bool fails) {
    field(pageOf(page_.data())->openFails).store(fails ? 1 : 0);
}

// Replaces the pending count rather than adding to it: after 3 and then 1, one call fails. A
// negative count becomes 0, which cancels pending failures.
void SimRootDomainDevice::failNext(Failure kind, int count) {
    RootDomainPage* p = pageOf(page_.data());
    const std::int32_t n = count < 0 ? 0 : count;
    switch (kind) {
    case Failure::set:
        field(p->failSets).store(n);
        break;
    case Failure::clear:
        field(p->failClears).store(n);
        break;
    case Failure::assertion:
        field(p->failAssertions).store(n);
        break;
    }
}

void SimRootDomainDevice::setClearBlockSeconds(int seconds) {
    field(pageOf(page_.data())->clearBlockSeconds).store(seconds < 0 ? 0u : static_cast<std::uint32_t>(seconds));
}

// The page is changed field by field with atomics because other processes may have it mapped.
// nextAssertionId is left alone: live processes may still hold assertion files, and starting again
// at 1 could let a new assertion be renamed over one of them.
SimStatus SimRootDomainDevice::reset() {
    RootDomainPage* p = pageOf(page_.data());
    field(p->servicePresent).store(1);
    field(p->openFails).store(0);
    field(p->overrideSet).store(0);
    field(p->failSets).store(0);
    field(p->failClears).store(0);
    field(p->failAssertions).store(0);
    field(p->clearBlockSeconds).store(0);
    // The page has already been reset when this fails, but the properties are then left in place.
    if (SimStatus s = machine_->truncateLog(logName); !s.ok) {
        return s;
    }
    return machine_->locked([](SimMachine::Locked& l) { return l.remove(propertiesDocument); });
}

SimStatus SimRootDomainDevice::setProperty(const std::string& key, const QJsonValue& value) {
    return machine_->update(propertiesDocument, [&](QJsonObject& doc) {
        QJsonObject props = doc.value("properties").toObject();
        // A null or undefined value deletes the key, so property() reports it as absent instead of
        // returning a null.
        if (value.isNull() || value.isUndefined()) {
            props.remove(QString::fromStdString(key));
        } else {
            props.insert(QString::fromStdString(key), value);
        }
        doc.insert("properties", props);
        return true;
    });
}

bool SimRootDomainDevice::servicePresent() const {
    return field(pageOf(page_.data())->servicePresent).load() != 0;
}
bool SimRootDomainDevice::openFails() const {
    return field(pageOf(page_.data())->openFails).load() != 0;
}
bool SimRootDomainDevice::overrideSet() const {
    return field(pageOf(page_.data())->overrideSet).load() != 0;
}

// Reads without consuming, so looking at the counters does not alter which calls fail. The final
// return covers a value outside the enumeration.
int SimRootDomainDevice::pendingFailures(Failure kind) const {
    RootDomainPage* p = pageOf(page_.data());
    switch (kind) {
    case Failure::set:
        return field(p->failSets).load();
    case Failure::clear:
        return field(p->failClears).load();
    case Failure::assertion:
        return field(p->failAssertions).load();
    }
    return 0;
}

int SimRootDomainDevice::clearBlockSeconds() const {
    // The cast back cannot overflow for values stored by setClearBlockSeconds(), which come from a
    // non-negative int.
    return static_cast<int>(field(pageOf(page_.data())->clearBlockSeconds).load());
}

// Finds live assertions by trying each file's lock, and removes the files of dead processes on the
// way. A file that vanishes between listing and opening was released meanwhile and is skipped. The
// result is sorted by id because directory order is arbitrary.
std::vector<SimAssertion> SimRootDomainDevice::assertions() const {
    std::vector<SimAssertion> live;
    DIR* dir = ::opendir(machine_->directory().c_str());
    if (dir == nullptr) {
        return live;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The dot test leaves out the ".tmp" files of assertions still being created, which may
        // not be locked yet and would be deleted as stale.
        if (name.rfind(assertionPrefix, 0) == 0 && name.find('.') == std::string::npos) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string p = machine_->path(name);
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        // flock belongs to the open file description, and this open() made a new one, so the
        // attempt also conflicts with a hold in this same process. LOCK_NB makes a held lock fail
        // at once instead of waiting for the owner to release.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // Nobody holds it: its process died without releasing, and the assertion died with it.
            ::unlink(p.c_str());
            ::close(fd);
            continue;
        }
        char buffer[1024];
        // At most 1024 bytes are read, so a very long name is reported cut short.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
        ::close(fd);
        const auto id = static_cast<std::uint32_t>(std::strtoul(name.c_str() + assertionPrefix.size(), nullptr, 10));
        if (n > 0) {
            if (auto a = parseAssertion(id, std::string(buffer, static_cast<std::size_t>(n)))) {
                live.push_back(std::move(*a));
            }
        }
    }
    std::sort(live.begin(), live.end(), [](const SimAssertion& a, const SimAssertion& b) { return a.id < b.id; });
    return live;
}

std::vector<std::string> SimRootDomainDevice::calls() const {
    return machine_->readLog(logName);
}

// An empty optional means the key is not set, which includes the case of a document that does not
// exist yet.
std::optional<QJsonValue> SimRootDomainDevice::property(const std::string& key) const {
    const SimDocument doc = machine_->read(propertiesDocument);
    const QJsonObject props = doc.object.value("properties").toObject();
    const QString k = QString::fromStdString(key);
    if (!props.contains(k)) {
        return std::nullopt;
    }
    return props.value(k);
}

// Creates no connection object; the answer follows from the switches at this moment. A missing
// service is tested first, so it wins when both switches are set.
std::int32_t SimRootDomainDevice::openConnection() {
    std::int32_t result = kIOReturnSuccess;
    if (!servicePresent()) {
        result = kIOReturnNoDevice;
    } else if (openFails()) {
        result = kIOReturnNotPermitted;
    }
    log("open", result);
    return result;
}

void SimRootDomainDevice::closeConnection() {
    log("close", kIOReturnSuccess);
}

std::int32_t SimRootDomainDevice::callScalarMethod(std::uint32_t selector, std::uint64_t input) {
    return callScalarMethod(signalTarget(), selector, input, false);
}

// Reaches state only through target and allocates nothing, as a signal handler needs. A non-zero
// input sets the override, 0 clears it. A null page is answered before anything is touched or
// logged.
std::int32_t SimRootDomainDevice::callScalarMethod(const SignalTarget& target, std::uint32_t selector,
                                                   std::uint64_t input, bool fromSignal) {
    RootDomainPage* p = pageOf(target.page);
    if (p == nullptr) {
        return kIOReturnNotOpen;
    }
    if (selector != overrideSelector) {
        logLine(target.logFd, "method", kIOReturnUnsupported, selector, fromSignal);
        return kIOReturnUnsupported;
    }
    if (input != 0) {
        // A planned failure uses up one count and returns before the store, so the override keeps
        // its earlier value. The clear path below follows the same order.
        if (consume(p->failSets)) {
            logLine(target.logFd, "set", kIOReturnError, 0, fromSignal);
            return kIOReturnError;
        }
        field(p->overrideSet).store(1);
        logLine(target.logFd, "set", kIOReturnSuccess, 0, fromSignal);
        return kIOReturnSuccess;
    }
    // The exchange reads and zeroes in one step, so when two processes clear at once only one of
    // them waits. The override stays set during the wait, and a planned failure can still follow
    // it.
    if (const std::uint32_t block = field(p->clearBlockSeconds).exchange(0); block > 0) {
        sleepSeconds(block);
    }
    if (consume(p->failClears)) {
        logLine(target.logFd, "clear", kIOReturnError, 0, fromSignal);
        return kIOReturnError;
    }
    field(p->overrideSet).store(0);
    logLine(target.logFd, "clear", kIOReturnSuccess, 0, fromSignal);
    return kIOReturnSuccess;
}

// On success hold owns the new assertion. On failure hold is left untouched, so an assertion it
// already had stays alive.
std::int32_t SimRootDomainDevice::createAssertion(const std::string& type, std::uint32_t level, const std::string& name,
                                                  SimAssertionHold& hold) {
    RootDomainPage* p = pageOf(page_.data());
    // Tested before an id is taken, so a planned failure uses up no number.
    if (consume(p->failAssertions)) {
        log("assertion-create", kIOReturnError);
        return kIOReturnError;
    }
    std::uint32_t id = field(p->nextAssertionId).fetch_add(1);
    // The counter wraps from 4294967295 to 0, and releaseAssertion() would refuse a hold with id
    // 0, so the next number is taken instead.
    if (id == 0) {
        id = field(p->nextAssertionId).fetch_add(1);
    }
    const std::string finalPath = machine_->path(std::string(assertionPrefix) + std::to_string(id));
    const std::string temp = finalPath + ".tmp";
    // The temporary name is unlike any final one, so readers pass over the file while it is being
    // filled. O_TRUNC empties a leftover from an earlier attempt.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log("assertion-create", kIOReturnError);
        return kIOReturnError;
    }
    const std::string content =
        std::to_string(::getpid()) + "\n" + oneLine(type) + "\n" + std::to_string(level) + "\n" + oneLine(name) + "\n";
    // Locked before it gets its final name: a reader never sees a live assertion unlocked.
    const bool ok = ::flock(fd, LOCK_EX) == 0 &&
                    ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                    ::rename(temp.c_str(), finalPath.c_str()) == 0;
    // Closing also drops the lock if it was taken. The id stays used, which only leaves a gap in
    // the numbering.
    if (!ok) {
        ::unlink(temp.c_str());
        ::close(fd);
        log("assertion-create", kIOReturnError);
        return kIOReturnError;
    }
    // An earlier assertion in hold ends only now, when the new one is visible, so there is no
    // moment in between without either.
    hold.release();
    hold.id_ = id;
    hold.fd_ = fd;
    hold.path_ = finalPath;
    log("assertion-create", kIOReturnSuccess, id);
    return kIOReturnSuccess;
}

std::int32_t SimRootDomainDevice::releaseAssertion(SimAssertionHold& hold) {
    if (hold.id() == 0) {
        log("assertion-release", kIOReturnBadArgument);
        return kIOReturnBadArgument;
    }
    // Copied first because release() sets the hold's id to 0, and the log line needs the old
    // number.
    const std::uint32_t id = hold.id();
    hold.release();
    log("assertion-release", kIOReturnSuccess, id);
    return kIOReturnSuccess;
}

void SimRootDomainDevice::log(const char* what, std::int32_t result, std::uint32_t id) const {
    logLine(logFd_, what, result, id, false);
}

} // namespace tavrin

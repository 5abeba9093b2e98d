#include "Tavrin/app/TerminationSignals.h"

#include "Tavrin/override/OverrideConnection.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tavrin {

namespace {

// Write end of the self-pipe; read by the signal handlers only.
std::atomic<int> gQuitPipeWrite{-1};
// Set by a quit handler when it arms the alarm, cleared when the alarm is cancelled: a SIGALRM while it is set is
// the backstop firing, otherwise it came from outside.
std::atomic<bool> gQuitAlarmArmed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers need lock-free atomics");

constexpr int kCrashSignals[] = {
    SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGXCPU, SIGXFSZ, SIGSYS,
#ifdef SIGEMT
    SIGEMT,
#endif
};

const std::vector<int>& quitSignalList() {
    static const std::vector<int> list = [] {
        std::vector<int> found = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
#ifdef SIGSTKFLT
        found.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
        found.push_back(SIGPWR);
#endif
#ifdef SIGPOLL
        found.push_back(SIGPOLL); // terminates by default where it exists (it is SIGIO on Linux)
#endif
#ifdef SIGRTMIN
        for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) {
            found.push_back(signo);
        }
#endif
        return found;
    }();
    return list;
}

void crashHandler(int signo) {
    OverrideConnection::clearFromSignalHandler();
    // Die by the same signal so the pid file stays and the exit is seen as a crash.
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

void quitHandler(int signo) {
    const int savedErrno = errno;
    gQuitAlarmArmed.store(true);
    ::alarm(TerminationSignals::kQuitAlarmSeconds);
    OverrideConnection::clearFromSignalHandler();
    const int fd = gQuitPipeWrite.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void alarmHandler(int signo) {
    if (gQuitAlarmArmed.load()) {
        ::_exit(1);
    }
    quitHandler(signo);
}

void ignoreHandler(int) {}

void installHandler(int signo, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
}

bool makePipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

std::span<const int> TerminationSignals::crashSignals() {
    return kCrashSignals;
}

std::span<const int> TerminationSignals::quitSignals() {
    return quitSignalList();
}

std::unique_ptr<TerminationSignals> TerminationSignals::install(std::function<void()> onQuit) {
    // Without the pipe the handlers still clear the override; the quit then never reaches the main thread and the
    // alarm ends the process with the pid file kept, which the next launch treats as an unclean exit.
    int fds[2] = {-1, -1};
    if (makePipe(fds)) {
        gQuitPipeWrite.store(fds[1]);
    }
    std::unique_ptr<TerminationSignals> installed(new TerminationSignals(fds[0], std::move(onQuit)));

    for (int signo : crashSignals()) {
        installHandler(signo, crashHandler);
    }
    installHandler(SIGALRM, alarmHandler);
    // A write to a closed pipe or socket fails with EPIPE instead of ending the process.
    installHandler(SIGPIPE, ignoreHandler);
    for (int signo : quitSignals()) {
        installHandler(signo, quitHandler);
    }
    return installed;
}

TerminationSignals::TerminationSignals(int readFd, std::function<void()> onQuit)
    : readFd_(readFd), onQuit_(std::move(onQuit)) {
    if (readFd_ >= 0) {
        notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    }
}

TerminationSignals::~TerminationSignals() {
    // Back to the default actions before the pipe goes; the handlers would otherwise write to a closed descriptor.
    for (int signo : quitSignals()) {
        ::signal(signo, SIG_DFL);
    }
    const int writeFd = gQuitPipeWrite.exchange(-1);
    delete notifier_;
    if (readFd_ >= 0) {
        ::close(readFd_);
    }
    if (writeFd >= 0) {
        ::close(writeFd);
    }
}

void TerminationSignals::cancelAlarm() {
    gQuitAlarmArmed.store(false);
    ::alarm(0);
}

void TerminationSignals::drain() {
    unsigned char buffer[64];
    ssize_t n = 0;
    int received = 0;
    while ((n = ::read(readFd_, buffer, sizeof buffer)) > 0) {
        received += static_cast<int>(n);
    }
    // Signals that arrive together are one quit request, as a coalescing signal source delivers them.
    if (received > 0 && onQuit_) {
        onQuit_();
    }
}

} // namespace tavrin

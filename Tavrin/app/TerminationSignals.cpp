#include "Tavrin/app/TerminationSignals.h"

#include "Tavrin/override/OverrideConnection.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {

namespace {

// Write end of the self-pipe; read by the signal handlers only.
std::atomic<int> gQuitPipeWrite{-1};

void crashHandler(int signo) {
    OverrideConnection::clearFromSignalHandler();
    // Die by the same signal so the pid file stays and the exit is seen as a crash.
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

void alarmHandler(int) {
    ::_exit(1);
}

void quitHandler(int signo) {
    const int savedErrno = errno;
    ::alarm(TerminationSignals::kQuitAlarmSeconds);
    OverrideConnection::clearFromSignalHandler();
    const int fd = gQuitPipeWrite.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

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

std::unique_ptr<TerminationSignals> TerminationSignals::install(std::function<void()> onQuit) {
    // Without the pipe the handlers still clear the override; the quit then never reaches the main thread and the
    // alarm ends the process with the pid file kept, which the next launch treats as an unclean exit.
    int fds[2] = {-1, -1};
    if (makePipe(fds)) {
        gQuitPipeWrite.store(fds[1]);
    }
    std::unique_ptr<TerminationSignals> installed(new TerminationSignals(fds[0], std::move(onQuit)));

    for (int signo : {SIGABRT, SIGSEGV, SIGBUS}) {
        installHandler(signo, crashHandler);
    }
    installHandler(SIGALRM, alarmHandler);
    for (int signo : {SIGTERM, SIGINT}) {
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
    for (int signo : {SIGTERM, SIGINT}) {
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

#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <span>

class QSocketNotifier;

namespace tavrin {

// The handling of every signal whose default action ends the process, so that none of them leaves the lid-sleep
// override set:
//  - crash signals (those whose default action dumps core: SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
//    SIGSEGV, SIGXCPU, SIGXFSZ, SIGSYS): clear the override through the process-wide connection, then die by the
//    signal, so the pid file stays and the exit is seen as a crash;
//  - quit signals (those whose default action terminates: SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGVTALRM,
//    SIGPROF, the real-time signals and the OS's own): start a 5-second alarm, clear the override, and hand onQuit
//    to the main queue;
//  - SIGALRM: once the quit alarm is armed, exit at once with status 1 (the backstop of a quit that hangs); before
//    that, one sent from outside is a quit signal;
//  - SIGPIPE: ignored (a handler that does nothing, so that child processes still start with the default action).
// The handlers use only async-signal-safe calls; the quit reaches the main thread through a self-pipe watched by a
// socket notifier (the signal event source). One instance per process, kept for the life of the process.
class TerminationSignals final : public QObject {
public:
    static constexpr unsigned kQuitAlarmSeconds = 5;

    // Installs every handler; onQuit runs on the main thread when quit signals arrive (signals that arrive together
    // count once).
    static std::unique_ptr<TerminationSignals> install(std::function<void()> onQuit);
    ~TerminationSignals() override;

    // Cancels a pending quit alarm; a SIGALRM after this is a quit signal again.
    static void cancelAlarm();

    // The signals handled as crash signals and as quit signals (SIGALRM not included), on this OS.
    static std::span<const int> crashSignals();
    static std::span<const int> quitSignals();

private:
    TerminationSignals(int readFd, std::function<void()> onQuit);
    void drain();

    int readFd_;
    std::function<void()> onQuit_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavrin

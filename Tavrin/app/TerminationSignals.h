#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tavrin {

// The termination and crash signal handling of the application:
//  - SIGABRT, SIGSEGV, SIGBUS: clear the override through the process-wide connection, then die by the signal;
//  - SIGALRM: exit at once with status 1 (the backstop of a quit that hangs);
//  - SIGTERM, SIGINT: start a 5-second alarm, clear the override, and hand onQuit to the main queue.
// The handlers use only async-signal-safe calls; the quit reaches the main thread through a self-pipe watched by a
// socket notifier (the signal event source). One instance per process, kept for the life of the process.
class TerminationSignals final : public QObject {
public:
    static constexpr unsigned kQuitAlarmSeconds = 5;

    // Installs every handler; onQuit runs on the main thread when termination signals arrive (signals that arrive
    // together count once).
    static std::unique_ptr<TerminationSignals> install(std::function<void()> onQuit);
    ~TerminationSignals() override;

    // Cancels a pending quit alarm.
    static void cancelAlarm();

private:
    TerminationSignals(int readFd, std::function<void()> onQuit);
    void drain();

    int readFd_;
    std::function<void()> onQuit_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavrin

#include "platform/qt/QtProcessExits.h"

#include "core/os/ProcessExit.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tavrin {

namespace {

class DescriptorWatch final : public ProcessExits::Watch {
public:
    // fd < 0: the process is already gone, and onExit runs on the next turn of the loop.
    DescriptorWatch(int fd, std::function<void()> onExit) : fd_(fd), onExit_(std::move(onExit)) {
        if (fd_ >= 0) {
            notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, &context_);
            QObject::connect(notifier_, &QSocketNotifier::activated, &context_, [this] { fire(); });
        } else {
            QTimer::singleShot(0, &context_, [this] { fire(); });
        }
    }
    ~DescriptorWatch() override {
        delete notifier_;
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

private:
    void fire() {
        if (notifier_ != nullptr) {
            notifier_->setEnabled(false);
        }
        // Once only; the callback may destroy this watch.
        if (auto fn = std::exchange(onExit_, nullptr)) {
            fn();
        }
    }

    int fd_;
    std::function<void()> onExit_;
    QObject context_; // the receiver of the notifier and the timer: gone with the watch
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

std::unique_ptr<ProcessExits::Watch> QtProcessExits::watch(int pid, std::function<void()> onExit) {
    const int fd = os::openExitDescriptor(pid);
    if (fd < 0 && errno != ESRCH) {
        return nullptr;
    }
    return std::make_unique<DescriptorWatch>(fd, std::move(onExit));
}

} // namespace tavrin

#pragma once

#include "Tavrin/ports/ProcessExits.h"

namespace tavrin {

// Process exits through the OS's exit descriptor (a pidfd, a kqueue) watched by a socket notifier on the Qt loop.
class QtProcessExits final : public ProcessExits {
public:
    std::unique_ptr<Watch> watch(int pid, std::function<void()> onExit) override;
};

} // namespace tavrin

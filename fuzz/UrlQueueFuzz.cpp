// The queued-URL document as the application takes it at launch: any bytes in "url-queue.json" give a usable queue
// within its bounds or a reason and no URLs, and every queued URL goes through the URL parser without harm.
#include "Tavrin/automation/AutomationURL.h"
#include "platform/sim/machine/SimMachine.h"
#include "platform/sim/machine/SimUrlQueue.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::shared_ptr<tavrin::SimMachine> machine() {
    static const std::shared_ptr<tavrin::SimMachine> opened = [] {
        char pattern[] = "/tmp/tavrin-fuzz-queue-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        std::string error;
        auto m = dir != nullptr ? tavrin::SimMachine::open(dir, error) : nullptr;
        if (!m) {
            std::abort();
        }
        return m;
    }();
    return opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto m = machine();
    const std::string path = m->directory() + "/" + std::string(tavrin::SimUrlQueue::document) + ".json";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tavrin::SimUrlQueue::Contents queue = tavrin::SimUrlQueue::peek(*m);
    if (!queue.unusable.empty()) {
        if (!queue.urls.empty()) {
            std::abort(); // an unusable queue yields nothing
        }
        return 0;
    }
    std::size_t bytes = 0;
    for (const std::string& url : queue.urls) {
        bytes += url.size();
        (void)tavrin::AutomationURL::parse(url);
    }
    if (queue.urls.size() > tavrin::SimUrlQueue::maxUrls || bytes > tavrin::SimUrlQueue::maxBytes) {
        std::abort(); // a usable queue is within its bounds
    }
    return 0;
}

#include "platform/linux/X11DisplaySleep.h"

#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <unistd.h>

#include <utility>

namespace tavrin {

namespace {

// Xlib's default handler ends the process on a protocol error; a refused request only fails this one.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// 0 when the server reports the displays off; 1 when it refused; 2 when it has no DPMS.
int forceOff(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    if (DPMSQueryExtension(display, &eventBase, &errorBase) == 0 || DPMSCapable(display) == 0) {
        return 2;
    }
    CARD16 level = 0;
    BOOL enabled = 0;
    DPMSInfo(display, &level, &enabled);
    if (enabled == 0) {
        DPMSEnable(display);
    }
    DPMSForceLevel(display, DPMSModeOff);
    XSync(display, False);
    DPMSInfo(display, &level, &enabled);
    return enabled != 0 && level == DPMSModeOff ? 0 : 1;
}

} // namespace

X11DisplaySleep::X11DisplaySleep(std::string display) : display_(std::move(display)) {}

bool X11DisplaySleep::available(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) {
        return false;
    }
    int eventBase = 0;
    int errorBase = 0;
    const bool capable = DPMSQueryExtension(display, &eventBase, &errorBase) != 0 && DPMSCapable(display) != 0;
    XCloseDisplay(display);
    return capable;
}

X11DisplaySleep::~X11DisplaySleep() = default;

DisplaySleepStart X11DisplaySleep::turnOff(std::function<void(const DisplaySleepEnd&)> done) {
    Display* display = XOpenDisplay(display_.empty() ? nullptr : display_.c_str());
    if (display == nullptr) {
        return {0, "cannot open the X display " + (display_.empty() ? std::string("$DISPLAY") : display_)};
    }
    const auto previous = XSetErrorHandler(ignoreError);
    const int status = forceOff(display);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (status == 2) {
        return {0, "the X server has no DPMS"};
    }
    QTimer::singleShot(0, context_.get(), [done = std::move(done), status] { done(DisplaySleepEnd{status}); });
    // Done in this process, which is therefore the requester of record.
    return {static_cast<int>(::getpid()), {}};
}

} // namespace tavrin

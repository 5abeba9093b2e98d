#pragma once

#include <QVariantList>

#include <memory>
#include <string>

namespace tavrinctl {

// One request to Tavrin: a method of its automation interface ("Arm", "Status", "OpenURL", ...) and its arguments.
struct Request {
    std::string method;
    QVariantList arguments;
    // Start Tavrin when it is not running (and wait until it can answer).
    bool startApplication = false;
};

struct Reply {
    enum class Outcome {
        answered,   // text is the answer, state the state word after it
        refused,    // Tavrin is running and said no; text is why
        notRunning, // Tavrin is not running and was not (or could not be) started; text says which
        failed,     // no usable answer (no reply in time, an interface it does not know); text says what happened
    };
    Outcome outcome = Outcome::failed;
    std::string text;
    std::string state;
};

// How tavrinctl reaches Tavrin on this platform.
class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    virtual ~Transport() = default;

    virtual Reply call(const Request& request) = 0;
};

// The transport of the platform this tavrinctl is built for.
std::unique_ptr<Transport> makePlatformTransport();

} // namespace tavrinctl

#pragma once

#include "platform/sim/SimChannelServer.h"
#include "platform/sim/ui/SimPersonInput.h"
#include "platform/sim/ui/SimWindowOrder.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace tavrin {

// The application's end of tavrin-sim's ui commands: lists windows and controls, acts on them as a person would
// (SimPersonInput) and sends pictures back in pieces (SimUiTopics). Pictures go to tavrin-sim, which writes the
// file: the application never writes to a path a client names.
class SimUiInstrument {
public:
    using SetHandler = std::function<void(const char* topic, SimChannelServer::Handler handler)>;
    // Registers the topics through setHandler (the channel's); the handlers own the instrument, so it lives as long
    // as the channel keeps them.
    static void install(const SetHandler& setHandler);

private:
    using Respond = SimChannelServer::Respond;

    void windows(const QJsonObject& request, const Respond& respond);
    void tree(const QJsonObject& request, const Respond& respond);
    void press(const QJsonObject& request, const Respond& respond);
    void set(const QJsonObject& request, const Respond& respond);
    void hover(const QJsonObject& request, const Respond& respond);
    void key(const QJsonObject& request, const Respond& respond);
    void close(const QJsonObject& request, const Respond& respond);
    void screenshot(const QJsonObject& request, const Respond& respond);
    void screen(const QJsonObject& request, const Respond& respond);
    void capture(const QJsonObject& request, const Respond& respond);

    // Keeps the picture for the following pieces and answers with the first.
    void startCapture(QByteArray png, const Respond& respond);

    SimPersonInput person_;
    SimWindowOrder order_;
    // The one picture being fetched; a new one replaces it.
    struct Capture {
        std::uint64_t id = 0;
        QByteArray png;
    };
    std::optional<Capture> capture_;
    std::uint64_t nextCaptureId_ = 1;
};

} // namespace tavrin

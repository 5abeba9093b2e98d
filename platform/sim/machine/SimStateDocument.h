#pragma once

#include "platform/sim/machine/SimMachine.h"

#include <QJsonObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// A device whose whole state is one small struct kept in one document: decode reads a (possibly empty or
// hand-edited) object into the struct, encode writes it back. Both devices and tavrin-sim go through these two.
template <class State> struct SimStateDocument {
    using Decode = State (*)(const QJsonObject&);
    using Encode = QJsonObject (*)(const State&);

    // The state; the fresh one when the document does not exist, none (and error) when it cannot be read.
    static std::optional<State> read(const SimMachine& machine, std::string_view document, Decode decode,
                                     std::string& error) {
        const SimDocument doc = machine.read(document);
        if (!doc.ok()) {
            error = doc.error;
            return std::nullopt;
        }
        return decode(doc.object);
    }

    // Read-modify-write under the state lock.
    static SimStatus change(SimMachine& machine, std::string_view document, Decode decode, Encode encode,
                            const std::function<void(State&)>& fn) {
        return machine.update(document, [&](QJsonObject& doc) {
            State s = decode(doc);
            fn(s);
            doc = encode(s);
            return true;
        });
    }
};

} // namespace tavrin

/*
 * Stores and returns the pasteboard's text, refusing oversized text before the document is
 * touched, so the earlier content stays.
 */
#include "platform/sim/desktop/SimPasteboardDevice.h"

namespace tavrin {

SimStatus SimPasteboardDevice::setText(const std::string& text) const {
    // The limit counts bytes, not characters: 262144 bytes pass, 262145 are refused.
    if (text.size() > maxTextSize) {
        return SimStatus::failure("pasteboard text too large (" + std::to_string(text.size()) + " bytes, at most " +
                                  std::to_string(maxTextSize) + ")");
    }
    return machine_->update(document, [&](QJsonObject& doc) {
        // Assigning a new object also drops any other keys.
        doc = QJsonObject{{"text", QString::fromStdString(text)}};
        return true;
    });
}

std::string SimPasteboardDevice::text(std::string& error) const {
    const SimDocument doc = machine_->read(document);
    if (!doc.ok()) {
        error = doc.error;
        return {};
    }
    return doc.object.value("text").toString().toStdString();
}

} // namespace tavrin

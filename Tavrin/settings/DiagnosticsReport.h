#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The text "Copy diagnostics for support" puts on the pasteboard: the version and build ("?" when unknown), the
// OS version string as the system gives it, the model, an empty line, then the log's recent tail unchanged.
struct DiagnosticsReport {
    static std::string compose(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build,
                               const std::string& osVersion, const std::string& model, const std::string& logTail);
};

} // namespace tavrin

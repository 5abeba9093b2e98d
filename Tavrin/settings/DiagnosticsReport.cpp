/*
 * Joins the report as plain text: version, system and model on a line each, a blank line, then the
 * log tail unchanged. A missing version or build reads "?".
 */
#include "Tavrin/settings/DiagnosticsReport.h"

namespace tavrin {

std::string DiagnosticsReport::compose(const std::optional<std::string>& shortVersion,
                                       const std::optional<std::string>& build, const std::string& osVersion,
                                       const std::string& model, const std::string& logTail) {
    return "Tavrin " + shortVersion.value_or("?") + " (build " + build.value_or("?") + ")\n" + "macOS " + osVersion +
           "\n" + "Model " + model + "\n\n" + logTail;
}

} // namespace tavrin

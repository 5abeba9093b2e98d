#pragma once

#include <string>

namespace tavrin {

// The launchd service target of a per-user agent of this user: "gui/<uid>/<label>".
std::string serviceTarget(const std::string& label);

} // namespace tavrin

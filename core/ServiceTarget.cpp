#include "core/ServiceTarget.h"

#include <unistd.h>

namespace tavrin {

std::string serviceTarget(const std::string& label) {
    return "gui/" + std::to_string(::getuid()) + "/" + label;
}

} // namespace tavrin

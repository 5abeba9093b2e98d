#pragma once

#include <string>

namespace tavrin::os {

// Names the calling thread for debuggers and process listings. Linux keeps the first 15 characters.
void nameCurrentThread(const std::string& name);

} // namespace tavrin::os

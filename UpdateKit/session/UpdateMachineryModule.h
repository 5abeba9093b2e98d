#pragma once

#include "UpdateKit/session/UpdateMachinery.h"

#include <filesystem>

namespace updatekit {

// The machinery as the application carries it: a module beside its executable (StandardUpdateMachinery and the
// libraries it needs), loaded when the updater first asks and kept loaded for the life of the process. The module
// is named by an absolute path only, never looked up on a search path. Its entry points are
// tavrin_updatekit_module_key() and tavrin_updatekit_make_machinery() (machinery/UpdateMachineryModuleEntry.cpp).
class UpdateMachineryModule {
public:
    // Where the module lies in a bundle, beside Contents/MacOS.
    static constexpr const char* kBundlePath = "Contents/PlugIns/libTavrinUpdateKit.so";

    // This build's key for the interface the module is reached through. A module with another key (another
    // version's, say one installed under a copy that is still running) is refused rather than called.
    static const char* key();

    static MachineryResult load(const std::filesystem::path& module);
    // A factory that loads the module at module (absolute) when it is called.
    static UpdateMachineryFactory factory(std::filesystem::path module);
};

} // namespace updatekit

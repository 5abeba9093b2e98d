// A module that looks like the updater's but belongs to another build: its key differs, and it must never be asked
// for machinery (it would end the process).
#include <QtGlobal>

#include <cstdlib>

namespace updatekit {
class UpdateMachinery;
}

extern "C" Q_DECL_EXPORT const char* tavrin_updatekit_module_key() {
    return "0.0.0+another-build";
}

extern "C" Q_DECL_EXPORT updatekit::UpdateMachinery* tavrin_updatekit_make_machinery() {
    std::abort();
}

// The module's entry points, found by name by UpdateMachineryModule; nothing else of the module is exported.
#include "UpdateKit/machinery/StandardUpdateMachinery.h"

#include <QtGlobal>

#include <new>

#ifndef TAVRIN_UPDATEKIT_MODULE_KEY
#define TAVRIN_UPDATEKIT_MODULE_KEY "unkeyed"
#endif

extern "C" Q_DECL_EXPORT const char* tavrin_updatekit_module_key() {
    return TAVRIN_UPDATEKIT_MODULE_KEY;
}

// The caller owns what it gets and deletes it through UpdateMachinery's virtual destructor; the module stays loaded.
extern "C" Q_DECL_EXPORT updatekit::UpdateMachinery* tavrin_updatekit_make_machinery() {
    return new (std::nothrow) updatekit::StandardUpdateMachinery;
}

#include "UpdateKit/session/UpdateMachineryModule.h"

#include <QLibrary>

#include <cstring>
#include <system_error>

#ifndef TAVRIN_UPDATEKIT_MODULE_KEY
// Only a compile check outside the build defines none; the build gives the loader and the module the same key.
#define TAVRIN_UPDATEKIT_MODULE_KEY "unkeyed"
#endif

namespace updatekit {

const char* UpdateMachineryModule::key() {
    return TAVRIN_UPDATEKIT_MODULE_KEY;
}

MachineryResult UpdateMachineryModule::load(const std::filesystem::path& module) {
    const QString shown = QString::fromStdString(module.string());
    if (!module.is_absolute()) {
        return {nullptr, QStringLiteral("the module path %1 is not absolute").arg(shown)};
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(module, ec)) {
        return {nullptr, QStringLiteral("%1 is missing").arg(shown)};
    }
    // Kept loaded for good: what it made (a fetcher's objects and their Qt meta-objects) may outlive any owner here.
    QLibrary library(shown);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        return {nullptr, QStringLiteral("%1 could not be loaded: %2").arg(shown, library.errorString())};
    }
    using KeyFunction = const char* (*)();
    using MakeFunction = UpdateMachinery* (*)();
    const auto moduleKey = reinterpret_cast<KeyFunction>(library.resolve("tavrin_updatekit_module_key"));
    const char* theirs = moduleKey != nullptr ? moduleKey() : nullptr;
    if (theirs == nullptr || std::strcmp(theirs, key()) != 0) {
        return {nullptr, QStringLiteral("%1 belongs to another build (key %2, this build's is %3)")
                             .arg(shown, theirs != nullptr ? QString::fromUtf8(theirs) : QStringLiteral("none"),
                                  QString::fromUtf8(key()))};
    }
    const auto make = reinterpret_cast<MakeFunction>(library.resolve("tavrin_updatekit_make_machinery"));
    UpdateMachinery* made = make != nullptr ? make() : nullptr;
    if (made == nullptr) {
        return {nullptr, QStringLiteral("%1 made no machinery").arg(shown)};
    }
    return {std::shared_ptr<UpdateMachinery>(made), {}};
}

UpdateMachineryFactory UpdateMachineryModule::factory(std::filesystem::path module) {
    return [module = std::move(module)] { return load(module); };
}

} // namespace updatekit

/*
 * Opens the physics module and hands out its call table. The module path is built from the
 * resolved /proc/self/exe plus the module name; the VeskModelPhysicsCalls entry is then bound and
 * called to get the table. Any failure writes one log line and yields null. ModelPhysics keeps the
 * result in a function-local static, so loading happens on the first call only and a null result
 * is never retried.
 */
#include "rezov/model/model_physics.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/shared_library.h"
#include "rezov/base/log.h"

namespace {

constexpr const char *kModuleName = "vesk-model-physics.so";

void LogUnavailable(const std::string &reason) {
    WriteLogUtf8(
        ("Model physics: the physics module could not be opened, models have no physics: " + reason + "\n").c_str());
}

const ModelPhysicsCalls *LoadModelPhysics() {
    // The module lies beside the executable itself (links to it resolved).
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        LogUnavailable("the executable's folder is unknown (" + error.message() + ")");
        return nullptr;
    }
    const std::string path = (executable.parent_path() / kModuleName).string();
    SharedLibraries module({path.c_str()});
    decltype(&VeskModelPhysicsCalls) entry = nullptr;
    if (!module.Bind(entry, "VeskModelPhysicsCalls")) {
        LogUnavailable(module.Error());
        return nullptr;
    }
    // The table pointer comes from the module itself.
    return entry();
}

} // namespace

const ModelPhysicsCalls *ModelPhysics() {
    // Initialising a local static happens once, even when first calls arrive from several threads
    // at the same time.
    static const ModelPhysicsCalls *const calls = LoadModelPhysics();
    return calls;
}

/*
 * Opens libraries with dlopen and resolves names with dlsym across their handles in order, keeping
 * the first failure's text in error_.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

SharedLibraries::SharedLibraries(std::initializer_list<const char *> names) {
    for (const char *name : names) {
        void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char *reason = dlerror();
            error_ = reason != nullptr ? reason : std::string(name) + " cannot be opened";
            return;
        }
        handles_.push_back(handle);
    }
}

void *SharedLibraries::Find(const char *name) {
    if (!error_.empty()) {
        return nullptr;
    }
    for (void *handle : handles_) {
        if (void *entry = dlsym(handle, name)) {
            return entry;
        }
    }
    // A missing function also sets error_, so afterwards Opened is false and every later Find
    // returns null.
    error_ = std::string(name) + " is missing";
    return nullptr;
}

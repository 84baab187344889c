// Libraries a feature opens when it is first used instead of at program
// start (the stand-in for loading a module and finding its entries by name):
// a set of libraries opened together, local to their caller and kept open for
// the run, whose functions fill a table of pointers typed from the library's
// own header.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

class SharedLibraries {
public:
    // Opens each library in turn (a soname, found as the system finds
    // libraries, or a path); stops at the first that cannot be opened.
    explicit SharedLibraries(std::initializer_list<const char *> names);

    bool Opened() const { return error_.empty(); }
    // Why a library could not be opened or a function was missing; empty
    // while nothing failed.
    const std::string &Error() const { return error_; }

    // Points entry at the function `name` of the first library that has it.
    // False, with entry null, when the libraries are not open or none has it.
    template <typename Function> bool Bind(Function *&entry, const char *name) {
        entry = reinterpret_cast<Function *>(Find(name));
        return entry != nullptr;
    }

private:
    void *Find(const char *name);

    std::vector<void *> handles_;
    std::string error_;
};

// A table member for one function, typed from the library's declaration.
#define VESK_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;

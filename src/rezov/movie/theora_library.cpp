/*
 * Opens the Theora decoder library on the first call to Theora(), binds each listed function by
 * name, and logs once when it cannot be opened.
 */
#include "rezov/movie/theora_library.h"

#include <string>

#include "rezov/base/log.h"

namespace {

TheoraLibrary LoadTheora() {
    TheoraLibrary library;
    SharedLibraries theora({"libtheoradec.so.1"});
#define VESK_THEORA_BIND(name) theora.Bind(library.name, #name) &&
    // Each Bind is joined with &&, so binding stops at the first name that fails, and the trailing
    // true ends the chain.
    library.loaded = VESK_THEORA_FUNCTIONS(VESK_THEORA_BIND) true;
#undef VESK_THEORA_BIND
    if (!library.loaded) {
        WriteLogUtf8(
            ("Theora: libtheora could not be opened, Ogg Theora movies open only through the media framework: " +
             theora.Error() + "\n")
                .c_str());
    }
    return library;
}

} // namespace

const TheoraLibrary &Theora() {
    static const TheoraLibrary library = LoadTheora();
    return library;
}

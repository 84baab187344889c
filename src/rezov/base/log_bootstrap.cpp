// Early log output used until the full log writer is in place: every line goes
// to standard error unchanged.
#include <cstdio>

#include "rezov/base/log.h"

int WriteLogUtf8(const char* text) {
    if (text != nullptr) {
        std::fputs(text, stderr);
    }
    return 0;
}

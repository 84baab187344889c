// Formatted log lines of the Direct3D 9 back end.
#pragma once

#include <cstdio>

#include "rezov/base/log.h"

template <class... Args> void D3D9Logf(const char *format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    WriteLogUtf8(text);
}

/*
 * Formats printf-style text into a std::string by measuring first, then writing.
 */
#include "game/shell/format_text.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measure;
    // Measures with a copy because a va_list can be consumed only once. A negative result (format
    // error) or zero length gives an empty string.
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    return text;
}

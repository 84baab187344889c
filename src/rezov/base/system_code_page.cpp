/*
 * Converts between a code page and UTF-16 through the platform layer, with two calls in each
 * direction. The first call, with no output buffer, gives the needed length, and the second fills
 * a string of that size, which is then cut to the count actually written. A count of 0 or less
 * yields an empty string.
 */
#include "rezov/base/system_code_page.h"

#include "platform/codepage.h"

bool IsSystemCodePage(uint32_t codePage) {
    return IsSupportedCodePage(codePage);
}

std::u16string SystemCodePageToWide(uint32_t codePage, std::string_view text) {
    const long needed = CodePageToUtf16(codePage, text.data(), text.size(), false, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    const long written = CodePageToUtf16(codePage, text.data(), text.size(), false, wide.data(), wide.size());
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return wide;
}

std::string SystemWideToCodePage(uint32_t codePage, std::u16string_view text) {
    const long needed = Utf16ToCodePage(codePage, text.data(), text.size(), nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::string bytes(static_cast<size_t>(needed), '\0');
    const long written = Utf16ToCodePage(codePage, text.data(), text.size(), bytes.data(), bytes.size());
    bytes.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return bytes;
}

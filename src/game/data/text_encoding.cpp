/*
 * Converts text between UTF-8, UTF-16 and the code page named by a locale string, always passing
 * through UTF-16 because the system calls convert only between a code page and wide text. Every
 * conversion result is cut at its first zero. The pointer-returning conversions keep their results
 * in a thread-local ring of slots, one ring per function. The string-returning ones give the
 * caller its own string, and CodePageTextToUtf8 converts only the text between escape blocks.
 * GameCharset picks the locale name from CharsetLocaleNames.
 */
#include "game/data/text_encoding.h"

#include <array>
#include <cstring>
#include <string_view>

#include "rezov/base/system_code_page.h"

const char *const CharsetLocaleNames[kCharsetCount] = {
    "jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936", "ENU_USA.1252", "DEU_DEU.1252",
};

int32_t GameCharset = 1;

namespace {

constexpr uint32_t kUtf8CodePage = 65001;
constexpr int kRingSize = 10;

// Ten results of one function. Thread-local, so the download worker's calls
// never overwrite the main thread's results.
template <typename Text> struct ResultRing {
    std::array<Text, kRingSize> slots;
    int index = 0;

    const typename Text::value_type *Store(Text &&text) {
        // The index advances before the store, so the first call fills slot 1 and slot 0 is first
        // written on the tenth call. A returned pointer is overwritten when the index comes round
        // again, ten stores later.
        index = (index + 1) % kRingSize;
        slots[index] = std::move(text);
        return slots[index].c_str();
    }
};

std::string_view View(const char *text) {
    // Null becomes an empty view, so no conversion below needs its own null check.
    return text != nullptr ? std::string_view(text) : std::string_view();
}

std::u16string_view View(const char16_t *text) {
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The system conversion stops at nothing; these texts end at their first zero.
std::u16string UntilZero(std::u16string text) {
    // For example, "ab\0cd" comes back as "ab".
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) {
        text.resize(zero);
    }
    return text;
}

std::string UntilZero(std::string text) {
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    return text;
}

std::string ConvertCodePageToUtf8(std::string_view text, const char *localeName) {
    // Both steps use the same UntilZero cut only at the end, so a zero produced in the middle also
    // ends the UTF-8 result.
    const std::u16string wide = SystemCodePageToWide(CodePageOfLocaleName(localeName), text);
    return UntilZero(SystemWideToCodePage(kUtf8CodePage, wide));
}

} // namespace

const char *GameCharsetLocaleName() {
    // For example, a GameCharset of 9 or -1 reads entry 1, "jpn_jpn.932".
    const int32_t index = GameCharset >= 0 && GameCharset < kCharsetCount ? GameCharset : 1;
    return CharsetLocaleNames[index];
}

uint32_t CodePageOfLocaleName(const char *localeName) {
    // A null name parses as "" and gives code page 0.
    const char *digits = localeName != nullptr ? localeName : "";
    // "KOR_KOR.949" parses "949" and gives 949. A name with no dot is read from its start, so
    // "ENU" gives 0.
    if (const char *dot = std::strchr(digits, '.')) {
        digits = dot + 1;
    }
    uint32_t codePage = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        codePage = codePage * 10 + static_cast<uint32_t>(*digits - '0');
        // Capping at 0xFFFFFF keeps the next step, at most 0xFFFFFF * 10 + 9, inside uint32_t.
        // Longer digit runs therefore return 0.
        if (codePage > 0xFFFFFF) {
            return 0;
        }
    }
    return codePage;
}

const char16_t *Utf8ToWide(const char *text) {
    thread_local ResultRing<std::u16string> ring;
    return ring.Store(UntilZero(SystemCodePageToWide(kUtf8CodePage, View(text))));
}

const char *WideToUtf8(const char16_t *text) {
    thread_local ResultRing<std::string> ring;
    return ring.Store(UntilZero(SystemWideToCodePage(kUtf8CodePage, View(text))));
}

const char *WideToCodePage(const char16_t *text, const char *localeName) {
    thread_local ResultRing<std::string> ring;
    std::u16string_view wide = View(text);
    if (wide.size() >= 2 && (wide[0] == 0xFEFF || wide[0] == 0xFFFE)) {
        wide.remove_prefix(1);
    }
    return ring.Store(UntilZero(SystemWideToCodePage(CodePageOfLocaleName(localeName), wide)));
}

const char *Utf8ToCodePage(const char *text, const char *localeName) {
    thread_local ResultRing<std::string> ring;
    // The wide intermediate is cut at its first zero before the second conversion.
    const std::u16string wide = UntilZero(SystemCodePageToWide(kUtf8CodePage, View(text)));
    return ring.Store(UntilZero(SystemWideToCodePage(CodePageOfLocaleName(localeName), wide)));
}

std::string CodePageToUtf8(const char *text, const char *localeName, int32_t *length) {
    std::string result;
    // Null or empty input skips the system conversion, and the reported length is 0.
    if (text != nullptr && text[0] != '\0') {
        result = ConvertCodePageToUtf8(text, localeName);
    }
    if (length != nullptr) {
        *length = static_cast<int32_t>(result.size());
    }
    return result;
}

std::string CodePageTextToUtf8(const char *text, const char *localeName) {
    const std::string_view input = View(text);
    // With no 0x01 byte, the whole text converts in one call.
    if (input.find('\x01') == std::string_view::npos) {
        return CodePageToUtf8(text, localeName);
    }
    std::string output;
    // This reserves four output bytes per input byte, plus two.
    output.reserve(4 * input.size() + 2);
    size_t pieceStart = 0;
    size_t at = 0;
    while (at < input.size()) {
        if (input[at] != '\x01') {
            ++at;
            continue;
        }
        // Converts the plain run in front of the escape block on its own, so block bytes never
        // pass through the code page.
        if (at > pieceStart) {
            output += ConvertCodePageToUtf8(input.substr(pieceStart, at - pieceStart), localeName);
        }
        // The length byte is the terminator when the block is cut off at the end.
        const uint8_t blockLength = at + 1 < input.size() ? static_cast<uint8_t>(input[at + 1]) : 0;
        // A length byte of 3 copies four bytes: 0x01, the 3 and two more. A length of 0 copies
        // only the 0x01 and leaves the length byte to the next plain run.
        if (blockLength >= 16) {
            return CodePageToUtf8(text, localeName);
        }
        // The min keeps a block that claims more bytes than remain inside the input.
        const size_t blockEnd = std::min(input.size(), at + blockLength + 1);
        output.append(input.substr(at, blockEnd - at));
        at = blockEnd;
        pieceStart = at;
    }
    if (at > pieceStart) {
        output += ConvertCodePageToUtf8(input.substr(pieceStart, at - pieceStart), localeName);
    }
    return output;
}

bool IsValidUtf8(const char *text) {
    if (text == nullptr) {
        return false;
    }
    const auto *byte = reinterpret_cast<const unsigned char *>(text);
    while (*byte != 0) {
        int trail = 0;
        if (*byte < 0x80) {
            trail = 0;
        } else if ((*byte & 0xE0) == 0xC0) {
            trail = 1;
        } else if ((*byte & 0xF0) == 0xE0) {
            trail = 2;
        } else if ((*byte & 0xF8) == 0xF0) {
            trail = 3;
        } else {
            return false;
        }
        // The terminating zero fails the continuation test, so a sequence cut short, such as
        // "\xC3" then the end, returns false before reading past the end.
        ++byte;
        for (int i = 0; i < trail; ++i, ++byte) {
            if ((*byte & 0xC0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

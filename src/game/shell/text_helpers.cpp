/*
 * Encodes bytes as standard Base64 and strings in URL form encoding, replaces substrings in 8-bit
 * and UTF-16 strings, formats integers into rotating static buffers, and measures and cuts UTF-8
 * text by display columns. The column count and the cut both step through the text one UTF-8 lead
 * byte at a time. Each uses its own halfwidth test, so the two can give a different width for the
 * same three-byte character. The only mutable state is the ten buffers of IntToText.
 */
#include "game/shell/text_helpers.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// The search resumes after each inserted replacement, which is where the rest
// of the original text starts: so the result is built in one pass.
template <typename Char>
std::basic_string<Char> ReplaceAllOf(std::basic_string_view<Char> text, std::basic_string_view<Char> search,
                                     std::basic_string_view<Char> replacement) {
    // An empty search must return here. Otherwise find would report it at the current position
    // each time, position would never advance, and the loop would never end.
    if (search.empty()) {
        return std::basic_string<Char>(text);
    }
    std::basic_string<Char> result;
    result.reserve(text.size());
    size_t position = 0;
    // Matches are taken left to right without overlap. E.g. text "aaa", search "aa" and
    // replacement "b" match at 0, move position to 2, find nothing more and give "ba".
    for (size_t found = text.find(search); found != std::basic_string_view<Char>::npos;
         found = text.find(search, position)) {
        result.append(text.substr(position, found - position));
        result.append(replacement);
        position = found + search.size();
    }
    result.append(text.substr(position));
    return result;
}

// Reads the byte as unsigned so comparisons with values such as 0xEF hold where char is signed;
// index must lie inside the text.
uint8_t ByteAt(std::string_view text, size_t index) {
    return static_cast<uint8_t>(text[index]);
}

// Halfwidth forms as the column count sees them: EF BD A6-BF, EF BE 80-BF, EF BF 80-9F.
bool IsCountedHalfwidth(std::string_view text, size_t i) {
    // All three bytes must lie inside the text, so a sequence cut off at the end is never counted
    // as halfwidth.
    if (i + 2 >= text.size() || ByteAt(text, i) != 0xEF) {
        return false;
    }
    const uint8_t b1 = ByteAt(text, i + 1);
    const uint8_t b2 = ByteAt(text, i + 2);
    return (b1 == 0xBD && b2 >= 0xA6 && b2 <= 0xBF) || (b1 == 0xBE && b2 >= 0x80 && b2 <= 0xBF) ||
           (b1 == 0xBF && b2 >= 0x80 && b2 <= 0x9F);
}

// Halfwidth forms as the cutting sees them: EF BD A1-BF, EF BE 80-9F.
bool IsCutHalfwidth(std::string_view text, size_t i) {
    if (i + 2 >= text.size() || ByteAt(text, i) != 0xEF) {
        return false;
    }
    const uint8_t b1 = ByteAt(text, i + 1);
    const uint8_t b2 = ByteAt(text, i + 2);
    return (b1 == 0xBD && b2 >= 0xA1 && b2 <= 0xBF) || (b1 == 0xBE && b2 >= 0x80 && b2 <= 0x9F);
}

} // namespace

std::string EncodeBase64(const void *bytes, size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    std::string out;
    if (in == nullptr || length == 0) {
        return out;
    }
    // Each started group of three bytes yields four characters, e.g. length 4 reserves 8.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 0x3F];
        out += kAlphabet[(v >> 6) & 0x3F];
        out += kAlphabet[v & 0x3F];
    }
    // One leftover byte gives two characters and "=". E.g. the single byte 0x4D gives v >> 18 = 19
    // ('T') and (v >> 12) & 0x3F = 16 ('Q'), so "TQ==".
    if (length - i == 1) {
        const uint32_t v = uint32_t{in[i]} << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 0x3F];
        out += "==";
    } else if (length - i == 2) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 0x3F];
        out += kAlphabet[(v >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

std::string EncodeUrlForm(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Reserves the worst case, in which every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const uint8_t b = static_cast<uint8_t>(ch);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' ||
                           b == '.' || b == '-' || b == '_' || b == '&' || b == '=';
        if (plain) {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            // E.g. the byte 0xE3 becomes "%E3" and "/" becomes "%2F".
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    return ReplaceAllOf(text, search, replacement);
}

std::u16string ReplaceAllW(std::u16string_view text, std::u16string_view search, std::u16string_view replacement) {
    return ReplaceAllOf(text, search, replacement);
}

const char *IntToText(int value) {
    static std::array<std::array<char, 256>, 10> ring{};
    static int index = 0;
    // The index moves before writing, so the first call uses buffer 1 and a buffer handed out ten
    // calls earlier is overwritten.
    index = (index + 1) % 10;
    std::snprintf(ring[index].data(), ring[index].size(), "%d", value);
    return ring[index].data();
}

int CountDisplayColumns(std::string_view text) {
    int columns = 0;
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = ByteAt(text, i);
        if (lead >= 0x20 && lead <= 0x7E) {
            columns += 1;
            i += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            columns += 2;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            columns += IsCountedHalfwidth(text, i) ? 1 : 2;
            // A three-byte lead always advances three bytes even when the text ends early; the
            // loop condition then stops the walk.
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            columns += 2;
            i += 4;
        } else {
            // Control bytes, DEL, continuation bytes and the leads 0xC0, 0xC1 and 0xF5 to 0xFF
            // advance one byte without adding a column.
            i += 1;
        }
    }
    return columns;
}

std::string TruncateToDisplayColumns(std::string_view text, int maxColumns, bool addDots) {
    std::string out;
    if (text.empty()) {
        return out;
    }
    int columns = 0;
    size_t i = 0;
    // The walk stops once the column budget is reached or passed.
    while (columns < maxColumns && i < text.size()) {
        const uint8_t lead = ByteAt(text, i);
        size_t length = 1;
        int width = 1;
        // Here any lead from 0xF0 up counts as four bytes and 0xC0 to 0xDF as two. Every other
        // byte, continuation bytes included, is one byte one column wide, except CR and LF, which
        // take no column.
        if (lead >= 0xF0) {
            length = 4;
            width = 2;
        } else if (lead >= 0xE0) {
            length = 3;
            width = IsCutHalfwidth(text, i) ? 1 : 2;
        } else if (lead >= 0xC0) {
            length = 2;
            width = 2;
        } else if (lead == '\r' || lead == '\n') {
            width = 0;
        }
        columns += width;
        // A character that would pass the limit is not copied, but its width still counts, so the
        // loop ends there. E.g. maxColumns 3 and "abあ" copy "ab", then reach 4 columns.
        if (columns <= maxColumns) {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    if (addDots && i < text.size()) {
        out += "..";
    }
    return out;
}

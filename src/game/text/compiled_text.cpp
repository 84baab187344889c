/*
 * Converts and inspects compiled text, in which each display code is an escape block of 0x01, a
 * length byte, a code and a payload. NextElement is the common stepping rule. Restore, strip,
 * one-line conversion, backslash unescaping and short-pattern search step over blocks through it,
 * so payload bytes are not read as plain characters. Older texts go through
 * UpgradeLegacyTextCodes, because every other function here reads the length byte that older
 * blocks lacked. AppendDigits writes payload numbers and ReadDigits reads them back.
 */
#include "game/text/compiled_text.h"

#include <algorithm>
#include <array>

namespace {

// Old two-byte heads (0x01, code) and the length byte of the current form.
struct LegacyHead {
    // Code byte that followed 0x01 in the older form.
    uint8_t oldCode;
    // Length byte L of the new block; the old payload is taken as L - 2 bytes.
    uint8_t length;
    // Code byte written into the new block; equal to oldCode except for old code 0x1F.
    uint8_t newCode;
};
// Searched linearly on oldCode; an old code missing here leaves its 0x01 as a plain byte.
constexpr LegacyHead kLegacyHeads[] = {
    {0x01, 2, 0x01}, {0x02, 6, 0x02}, {0x11, 4, 0x11}, {0x03, 5, 0x03}, {0x04, 5, 0x04}, {0x05, 2, 0x05},
    {0x06, 2, 0x06}, {0x07, 3, 0x07}, {0x09, 2, 0x09}, {0x20, 2, 0x20}, {0x0B, 2, 0x0B}, {0x0C, 6, 0x0C},
    {0x0E, 2, 0x0E}, {0x0F, 2, 0x0F}, {0x10, 2, 0x10}, {0x12, 4, 0x12}, {0x13, 2, 0x13}, {0x14, 2, 0x14},
    {0x15, 2, 0x15}, {0x16, 5, 0x16}, {0x17, 2, 0x17}, {0x18, 5, 0x18}, {0x19, 5, 0x19}, {0x1A, 2, 0x1A},
    {0x1B, 2, 0x1B}, {0x1D, 5, 0x1D}, {0x1E, 5, 0x1E}, {0x1F, 2, 0x01}, // old code 31 had no payload: a literal
                                                                        // backslash
};

// The author's form of a payload-free block, or null for codes that have none.
const char *RestoredForm(uint8_t code) {
    // Only payload-free codes appear here; the caller asks only for blocks whose length byte is 2.
    switch (code) {
    case kCodeBackslash:
        return "\\";
    case kCodeEdgeOn:
        return "\\E";
    case kCodeEdgeOff:
        return "\\N";
    case kCodeRuby:
        return "\\r[";
    case kCodeInstantEnd:
        return "\\<";
    case kCodeWait:
        return "\\.";
    case kCodeKeyWait:
        return "\\!";
    case kCodeAutoClose:
        return "\\^";
    case kCodeAlignLeft:
        return "<L>";
    case kCodeAlignCenter:
        return "<C>";
    case kCodeAlignRight:
        return "<R>";
    case kCodeImage:
        return "\\img[";
    case kCodeAntialiasOn:
        return "\\A+";
    case kCodeAntialiasOff:
        return "\\A-";
    case kCodeInstantStart:
        return "\\>";
    case kCodeImageNearest:
        return "\\imgS[";
    case kCodeShadowOn:
        return "\\sh+";
    case kCodeShadowOff:
        return "\\sh-";
    default:
        return nullptr;
    }
}

// The first plain `wanted` byte at or after pos (blocks are stepped over), or npos.
size_t FindPlainByte(std::string_view text, size_t pos, char wanted) {
    // Stepping by element means a payload byte equal to the wanted one is never returned. E.g. a
    // digit byte of 93 equals "]" but is skipped.
    while (pos < text.size()) {
        if (text[pos] == wanted) {
            return pos;
        }
        pos = NextElement(text, pos);
    }
    return std::string_view::npos;
}

} // namespace

// Three digits split v into 4096s, 64s and units, each plus 14. E.g. v 5000 with count 2 gives
// bytes 92 (78 + 14) and 22 (8 + 14).
void AppendDigits(std::string &out, uint32_t v, int count) {
    if (count >= 3) {
        out += static_cast<char>(v / 4096 + kDigitOffset);
        out += static_cast<char>(v / 64 % 64 + kDigitOffset);
        out += static_cast<char>(v % 64 + kDigitOffset);
    } else if (count == 2) {
        out += static_cast<char>(v / 64 + kDigitOffset);
        out += static_cast<char>(v % 64 + kDigitOffset);
    } else {
        out += static_cast<char>(v + kDigitOffset);
    }
}

int32_t ReadDigits(const unsigned char *bytes, int count) {
    int32_t v = 0;
    for (int k = 0; k < count; ++k) {
        // Reverses AppendDigits: bytes 92 and 22 give (92 - 14) * 64 + (22 - 14) = 5000. The
        // caller must make count bytes readable.
        v = v * 64 + (static_cast<int32_t>(bytes[k]) - kDigitOffset);
    }
    return v;
}

size_t NextElement(std::string_view text, size_t pos) {
    // pos must be inside the text.
    if (static_cast<uint8_t>(text[pos]) != kBlockStart) {
        return pos + 1;
    }
    // A 0x01 as the last byte has no length byte and is consumed to the end.
    if (pos + 1 >= text.size()) {
        return text.size();
    }
    // A block spans its length byte plus one. E.g. L 2 at position 10 gives 13, clipped to the
    // text size.
    return std::min(text.size(), pos + static_cast<uint8_t>(text[pos + 1]) + 1);
}

int Utf8LeadLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 4;
    }
    if (lead >= 0xE0) {
        // Leads 0xF8 to 0xFF count as single bytes, as do continuation bytes 0x80 to 0xBF.
        return lead <= 0xEF ? 3 : 1;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

std::string UpgradeLegacyTextCodes(std::string text) {
    // A text without any 0x01 holds no blocks and is returned as given.
    if (text.find(static_cast<char>(kBlockStart)) == std::string::npos) {
        return text;
    }
    std::string out;
    // Each upgraded block gains one byte, its length byte, so a quarter more is reserved for that
    // growth.
    out.reserve(text.size() + text.size() / 4);
    size_t i = 0;
    while (i < text.size()) {
        // A 0x01 as the last byte cannot start a block and is copied as a plain byte.
        if (static_cast<uint8_t>(text[i]) != kBlockStart || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        const uint8_t oldCode = static_cast<uint8_t>(text[i + 1]);
        const LegacyHead *head = std::find_if(std::begin(kLegacyHeads), std::end(kLegacyHeads),
                                              [&](const LegacyHead &h) { return h.oldCode == oldCode; });
        if (head == std::end(kLegacyHeads)) {
            out += text[i++];
            continue;
        }
        // E.g. old 0x01 0x03 p1 p2 p3 becomes 0x01 0x05 0x03 p1 p2 p3. Old 0x01 0x1F becomes the
        // three-byte backslash block 0x01 0x02 0x01.
        out += static_cast<char>(kBlockStart);
        out += static_cast<char>(head->length);
        out += static_cast<char>(head->newCode);
        // The old payload is exactly the new one: copy it unread.
        const size_t payloadStart = i + 2;
        // A payload cut off by the end of the text is copied as far as it goes.
        const size_t payloadEnd = std::min(text.size(), payloadStart + head->length - 2);
        out.append(text, payloadStart, payloadEnd - payloadStart);
        i = payloadEnd;
    }
    return out;
}

std::string RestoreTextCodes(std::string text) {
    if (text.find(static_cast<char>(kBlockStart)) == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + 16);
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<uint8_t>(text[i]) != kBlockStart) {
            out += text[i++];
            continue;
        }
        const size_t end = NextElement(text, i);
        // A 0x01 at the very end reads as length 0 and is copied unchanged by the branches below.
        const uint8_t length = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        if (i + length + 1 > text.size()) {
            // A block cut off by the end of the text is kept as it stands.
            out.append(text, i, std::string::npos);
            break;
        }
        // Only two-byte-long blocks can have a restored form; e.g. 0x01 0x02 0x13 becomes "<L>".
        const char *form = length == 2 ? RestoredForm(static_cast<uint8_t>(text[i + 2])) : nullptr;
        if (form != nullptr) {
            out += form;
        } else if (length != 5) {
            // Unknown three-byte blocks and the blocks of other lengths stay.
            out.append(text, i, end - i);
        }
        // The walk resumes after the whole block, so five-byte-long blocks, which take neither
        // branch above, are dropped.
        i = end;
    }
    return out;
}

std::string TextToOneLineSource(std::string text) {
    // Restoring first turns payload-free blocks into the author's codes, so only the blocks that
    // remain are stepped over below.
    const std::string restored = RestoreTextCodes(std::move(text));
    std::string out;
    out.reserve(restored.size() + 8);
    size_t i = 0;
    while (i < restored.size()) {
        // Stepping by element rewrites only line feeds in plain text; a length byte of 10 inside a
        // remaining block stays as it is.
        const size_t next = NextElement(restored, i);
        if (restored[i] == '\n') {
            out += "\\n";
        } else {
            out.append(restored, i, next - i);
        }
        i = next;
    }
    return out;
}

std::string UnescapeBackslashes(std::string text) {
    if (text.find(static_cast<char>(kBlockStart)) == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t next = NextElement(text, i);
        // next == i + 3 proves the whole three-byte block lies inside the text before its bytes
        // are read.
        if (next == i + 3 && static_cast<uint8_t>(text[i]) == kBlockStart && text[i + 1] == 2 &&
            text[i + 2] == kCodeBackslash) {
            out += '\\';
        } else {
            out.append(text, i, next - i);
        }
        i = next;
    }
    return out;
}

std::string StripTextCodes(std::string text) {
    std::string out;
    out.reserve(text.size());
    // Set by a ruby block: the base text after it is kept up to the first plain comma.
    bool inRubyBase = false;
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<uint8_t>(text[i]) != kBlockStart) {
            if (inRubyBase && text[i] == ',') {
                // The ruby text up to its "]" is dropped.
                inRubyBase = false;
                // Without a closing bracket, the rest of the text is dropped.
                const size_t close = FindPlainByte(text, i + 1, ']');
                i = close == std::string::npos ? text.size() : close + 1;
                continue;
            }
            out += text[i++];
            continue;
        }
        const uint8_t length = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        if (i + length + 1 > text.size()) {
            break; // a block cut off by the end of the text ends the walk
        }
        // A block shorter than two bytes has no code byte and reads as code 0, which takes no
        // branch, so it is dropped.
        const uint8_t code = length >= 2 ? static_cast<uint8_t>(text[i + 2]) : 0;
        i = NextElement(text, i);
        // Blocks other than backslash, ruby and the two image codes produce no output.
        if (code == kCodeBackslash) {
            out += '\\';
        } else if (code == kCodeRuby) {
            inRubyBase = true;
        } else if (code == kCodeImage || code == kCodeImageNearest) {
            // The image name after the block is dropped up to its "]". E.g. block, "face]", "Hi"
            // leaves "Hi".
            const size_t close = FindPlainByte(text, i, ']');
            i = close == std::string::npos ? text.size() : close + 1;
        }
    }
    return out;
}

int32_t FindInCompiledText(std::string_view text, std::string_view pattern, int32_t start) {
    if (pattern.empty()) {
        return -1;
    }
    // A negative start searches from the beginning.
    size_t p = start < 0 ? 0 : static_cast<size_t>(start);
    if (pattern.size() > 3) {
        // Long patterns may match across block bytes; a start past the end finds nothing.
        const size_t found = p <= text.size() ? text.find(pattern, p) : std::string_view::npos;
        return found == std::string_view::npos ? -1 : static_cast<int32_t>(found);
    }
    // A pattern that begins with 0x01 must be able to match at block starts, so blocks are not
    // skipped for it.
    const bool intoBlocks = static_cast<uint8_t>(pattern[0]) == kBlockStart;
    while (p + pattern.size() <= text.size()) {
        // E.g. pattern "a" is not found inside a block whose payload holds byte 97; the search
        // jumps past the whole block.
        if (!intoBlocks && static_cast<uint8_t>(text[p]) == kBlockStart) {
            p = NextElement(text, p);
            continue;
        }
        if (text.compare(p, pattern.size(), pattern) == 0) {
            return static_cast<int32_t>(p);
        }
        ++p;
    }
    return -1;
}

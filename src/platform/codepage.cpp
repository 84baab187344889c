/*
 * Converts between the supported code pages and native-endian UTF-16 by running iconv over fixed
 * stack chunks. Each call takes this thread's cached descriptor for the direction and code page,
 * and copies each chunk's output into a Sink that keeps counting past its capacity. On input iconv
 * cannot map, the loop substitutes a unit or byte, steps past that input and resets the
 * descriptor. Overflow is judged only after all output has been counted.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>

namespace {

// This is iconv_open's failure value. A slot holding it stays cached, so a failed open is not
// retried.
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
// No byte-order mark and the machine's own order, so the output chunks read directly as char16_t.
constexpr const char *kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Parallel to kIconvNames and sized by kCodePageCount: index i of each table names the same code
// page.
constexpr uint32_t kCodePages[] = {932, 936, 949, 950, 1252, 65001};
constexpr const char *kIconvNames[] = {"CP932", "CP936", "CP949", "CP950", "CP1252", "UTF-8"};
constexpr int kCodePageCount = 6;

int CodePageSlot(uint32_t codePage) {
    for (int i = 0; i < kCodePageCount; ++i) {
        if (kCodePages[i] == codePage) {
            return i;
        }
    }
    return -1;
}

enum Direction { kDecode = 0, kEncode = 1 };

// A descriptor carries conversion state, so each thread keeps its own; opening
// one is costly, so they are kept for the thread's life.
struct IconvCache {
    iconv_t descriptors[2][kCodePageCount];
    bool opened[2][kCodePageCount] = {};

    ~IconvCache() {
        for (int d = 0; d < 2; ++d) {
            for (int i = 0; i < kCodePageCount; ++i) {
                if (opened[d][i] && descriptors[d][i] != kNoDescriptor) {
                    iconv_close(descriptors[d][i]);
                }
            }
        }
    }

    // Resetting a valid descriptor on every fetch keeps shift state left by an earlier call on
    // this thread out of the next one.
    iconv_t Get(Direction direction, int slot) {
        if (!opened[direction][slot]) {
            descriptors[direction][slot] = direction == kDecode ? iconv_open(kUtf16Native, kIconvNames[slot])
                                                                : iconv_open(kIconvNames[slot], kUtf16Native);
            opened[direction][slot] = true;
        }
        iconv_t descriptor = descriptors[direction][slot];
        if (descriptor != kNoDescriptor) {
            iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        }
        return descriptor;
    }
};

// thread_local, so the destructor closes this thread's descriptors when the thread ends.
thread_local IconvCache cache;

// Collects output units, writing while they fit and counting all of them.
template <typename Unit> struct Sink {
    Unit *destination;
    size_t capacity;
    size_t count = 0;

    // Past capacity the unit is dropped but still counted, so count ends as the total needed.
    void Put(Unit unit) {
        if (destination != nullptr && count < capacity) {
            destination[count] = unit;
        }
        ++count;
    }
    // A capacity of 4 with 6 units produced gives count 6, which is overflow. This is never true
    // when measuring.
    bool Overflowed() const { return destination != nullptr && count > capacity; }
};

bool IsLeadByte(uint32_t codePage, unsigned char byte) {
    if (codePage == 932) {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    }
    if (codePage == 936 || codePage == 949 || codePage == 950) {
        return byte >= 0x81 && byte <= 0xFE;
    }
    return false;
}

bool IsUndefinedWin1252Byte(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Decides what stands for the byte or pair iconv refused at `text`. Returns
// false when the conversion must fail instead.
bool ResolveUnmapped(uint32_t codePage, const unsigned char *text, size_t left, bool failOnInvalid, size_t *skip,
                     char16_t *unit) {
    // Undefined 1252 bytes decode to the code point of the same value, e.g. 0x81 to U+0081, even
    // under failOnInvalid.
    if (codePage == 1252 && IsUndefinedWin1252Byte(text[0])) {
        *skip = 1;
        *unit = text[0];
        return true;
    }
    if (failOnInvalid) {
        return false;
    }
    *unit = CodePageDefaultChar(codePage);
    // A byte below 0x40 is never a trail byte in these code pages: it stays a
    // character of its own (so a stray lead byte does not swallow a line end).
    *skip = IsLeadByte(codePage, text[0]) && left >= 2 && text[1] >= 0x40 ? 2 : 1;
    return true;
}

} // namespace

bool IsSupportedCodePage(uint32_t codePage) {
    return CodePageSlot(codePage) >= 0;
}

char16_t CodePageDefaultChar(uint32_t codePage) {
    switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
        return u'\u30FB';
    case 65001:
        return u'\uFFFD';
    default:
        return u'?';
    }
}

long CodePageToUtf16(uint32_t codePage, const char *source, size_t length, bool failOnInvalid, char16_t *destination,
                     size_t destinationUnits) {
    int slot = CodePageSlot(codePage);
    // A null source is accepted only with length 0, which yields 0.
    if (slot < 0 || (source == nullptr && length > 0)) {
        return -1;
    }
    iconv_t descriptor = cache.Get(kDecode, slot);
    if (descriptor == kNoDescriptor) {
        return -1;
    }
    Sink<char16_t> sink{destination, destinationUnits};
    char *in = const_cast<char *>(source);
    size_t left = length;
    char16_t chunk[512];
    while (left > 0) {
        char *out = reinterpret_cast<char *>(chunk);
        size_t outLeft = sizeof chunk;
        size_t result = iconv(descriptor, &in, &left, &out, &outLeft);
        int error = errno;
        for (const char16_t *unit = chunk; unit < reinterpret_cast<char16_t *>(out); ++unit) {
            sink.Put(*unit);
        }
        // Any result but -1 means all input was consumed, and left of 0 leaves nothing to resolve.
        if (result != static_cast<size_t>(-1) || left == 0) {
            break;
        }
        // The chunk was merely full. It has just been flushed, so iconv resumes where it stopped.
        if (error == E2BIG) {
            continue;
        }
        // Any other stop, an unmapped sequence or one cut off at the end, is resolved at the byte
        // iconv stopped on.
        size_t skip = 0;
        char16_t unit = 0;
        if (!ResolveUnmapped(codePage, reinterpret_cast<const unsigned char *>(in), left, failOnInvalid, &skip,
                             &unit)) {
            return -1;
        }
        sink.Put(unit);
        in += skip;
        left -= skip;
        // Makes the next call start from the initial state after the skip.
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    }
    if (sink.Overflowed()) {
        return -1;
    }
    return static_cast<long>(sink.count);
}

// Same loop as CodePageToUtf16 with a 1024-byte chunk; length counts UTF-16 units, which are
// turned into bytes for iconv.
long Utf16ToCodePage(uint32_t codePage, const char16_t *source, size_t length, char *destination,
                     size_t destinationBytes) {
    int slot = CodePageSlot(codePage);
    if (slot < 0 || (source == nullptr && length > 0)) {
        return -1;
    }
    iconv_t descriptor = cache.Get(kEncode, slot);
    if (descriptor == kNoDescriptor) {
        return -1;
    }
    Sink<char> sink{destination, destinationBytes};
    char *in = reinterpret_cast<char *>(const_cast<char16_t *>(source));
    size_t left = length * sizeof(char16_t);
    char chunk[1024];
    while (left > 0) {
        char *out = chunk;
        size_t outLeft = sizeof chunk;
        size_t result = iconv(descriptor, &in, &left, &out, &outLeft);
        int error = errno;
        for (const char *byte = chunk; byte < out; ++byte) {
            sink.Put(*byte);
        }
        if (result != static_cast<size_t>(-1) || left == 0) {
            break;
        }
        if (error == E2BIG) {
            continue;
        }
        // A character without a form here: one "?" for it, a surrogate pair counting as one character.
        const char16_t *unit = reinterpret_cast<const char16_t *>(in);
        // A surrogate pair is skipped as one character only when both halves are still in the
        // input.
        size_t units = left / sizeof(char16_t);
        size_t skip = 1;
        if (units >= 2 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
            skip = 2;
        }
        // The reverse of the decoding rule: the five undefined values go back out as their single
        // byte.
        bool passThrough =
            codePage == 1252 && unit[0] < 0x100 && IsUndefinedWin1252Byte(static_cast<unsigned char>(unit[0]));
        sink.Put(passThrough ? static_cast<char>(unit[0]) : '?');
        in += skip * sizeof(char16_t);
        left -= skip * sizeof(char16_t);
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    }
    if (sink.Overflowed()) {
        return -1;
    }
    return static_cast<long>(sink.count);
}

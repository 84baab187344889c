/*
 * Converts integers to and from text in any listed character code, and reads input the way sscanf
 * does. Each parser first decodes its text into 32-bit values through DecodedText, so scanning
 * works on one value per character whatever the code. CodeSScanfCore walks the decoded format:
 * white space skips input space, ordinary text is matched against the input, and each % conversion
 * is parsed into a Conversion and sent to ReadNumber, ReadString or ReadCharacters. These share
 * one Scan position and one copied va_list, so arguments are taken strictly in format order. The
 * result counts the conversions stored, plus unknown conversion letters.
 */
#include "rezov/base/format_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "rezov/base/decoded_text.h"

namespace {

// Digit runs stop after this many digits; StrToInt64 instead fails with -1 when the input has
// more.
constexpr int kMaxNumberDigits = 255;
// Beyond this many powers of ten every double has become 0 or infinity.
constexpr int64_t kMaxExponentSteps = 10000;

// Accepts the full C white-space set 0x09 to 0x0D; the scanf reader uses the narrower IsScanSpace,
// which leaves out vertical tab and form feed.
bool IsNumberSpace(uint32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool IsScanSpace(uint32_t c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Hex digits in either case; callers reject a value at or above the base, so '8' ends an octal
// number.
int DigitValue(uint32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

bool IsDecimal(uint32_t c) {
    return c >= '0' && c <= '9';
}

// Skips white space and one sign; returns the position of the first digit (or of
// whatever stands there).
size_t SkipSpaceAndSign(const uint32_t *text, bool &negative) {
    size_t i = 0;
    while (IsNumberSpace(text[i])) {
        ++i;
    }
    // Only one sign is taken: in "--5" the second '-' stands where a digit should, so no digits
    // are read.
    negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    return i;
}

} // namespace

// Digits come out least significant first, so they are collected in reversed and written back in
// order: -305 gives "503", then '-', '3', '0', '5' and the terminator. Nothing checks the buffer
// size, so it must hold up to twelve characters in the code's unit.
void *CodeIntToStr(CharCodeFormat code, int32_t value, void *buffer) {
    if (GetCharCodeUnitSize(code) <= 0) {
        return buffer;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    // Unsigned negation gives INT32_MIN the magnitude 2147483648 without overflow.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        out += WriteCharCodeUnlimited('-', code, out);
    }
    while (count > 0) {
        out += WriteCharCodeUnlimited(static_cast<uint32_t>(reversed[--count]), code, out);
    }
    WriteCharCodeUnlimited(0, code, out);
    return buffer;
}

char16_t *WIntToStr(int32_t value, char16_t *buffer) {
    if (WideCharCodeFormat == 0) {
        SetDefaultCharCodes();
    }
    CodeIntToStr(WideCharCodeFormat, value, buffer);
    return buffer;
}

int32_t CodeStrToInt(CharCodeFormat code, const void *text) {
    if (text == nullptr) {
        return 0;
    }
    DecodedText decoded(text, code);
    if (!decoded.Ok()) {
        // -1 on allocation failure, the same value a parsed "-1" gives.
        return -1;
    }
    const uint32_t *values = decoded.Values();
    bool negative = false;
    size_t i = SkipSpaceAndSign(values, negative);
    // Magnitudes are compared with the limit of the sign; leading zeros never count.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    bool saturated = false;
    for (; IsDecimal(values[i]); ++i) {
        // Once saturated, later digits are passed over without accumulating, so the 64-bit sum
        // cannot overflow however long the run.
        if (!saturated) {
            magnitude = magnitude * 10 + static_cast<int64_t>(values[i] - '0');
            saturated = magnitude > limit;
        }
    }
    if (saturated) {
        return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int64_t StrToInt64(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    DecodedText decoded(text, kCharCodeRawBytes);
    if (!decoded.Ok()) {
        return -1;
    }
    const uint32_t *values = decoded.Values();
    bool negative = false;
    size_t i = SkipSpaceAndSign(values, negative);
    uint64_t sum = 0;
    int digits = 0;
    for (; IsDecimal(values[i]); ++i, ++digits) {
        if (digits >= kMaxNumberDigits) {
            return -1;
        }
        // No saturation here: the sum wraps modulo 2^64, and the negation below is also done
        // unsigned before the cast.
        sum = sum * 10 + (values[i] - '0');
    }
    return static_cast<int64_t>(negative ? 0 - sum : sum);
}

namespace {

// Wrapping the va_list lets every helper advance the same list by reference.
struct Arguments {
    va_list list;
};

// in is the decoded input and pos the next unread value; code is the input's character code, from
// which text stored into arguments is converted.
struct Scan {
    const uint32_t *in;
    size_t pos = 0;
    CharCodeFormat code;
};

// Characters a conversion may still read: its width, or no limit.
int64_t WidthBudget(int64_t width) {
    return width < 0 ? INT64_MAX : width;
}

// An optional "-" and up to 255 digits of the base (base 0: "0x" hexadecimal, "0" octal,
// else decimal). False when no digit was found.
bool ReadInteger(Scan &s, int base, int64_t width, uint64_t &value) {
    // Width counts every character taken, sign and prefix included: "%3i" on "0x1F" takes '0' and
    // 'x' as the prefix, leaves one character for '1', and yields 1.
    int64_t left = WidthBudget(width);
    bool negative = false;
    if (left > 0 && s.in[s.pos] == '-') {
        negative = true;
        ++s.pos;
        --left;
    }
    if (base == 0) {
        base = 10;
        if (left > 0 && s.in[s.pos] == '0') {
            ++s.pos;
            --left;
            base = 8;
            if (left > 0 && s.in[s.pos] == 'x') {
                ++s.pos;
                --left;
                base = 16;
            }
        }
    }
    uint64_t sum = 0;
    int digits = 0;
    while (left > 0 && digits < kMaxNumberDigits) {
        int digit = DigitValue(s.in[s.pos]);
        if (digit < 0 || digit >= base) {
            break;
        }
        sum = sum * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        ++s.pos;
        --left;
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    // A negative value stays two's complement in the unsigned result, so "-1" stored through %hd
    // becomes 0xFFFF.
    value = negative ? 0 - sum : sum;
    return true;
}

// left is shared with the caller so one width covers the integer part, the point, the fraction and
// the exponent.
int ReadDecimalRun(Scan &s, int64_t &left, double &sum) {
    int digits = 0;
    while (left > 0 && digits < kMaxNumberDigits && IsDecimal(s.in[s.pos])) {
        sum = sum * 10.0 + static_cast<double>(s.in[s.pos] - '0');
        ++s.pos;
        --left;
        ++digits;
    }
    return digits;
}

// An optional "-", digits, at most one ".", then an optional exponent. False when
// neither the integer part nor the fraction has a digit.
bool ReadFloat(Scan &s, int64_t width, double &value) {
    int64_t left = WidthBudget(width);
    bool negative = false;
    if (left > 0 && s.in[s.pos] == '-') {
        negative = true;
        ++s.pos;
        --left;
    }
    double integer = 0.0;
    int integerDigits = ReadDecimalRun(s, left, integer);
    double fraction = 0.0;
    int fractionDigits = 0;
    if (left > 0 && s.in[s.pos] == '.') {
        ++s.pos;
        --left;
        // The fraction is read as a whole number and scaled by its digit count: "3.25" gives 3 +
        // 25 / 10^2.
        fractionDigits = ReadDecimalRun(s, left, fraction);
    }
    if (integerDigits == 0 && fractionDigits == 0) {
        return false;
    }
    int64_t exponent = 0;
    bool exponentNegative = false;
    if (left > 0 && (s.in[s.pos] == 'e' || s.in[s.pos] == 'E')) {
        ++s.pos;
        --left;
        if (left > 0 && (s.in[s.pos] == '+' || s.in[s.pos] == '-')) {
            exponentNegative = s.in[s.pos] == '-';
            ++s.pos;
            --left;
        }
        for (int digits = 0; left > 0 && digits < kMaxNumberDigits && IsDecimal(s.in[s.pos]); ++digits) {
            // Clamping at kMaxExponentSteps bounds the loop below while still pushing any nonzero
            // double to 0 or infinity.
            exponent = std::min<int64_t>(exponent * 10 + (s.in[s.pos] - '0'), kMaxExponentSteps);
            ++s.pos;
            --left;
        }
    }
    double result = integer + fraction / std::pow(10.0, fractionDigits);
    if (negative) {
        result = -result;
    }
    // The exponent is applied one power of ten at a time, e.g. "1.5e3" goes 1.5, 15, 150, 1500;
    // the loop ends early once the result is 0 or infinite.
    for (int64_t k = 0; k < exponent && result != 0.0 && !std::isinf(result); ++k) {
        result = exponentNegative ? result / 10.0 : result * 10.0;
    }
    value = result;
    return true;
}

// A scanset body between "[" (after any "^") and "]".
struct ScanSet {
    const uint32_t *items;
    size_t length;
    bool negate;

    bool Contains(uint32_t c) const {
        bool found = false;
        for (size_t k = 0; k < length && !found;) {
            // Three items with '-' in the middle form a range; a '-' first or last has no partner
            // and is matched literally, so "[-a]" and "[a-]" both hold '-' and 'a'.
            if (k + 2 < length && items[k + 1] == '-') {
                // A range, on the low eight bits of both ends, in either order.
                uint32_t low = items[k] & 0xFF;
                uint32_t high = items[k + 2] & 0xFF;
                if (low > high) {
                    std::swap(low, high);
                }
                found = c >= low && c <= high;
                k += 3;
            } else {
                found = items[k] == c;
                ++k;
            }
        }
        // An empty body ("[]") matches nothing, and its negation matches everything but the
        // terminator.
        return found != negate;
    }
};

// Copies input characters while accept() holds, converted to the argument's code:
// at most `width` units, and, with a destination, at most `room` units before the
// terminator. The input stays on the first character not taken. A character
// without a counterpart in the argument's code is consumed and left out.
template <class Accept>
size_t CopyCharacters(Scan &s, CharCodeFormat argCode, int unit, int64_t width, uint8_t *destination, int64_t room,
                      Accept accept) {
    // Width and room both count units of the argument's code rather than input characters, so a
    // character whose encoding takes two units spends two of each.
    int64_t limit = WidthBudget(width);
    int64_t written = 0;
    while (s.in[s.pos] != 0 && accept(s.in[s.pos])) {
        uint32_t value = s.in[s.pos];
        uint32_t converted = argCode != s.code ? ConvertCharCode(value, s.code, argCode) : value;
        // Called with a null buffer to get the byte count, which is checked against both bounds
        // before anything is written.
        int bytes = converted != 0 ? WriteCharCodeUnlimited(converted, argCode, nullptr) : 0;
        if (bytes <= 0) {
            // A dropped character is taken only while one unit of width is still free, and it does
            // not reduce the width left.
            if (written + 1 > limit) {
                break;
            }
            ++s.pos;
            continue;
        }
        int64_t units = bytes / unit;
        if (written + units > limit || (destination != nullptr && written + units > room)) {
            break;
        }
        if (destination != nullptr) {
            WriteCharCodeUnlimited(converted, argCode, destination + written * unit);
        }
        written += units;
        ++s.pos;
    }
    return static_cast<size_t>(written);
}

void SkipScanSpace(Scan &s) {
    while (IsScanSpace(s.in[s.pos])) {
        ++s.pos;
    }
}

void StoreInteger(void *target, int size, uint64_t value) {
    if (size == 16) {
        auto v = static_cast<uint16_t>(value);
        std::memcpy(target, &v, sizeof v);
    } else if (size == 64) {
        std::memcpy(target, &value, sizeof value);
    } else {
        auto v = static_cast<uint32_t>(value);
        std::memcpy(target, &v, sizeof v);
    }
}

// Counted adds one to the result, NotCounted is a suppressed conversion that consumed input, and
// Stop ends the whole scan.
enum class Step { Counted, NotCounted, Stop };

struct Conversion {
    bool suppress = false;
    int64_t width = -1;
    int size = 32; // 16; 32; 64; or 1 for "l"/"L" (double)
    bool sizeGiven = false;
    uint32_t letter = 0;
};

// Reads a string (s, S) or scanset into a caller buffer given with its size.
Step ReadString(Scan &s, const Conversion &c, Arguments &args, CharCodeFormat argCode, const ScanSet *set) {
    int unit = GetCharCodeUnitSize(argCode);
    if (unit <= 0) {
        return Step::Stop;
    }
    SkipScanSpace(s);
    // Input used up after the space is skipped ends the scan without taking any argument.
    if (s.in[s.pos] == 0) {
        return Step::Stop;
    }
    uint8_t *destination = nullptr;
    int64_t room = 0;
    if (!c.suppress) {
        // A stored string takes two arguments, the buffer and its size in units of the argument's
        // code; one unit is kept for the terminator, so size 8 holds 7 units.
        destination = static_cast<uint8_t *>(va_arg(args.list, void *));
        int size = va_arg(args.list, int);
        if (destination == nullptr || size < 1) {
            return Step::Stop;
        }
        room = size - 1;
    }
    size_t written;
    if (set != nullptr) {
        written = CopyCharacters(s, argCode, unit, c.width, destination, room,
                                 [set](uint32_t ch) { return set->Contains(ch); });
    } else {
        written =
            CopyCharacters(s, argCode, unit, c.width, destination, room, [](uint32_t ch) { return !IsScanSpace(ch); });
    }
    if (destination == nullptr) {
        return Step::NotCounted;
    }
    WriteCharCodeUnlimited(0, argCode, destination + written * static_cast<size_t>(unit));
    return Step::Counted;
}

Step ReadCharacters(Scan &s, const Conversion &c, Arguments &args, CharCodeFormat argCode) {
    int unit = GetCharCodeUnitSize(argCode);
    if (unit <= 0) {
        return Step::Stop;
    }
    // No leading space is skipped and any character is taken; at most width units (1 by default)
    // are stored, with room equal to width and no terminator written.
    uint8_t *destination = c.suppress ? nullptr : static_cast<uint8_t *>(va_arg(args.list, void *));
    int64_t width = c.width < 0 ? 1 : c.width;
    CopyCharacters(s, argCode, unit, width, destination, width, [](uint32_t) { return true; });
    return c.suppress ? Step::NotCounted : Step::Counted;
}

Step ReadNumber(Scan &s, const Conversion &c, Arguments &args) {
    SkipScanSpace(s);
    uint32_t letter = c.letter;
    // With 'l' or 'L' (size 1) the value is stored as a double, otherwise it is narrowed to float.
    if (letter == 'e' || letter == 'E' || letter == 'f' || letter == 'F' || letter == 'g' || letter == 'G') {
        double value = 0.0;
        if (!ReadFloat(s, c.width, value)) {
            return Step::Stop;
        }
        if (c.suppress) {
            return Step::NotCounted;
        }
        void *target = va_arg(args.list, void *);
        if (c.size == 1) {
            std::memcpy(target, &value, sizeof value);
        } else {
            auto single = static_cast<float>(value);
            std::memcpy(target, &single, sizeof single);
        }
        return Step::Counted;
    }
    int base = 10;
    if (letter == 'x' || letter == 'X') {
        base = 16;
    } else if (letter == 'o' || letter == 'O') {
        base = 8;
    } else if (letter == 'i' || letter == 'I') {
        base = 0;
    }
    uint64_t value = 0;
    if (!ReadInteger(s, base, c.width, value)) {
        return Step::Stop;
    }
    if (c.suppress) {
        return Step::NotCounted;
    }
    // 'l' on an integer letter stores 32 bits, as with no size.
    StoreInteger(va_arg(args.list, void *), c.size == 1 ? 32 : c.size, value);
    return Step::Counted;
}

bool IsNumberLetter(uint32_t c) {
    // The checks before strchr keep it from matching the string's own terminator for 0 and from
    // seeing values beyond ASCII.
    return c != 0 && c < 0x80 && std::strchr("dDuUxXoOiIeEfFgG", static_cast<int>(c)) != nullptr;
}

// Parses "%", "*", width and size; f ends on the conversion letter. False when the
// reading stops there (a width of 0 or the end of the format).
bool ParseConversion(const uint32_t *fmt, size_t &f, Conversion &c) {
    ++f;
    if (fmt[f] == '*') {
        c.suppress = true;
        ++f;
    }
    if (IsDecimal(fmt[f])) {
        int64_t width = 0;
        for (; IsDecimal(fmt[f]); ++f) {
            width = std::min<int64_t>(width * 10 + (fmt[f] - '0'), INT32_MAX);
        }
        // A width of 0, as in "%0d", ends the scan.
        if (width == 0) {
            return false;
        }
        c.width = width;
    }
    uint32_t ch = fmt[f];
    if (ch == 'h' || ch == 'H') {
        c.size = 16;
        c.sizeGiven = true;
        ++f;
    } else if (ch == 'l' || ch == 'L') {
        c.size = 1;
        c.sizeGiven = true;
        ++f;
    } else if (ch == 'I' && fmt[f + 1] == '6' && fmt[f + 2] == '4') {
        c.size = 64;
        c.sizeGiven = true;
        f += 3;
    }
    c.letter = fmt[f];
    return c.letter != 0;
}

// An upper-case S or C asks for the other width: a narrow call stores %S text in wideCode, while a
// wide call stores %s text in wideCode and %S text in narrowCode.
CharCodeFormat ArgumentCode(uint32_t letter, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode) {
    bool upper = letter == 'S' || letter == 'C';
    return upper != (wideCall != 0) ? wideCode : narrowCode;
}

} // namespace

int CodeSScanfCore(CharCodeFormat code, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                   const void *input, const void *format, va_list args) {
    DecodedText decodedInput(input, code);
    DecodedText decodedFormat(format, code);
    if (!decodedInput.Ok() || !decodedFormat.Ok()) {
        return 0;
    }
    const uint32_t *fmt = decodedFormat.Values();
    Scan s{decodedInput.Values(), 0, code};
    Arguments arguments;
    // The helpers advance this copy, which is released with va_end before returning; the caller's
    // list stays the caller's to end.
    va_copy(arguments.list, args);
    int count = 0;
    size_t f = 0;
    while (fmt[f] != 0) {
        uint32_t ch = fmt[f];
        if (IsScanSpace(ch)) {
            while (IsScanSpace(fmt[f])) {
                ++f;
            }
            // A white-space run in the format skips any amount of input space, including none;
            // running out of input here ends the scan.
            SkipScanSpace(s);
            if (s.in[s.pos] == 0) {
                break;
            }
            continue;
        }
        if (ch != '%' || fmt[f + 1] == '%') {
            // Ordinary text ("%%" is one "%"): compared until the first difference, which
            // is consumed; a mismatch does not stop the reading.
            size_t runEnd = f + 1;
            // Example: "x=%d" on "x=5" consumes "x=" and then reads 5; on "y=5" only the
            // mismatching 'y' is consumed, and %d then fails at '='.
            size_t next = f + 2;
            if (ch != '%') {
                for (runEnd = f; fmt[runEnd] != 0 && fmt[runEnd] != '%' && !IsScanSpace(fmt[runEnd]); ++runEnd) {
                }
                next = runEnd;
            }
            for (size_t k = f; k < runEnd && s.in[s.pos] != 0; ++k) {
                bool same = s.in[s.pos] == fmt[k];
                ++s.pos;
                if (!same) {
                    break;
                }
            }
            f = next;
            continue;
        }
        Conversion c;
        if (!ParseConversion(fmt, f, c)) {
            break;
        }
        Step step;
        uint32_t letter = c.letter;
        if (IsNumberLetter(letter)) {
            step = ReadNumber(s, c, arguments);
        } else if (letter == 's' || letter == 'S') {
            step = ReadString(s, c, arguments, ArgumentCode(letter, wideCall, narrowCode, wideCode), nullptr);
        } else if (letter == 'c' || letter == 'C') {
            step = ReadCharacters(s, c, arguments, ArgumentCode(letter, wideCall, narrowCode, wideCode));
        } else if (letter == '[') {
            if (c.sizeGiven) {
                break;
            }
            ++f;
            bool negate = fmt[f] == '^';
            if (negate) {
                ++f;
            }
            size_t start = f;
            // A ']' directly after "[" or "[^" closes an empty set rather than joining it; without
            // a closing ']' the scan stops.
            if (fmt[f] != ']') {
                while (fmt[f] != 0 && fmt[f] != ']') {
                    ++f;
                }
                if (fmt[f] == 0) {
                    break;
                }
            }
            ScanSet set{fmt + start, f - start, negate};
            // Scanset text is stored in the input's own code, whatever the call width.
            step = ReadString(s, c, arguments, code, &set);
        } else {
            // Not a conversion: counted, then the letter is matched as ordinary text.
            if (!c.suppress) {
                ++count;
            }
            // f stays on the letter, so the next pass matches it as ordinary text and takes no
            // argument: "%q" counts one, then matches 'q'.
            continue;
        }
        if (step == Step::Stop) {
            break;
        }
        if (step == Step::Counted) {
            ++count;
        }
        ++f;
    }
    va_end(arguments.list);
    return count;
}

int CodeSScanf(CharCodeFormat code, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode, const void *input,
               const void *format, ...) {
    va_list args;
    va_start(args, format);
    int result = CodeSScanfCore(code, wideCall, narrowCode, wideCode, input, format, args);
    va_end(args);
    return result;
}

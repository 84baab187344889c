/*
 * Formats printf-style text into a caller's buffer in any character code. FormatStringCore decodes
 * the format into code points with DecodedText and walks them, copying plain characters and, at
 * each "%", filling a ConversionSpec with ParseSpec (which may take "*" int arguments) before
 * passing it to the character, string, float or integer formatter. Every formatter writes through
 * one Output, which tracks the byte position, keeps room for a terminator and stops for good once
 * a character does not fit. The exported wrappers only supply the codes, the wide-call flag, a
 * capacity and the va_list.
 */
#include "rezov/base/format_output.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "rezov/base/decoded_text.h"
#include "rezov/base/memory.h"

namespace {

// Capacity in code units for the wrappers that take no size; FormatStringCore multiplies it by the
// unit size to get bytes.
constexpr size_t kNoLimitCapacity = 0x7FFFFFFF;
// String conversions whose scratch buffer needs more than this many bytes go through DXALLOC
// instead of the stack.
constexpr size_t kStringStackBytes = 512;
// Cap for width and precision numbers. Because ReadNumber clamps after every digit, value * 10
// never exceeds the int64 range.
constexpr int64_t kMaxFieldValue = 0x7FFFFFFF;
// A width longer than this many digits leaves a digit where the letter is expected, so ParseSpec
// rejects the whole specification.
constexpr int kMaxWidthDigits = 1024;
// The fraction of a double has no bits left after at most 1074 digits of base 10
// (and 14 of base 16), so every digit past this count is 0.
constexpr int kMaxStoredFraction = 1100;
// Integer part of the largest double: 309 digits.
constexpr int kMaxIntegerDigits = 320;

// va_list wrapped so helpers can take it by reference on every ABI.
struct Arguments {
    va_list list;
};

// Writes characters of one code into the destination, always keeping room for a
// terminator; once a character does not fit, nothing more is written.
class Output {
public:
    // bytes is the whole capacity in bytes and unit the byte size of one code unit. Callers pass
    // bytes >= unit, and pos_ + unit_ <= bytes_ holds throughout, so the terminator always fits.
    Output(void *destination, size_t bytes, CharCodeFormat code, int unit)
        : dst_(static_cast<uint8_t *>(destination)), bytes_(bytes), code_(code), unit_(static_cast<size_t>(unit)) {}

    bool Stopped() const { return stopped_; }
    CharCodeFormat Code() const { return code_; }
    size_t Unit() const { return unit_; }

    // Encodes one code point at the current position, limited to the room left after the
    // terminator. A result of 0 or less from WriteCharCode stops all later output, so nothing
    // after a character that failed is written.
    void Put(uint32_t value) {
        if (stopped_) {
            return;
        }
        // Cannot wrap below zero because of the pos_ + unit_ <= bytes_ invariant.
        size_t room = bytes_ - pos_ - unit_;
        int limit = room > INT_MAX ? INT_MAX : static_cast<int>(room);
        int written = WriteCharCode(value, code_, dst_ + pos_, limit);
        if (written <= 0) {
            stopped_ = true;
            return;
        }
        pos_ += static_cast<size_t>(written);
    }

    // Counts can reach 0x7FFFFFFF from a width, but the loop ends as soon as the buffer is full.
    void Repeat(uint32_t value, int64_t count) {
        for (; count > 0 && !stopped_; --count) {
            Put(value);
        }
    }

    // Each byte is taken as a code point, so callers pass only ASCII text such as digits, signs
    // and prefixes.
    void Ascii(const char *text, size_t length) {
        for (size_t i = 0; i < length && !stopped_; ++i) {
            Put(static_cast<unsigned char>(text[i]));
        }
    }

    // Copies code units as they are; a character may be cut where the room ends.
    void Units(const uint8_t *units, size_t count) {
        if (stopped_) {
            return;
        }
        // Room is counted in whole units, after the terminator's unit is set aside.
        size_t room = (bytes_ - pos_ - unit_) / unit_;
        size_t n = std::min(count, room);
        std::memcpy(dst_ + pos_, units, n * unit_);
        pos_ += n * unit_;
        if (n < count) {
            stopped_ = true;
        }
    }

    // After each item: stop once no more than a terminator's room is left.
    void EndItem() {
        // With only a terminator's room left, no further character can fit, so the main loop in
        // FormatStringCore ends at this point.
        if (bytes_ - pos_ <= unit_) {
            stopped_ = true;
        }
    }

    // Writes the zero terminator at pos_, which always fits. Returns the units written, not
    // counting it, so truncated output returns only what fit.
    int Finish() {
        std::memset(dst_ + pos_, 0, unit_);
        return static_cast<int>(pos_ / unit_);
    }

private:
    uint8_t *dst_;
    size_t bytes_;
    size_t pos_ = 0;
    CharCodeFormat code_;
    size_t unit_;
    bool stopped_ = false;
};

struct ConversionSpec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int64_t width = -1;     // -1: none
    int64_t precision = -1; // -1: default
    // Set from the length modifiers h, ll and I64; every other modifier leaves 32.
    int size = 32;          // 16, 32 or 64
    // The code point where parsing stopped, even when it is not a conversion letter.
    uint32_t letter = 0;
};

bool IsDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// Reads a run of decimal digits (at most maxDigits), saturating the value.
int64_t ReadNumber(const uint32_t *fmt, size_t &i, int maxDigits) {
    int64_t value = 0;
    // "123" gives 1, 12 and then 123, and i is left on the first non-digit. Each step is clamped
    // to kMaxFieldValue.
    for (int n = 0; n < maxDigits && IsDigit(fmt[i]); ++n, ++i) {
        value = std::min(value * 10 + static_cast<int64_t>(fmt[i] - '0'), kMaxFieldValue);
    }
    return value;
}

bool IsConversionLetter(uint32_t c) {
    // Also accepts n and Z, which the main loop consumes without output, and p; F is not accepted.
    return c != 0 && c < 0x80 && std::strchr("diuoxXpcCsSeEfgGaAnZ", static_cast<int>(c)) != nullptr;
}

// Parses the specification after a "%"; i ends on the conversion letter, or on the
// character that did not belong (the result is then false).
bool ParseSpec(const uint32_t *fmt, size_t &i, Arguments &args, ConversionSpec &spec) {
    // Flags may come in any order and may repeat.
    for (;; ++i) {
        uint32_t c = fmt[i];
        if (c == '-') {
            spec.left = true;
        } else if (c == '+') {
            spec.plus = true;
        } else if (c == ' ') {
            spec.space = true;
        } else if (c == '#') {
            spec.alternate = true;
        } else if (c == '0') {
            spec.zero = true;
        } else {
            break;
        }
    }
    // "*" takes the next int from the arguments; a negative value means no width.
    if (fmt[i] == '*') {
        int width = va_arg(args.list, int);
        spec.width = width < 0 ? -1 : width;
        ++i;
    } else if (IsDigit(fmt[i])) {
        spec.width = ReadNumber(fmt, i, kMaxWidthDigits);
    }
    // A "." with no digits after it reads zero digits, so "%.f" has precision 0.
    if (fmt[i] == '.') {
        ++i;
        if (fmt[i] == '*') {
            int precision = va_arg(args.list, int);
            spec.precision = precision < 0 ? -1 : precision;
            ++i;
        } else {
            spec.precision = ReadNumber(fmt, i, INT_MAX);
        }
    }
    switch (fmt[i]) {
    case 'h':
        spec.size = 16;
        ++i;
        break;
    case 'l':
        ++i;
        if (fmt[i] == 'l') {
            spec.size = 64;
            ++i;
        }
        break;
    case 'w':
        ++i;
        break;
    case 'I':
        ++i;
        if (fmt[i] == '3' && fmt[i + 1] == '2') {
            i += 2;
        } else if (fmt[i] == '6' && fmt[i + 1] == '4') {
            spec.size = 64;
            i += 2;
        }
        break;
    default:
        break;
    }
    // A "*", digit or "." out of place, a second ".", a flag after the width: none is a letter.
    spec.letter = fmt[i];
    return IsConversionLetter(spec.letter);
}

// A run of text followed by a run of "0" characters.
struct Piece {
    // The text defaults to an empty string, so a Piece with no text prints only its zeros.
    const char *text = "";
    size_t length = 0;
    int64_t zeros = 0;
};

// Lays out sign, prefix and body within the width: fill spaces before (after when
// left-justifying), or fill zeros between prefix and body under the zero flag.
void PutField(Output &out, const ConversionSpec &spec, bool zeroFill, char sign, const char *prefix,
              const Piece *pieces, int count) {
    // Field length counts sign, prefix, text and zeros. For example, width 8 with sign "-" and
    // digits "42" has length 3 and fill 5: "     -42", or "-0000042" with zero fill.
    size_t prefixLength = std::strlen(prefix);
    int64_t length = (sign != 0 ? 1 : 0) + static_cast<int64_t>(prefixLength);
    for (int k = 0; k < count; ++k) {
        length += static_cast<int64_t>(pieces[k].length) + pieces[k].zeros;
    }
    int64_t fill = spec.width > length ? spec.width - length : 0;
    if (!spec.left && !zeroFill) {
        out.Repeat(' ', fill);
    }
    if (sign != 0) {
        out.Put(static_cast<uint32_t>(sign));
    }
    out.Ascii(prefix, prefixLength);
    if (!spec.left && zeroFill) {
        out.Repeat('0', fill);
    }
    for (int k = 0; k < count; ++k) {
        out.Ascii(pieces[k].text, pieces[k].length);
        out.Repeat('0', pieces[k].zeros);
    }
    if (spec.left) {
        out.Repeat(' ', fill);
    }
}

char SignFor(const ConversionSpec &spec, bool negative) {
    if (negative) {
        return '-';
    }
    if (spec.plus) {
        return '+';
    }
    return spec.space ? ' ' : 0;
}

// Digits come out least significant first and are then reversed. 24 characters hold the 22 octal
// digits of the largest uint64. Precision is the minimum digit count, made up with a leading zeros
// piece. For example, 255 in base 16 with precision 4 gives two zeros and "ff", that is "00ff".
// The do-while always produces at least "0".
void PutInteger(Output &out, const ConversionSpec &spec, uint64_t magnitude, char sign, unsigned base, bool upper,
                const char *prefix, int64_t precision) {
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[24];
    size_t n = 0;
    do {
        reversed[n++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char digits[24];
    for (size_t k = 0; k < n; ++k) {
        digits[k] = reversed[n - 1 - k];
    }
    int64_t minimum = precision < 0 ? 1 : precision;
    Piece pieces[2];
    pieces[0].zeros = minimum > static_cast<int64_t>(n) ? minimum - static_cast<int64_t>(n) : 0;
    pieces[1].text = digits;
    pieces[1].length = n;
    // The zero flag has no effect under left justification or when a precision is given.
    bool zeroFill = spec.zero && !spec.left && precision < 0;
    PutField(out, spec, zeroFill, sign, prefix, pieces, 2);
}

void FormatInteger(Output &out, const ConversionSpec &spec, Arguments &args) {
    uint32_t letter = spec.letter;
    if (letter == 'd' || letter == 'i') {
        int64_t value;
        if (spec.size == 64) {
            value = va_arg(args.list, long long);
        } else if (spec.size == 16) {
            // A 16-bit argument arrives promoted to int; narrowing it to int16 brings back its
            // sign.
            value = static_cast<int16_t>(va_arg(args.list, int));
        } else {
            value = va_arg(args.list, int);
        }
        bool negative = value < 0;
        // Unsigned negation also handles the most negative int64, whose signed negation would
        // overflow.
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        PutInteger(out, spec, magnitude, SignFor(spec, negative), 10, false, "", spec.precision);
        return;
    }
    if (letter == 'p') {
        // Pointer-sized: the full 64-bit value, at least eight digits.
        auto value = reinterpret_cast<uintptr_t>(va_arg(args.list, void *));
        // Always upper-case hex with at least eight digits; "#" adds a "0X" prefix, and no sign is
        // ever shown.
        PutInteger(out, spec, value, 0, 16, true, spec.alternate ? "0X" : "", 8);
        return;
    }
    uint64_t value;
    if (spec.size == 64) {
        value = va_arg(args.list, unsigned long long);
    } else if (spec.size == 16) {
        value = static_cast<uint16_t>(va_arg(args.list, unsigned int));
    } else {
        value = va_arg(args.list, unsigned int);
    }
    // o is base 8 and u base 10; x and X fall through to 16.
    unsigned base = letter == 'o' ? 8 : letter == 'u' ? 10 : 16;
    const char *prefix = "";
    if (spec.alternate && base == 8) {
        prefix = "0";
    } else if (spec.alternate && base == 16) {
        prefix = letter == 'X' ? "0X" : "0x";
    }
    PutInteger(out, spec, value, 0, base, letter == 'X', prefix, spec.precision);
}

// S and C select the wide code and s and c the narrow one. A nonzero wideCall swaps them, so
// wideCall 1 with 's' gives wideCode.
CharCodeFormat ArgumentCode(uint32_t letter, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode) {
    bool upper = letter == 'S' || letter == 'C';
    return upper != (wideCall != 0) ? wideCode : narrowCode;
}

void FormatCharacter(Output &out, const ConversionSpec &spec, CharCodeFormat argCode, Arguments &args) {
    // Character arguments arrive promoted to int; masking keeps only as many bytes as the argument
    // code's unit size.
    auto slot = static_cast<uint32_t>(va_arg(args.list, int));
    int unit = GetCharCodeUnitSize(argCode);
    uint32_t value = unit == 1 ? (slot & 0xFF) : unit == 2 ? (slot & 0xFFFF) : slot;
    uint32_t converted = argCode != out.Code() ? ConvertCharCode(value, argCode, out.Code()) : value;
    // A character without a counterpart is left out rather than written as a terminator.
    bool write = unit > 0 && (converted != 0 || value == 0);
    // The character counts as one column of the width; the zero flag fills zeros instead of
    // spaces, before the character.
    int64_t fill = spec.width > 1 ? spec.width - 1 : 0;
    if (!spec.left) {
        out.Repeat(spec.zero ? '0' : ' ', fill);
    }
    if (write) {
        out.Put(converted);
    }
    if (spec.left) {
        out.Repeat(' ', fill);
    }
}

bool UnitIsZero(const uint8_t *p, size_t unit) {
    for (size_t k = 0; k < unit; ++k) {
        if (p[k] != 0) {
            return false;
        }
    }
    return true;
}

// Units before the terminator, looking at no more than max units.
size_t UnitLength(const uint8_t *text, size_t unit, size_t max) {
    size_t n = 0;
    // Stops at the first unit whose bytes are all zero, or after max units.
    while (n < max && !UnitIsZero(text + n * unit, unit)) {
        ++n;
    }
    return n;
}

// Width is compared with code units, not characters, so a character of several units uses up more
// than one column.
void PutString(Output &out, const ConversionSpec &spec, const uint8_t *text, size_t units) {
    int64_t fill = spec.width > static_cast<int64_t>(units) ? spec.width - static_cast<int64_t>(units) : 0;
    if (!spec.left) {
        out.Repeat(spec.zero ? '0' : ' ', fill);
    }
    out.Units(text, units);
    if (spec.left) {
        out.Repeat(' ', fill);
    }
}

// A null pointer prints nothing, not even the width fill. Precision limits the code units taken
// from the source.
void FormatString(Output &out, const ConversionSpec &spec, CharCodeFormat argCode, Arguments &args) {
    const auto *source = static_cast<const uint8_t *>(va_arg(args.list, const void *));
    if (source == nullptr) {
        return;
    }
    size_t maxUnits = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
    if (argCode == out.Code()) {
        // Same code: units are copied as they are, so precision can cut a character that spans
        // several units.
        PutString(out, spec, source, UnitLength(source, out.Unit(), maxUnits));
        return;
    }
    int sourceUnit = GetCharCodeUnitSize(argCode);
    if (sourceUnit <= 0) {
        return;
    }
    // In the other case the whole source is measured and converted, and precision is applied
    // afterwards to the converted units.
    size_t length = UnitLength(source, static_cast<size_t>(sourceUnit), SIZE_MAX);
    // Allows eight output units' bytes for each source unit plus the terminator.
    size_t bytes = (length + 1) * out.Unit() * 8;
    uint8_t stackBuffer[kStringStackBytes];
    uint8_t *buffer = stackBuffer;
    if (bytes > sizeof(stackBuffer)) {
        buffer = static_cast<uint8_t *>(DXALLOC(bytes));
        if (buffer == nullptr) {
            return;
        }
    }
    // Only a positive result is treated as converted text; on any other result the conversion
    // prints nothing.
    int written = ConvertStringCharCode(source, -1, argCode, buffer, bytes, out.Code());
    if (written > 0) {
        PutString(out, spec, buffer, UnitLength(buffer, out.Unit(), maxUnits));
    }
    // The buffer is freed only when it came from DXALLOC.
    if (buffer != stackBuffer) {
        DXFREE(buffer);
    }
}

// Digits of a non-negative finite value: integer digits, then fraction digits of
// which only the first fractionStored are held (the rest are 0), and the next
// digit's worth of remainder used for rounding.
struct Digits {
    char integer[kMaxIntegerDigits];
    int integerCount = 0;
    char fraction[kMaxStoredFraction];
    int fractionStored = 0;
    double remainder = 0.0;
};

// Each pass multiplies the fraction by base and takes its integer part as the next digit. The min
// guards against a product that reaches base itself. The loop stops early when the fraction runs
// out or storage is full, and the digits not stored are shown as zeros.
void FractionDigits(double fraction, int64_t count, double base, Digits &d) {
    static const char kSet[] = "0123456789ABCDEF";
    d.fractionStored = 0;
    for (int64_t k = 0; k < count && fraction != 0.0 && d.fractionStored < kMaxStoredFraction; ++k) {
        fraction *= base;
        int digit = std::min(static_cast<int>(fraction), static_cast<int>(base) - 1);
        fraction -= digit;
        d.fraction[d.fractionStored++] = kSet[digit];
    }
    // Value of the next digit, scaled to 0..base, used to decide on rounding. It is 0 when the
    // fraction ran out. For example, 0.25 with one digit gives digit 2 and remainder 5.0.
    d.remainder = fraction * base;
}

// Splits off the fraction with fmod and pulls integer digits, lowest first, using fmod 10. Values
// below 1 give the single digit "0".
void FixedDigits(double x, int64_t precision, Digits &d) {
    double fraction = std::fmod(x, 1.0);
    double part = x - fraction;
    char reversed[kMaxIntegerDigits];
    int n = 0;
    if (part < 1.0) {
        reversed[n++] = '0';
    }
    while (part >= 1.0 && n < kMaxIntegerDigits) {
        double digit = std::trunc(std::fmod(part, 10.0));
        reversed[n++] = static_cast<char>('0' + static_cast<int>(digit));
        part = (part - digit) / 10.0;
    }
    for (int k = 0; k < n; ++k) {
        d.integer[k] = reversed[n - 1 - k];
    }
    d.integerCount = n;
    FractionDigits(fraction, precision, 10.0, d);
}

// When the remainder is over 5, adds one unit in the last shown place and regenerates the digits.
// For example, 0.27 at precision 1 gives 2 with remainder 7, becomes 0.37, and prints "0.3". The
// adjusted value is returned for g.
double RoundedFixed(double x, int64_t precision, Digits &d) {
    FixedDigits(x, precision, d);
    if (d.remainder > 5.0) {
        x += std::pow(10.0, -static_cast<double>(precision));
        FixedDigits(x, precision, d);
    }
    return x;
}

// Scales the value into [1, 10) by repeated division or multiplication, counting the exponent.
// Zero keeps exponent 0 and a first digit of 0.
void ScientificDigits(double x, int64_t precision, Digits &d, int &exponent) {
    exponent = 0;
    double m = x;
    if (m != 0.0) {
        while (m >= 10.0) {
            m /= 10.0;
            ++exponent;
        }
        while (m < 1.0) {
            m *= 10.0;
            --exponent;
        }
    }
    int first = std::min(static_cast<int>(m), 9);
    d.integer[0] = static_cast<char>('0' + first);
    d.integerCount = 1;
    FractionDigits(m - first, precision, 10.0, d);
}

// Rounding may carry into the next power. For example, 9.96 at precision 1 gives 9.9 with
// remainder 6, becomes 10.06, and the second pass yields 1.0 with exponent 1.
double RoundedScientific(double x, int64_t precision, Digits &d, int &exponent) {
    ScientificDigits(x, precision, d, exponent);
    if (d.remainder > 5.0) {
        x += std::pow(10.0, static_cast<double>(exponent) - static_cast<double>(precision));
        ScientificDigits(x, precision, d, exponent);
    }
    return x;
}

// Scales into [1, 2) with a binary exponent, so the first digit is 1 (0 for zero) and the fraction
// gives hexadecimal digits.
void HexDigits(double x, int64_t precision, Digits &d, int &exponent) {
    exponent = 0;
    double m = x;
    if (m != 0.0) {
        while (m >= 2.0) {
            m /= 2.0;
            ++exponent;
        }
        while (m < 1.0) {
            m *= 2.0;
            --exponent;
        }
    }
    int first = static_cast<int>(m);
    d.integer[0] = static_cast<char>('0' + first);
    d.integerCount = 1;
    FractionDigits(m - first, precision, 16.0, d);
}

// The threshold is 8, half of base 16, and adds 2 to the power of exponent minus four bits per
// shown digit. Precision is capped at 1000 and the shift at -2000 to keep the ldexp argument in
// int range.
void RoundedHex(double x, int64_t precision, Digits &d, int &exponent) {
    HexDigits(x, precision, d, exponent);
    if (d.remainder > 8.0) {
        int64_t shift = static_cast<int64_t>(exponent) - 4 * std::min<int64_t>(precision, 1000);
        x += std::ldexp(1.0, static_cast<int>(std::max<int64_t>(shift, -2000)));
        HexDigits(x, precision, d, exponent);
    }
}

// FractionDigits always uses upper-case letters; this lowers them for 'a'.
void LowerCase(Digits &d) {
    for (int k = 0; k < d.fractionStored; ++k) {
        if (d.fraction[k] >= 'A' && d.fraction[k] <= 'F') {
            d.fraction[k] = static_cast<char>(d.fraction[k] - 'A' + 'a');
        }
    }
}

// Only stored digits are trimmed; the zero count that BodyPieces derives from fractionShown is set
// by the caller.
void TrimZeros(Digits &d) {
    while (d.fractionStored > 0 && d.fraction[d.fractionStored - 1] == '0') {
        --d.fractionStored;
    }
}

// "e+005" (three digits at least) or, for hexadecimal, "p+7".
size_t ExponentText(char *text, char letter, int exponent, int minDigits) {
    size_t n = 0;
    text[n++] = letter;
    text[n++] = exponent < 0 ? '-' : '+';
    unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    char reversed[12];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 || count < minDigits);
    while (count > 0) {
        text[n++] = reversed[--count];
    }
    return n;
}

// The body of a finite value: integer digits, the point, shown fraction digits
// (stored ones then zeros) and the exponent text.
int BodyPieces(Piece *pieces, const Digits &d, int64_t fractionShown, bool point, const char *exponentText,
               size_t exponentLength) {
    pieces[0] = {d.integer, static_cast<size_t>(d.integerCount), 0};
    // A length of 0 hides the point.
    pieces[1] = {".", point ? 1u : 0u, 0};
    size_t stored = static_cast<size_t>(std::min<int64_t>(d.fractionStored, fractionShown));
    // Stored digits are followed by zeros up to fractionShown. For example, 6 shown with "25"
    // stored gives "25" and four zeros.
    pieces[2] = {d.fraction, stored, fractionShown - static_cast<int64_t>(stored)};
    pieces[3] = {exponentText, exponentLength, 0};
    return 4;
}

// Chooses a row by precision, capped at 4 for infinity and 5 for NaN and shifted by one. Precision
// 0 is handled on its own and depends only on the "#" flag.
const char *SpecialRow(bool nan, int64_t precision, bool alternate) {
    static const char *const kInfinity[] = {"1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF"};
    static const char *const kNan[] = {"1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    if (precision == 0) {
        return alternate ? "1." : "1";
    }
    return nan ? kNan[std::min<int64_t>(precision, 5) + 1] : kInfinity[std::min<int64_t>(precision, 4) + 1];
}

// NaN never gets a minus sign; infinity takes its sign and any plus or space flag. For e, f and a,
// zeros are added after the row until it is precision + 2 long, so a 6-character row at precision
// 6 gets 2 zeros.
void FormatSpecial(Output &out, const ConversionSpec &spec, double value, int64_t precision) {
    bool nan = std::isnan(value);
    char sign = SignFor(spec, !nan && value < 0.0);
    uint32_t letter = spec.letter;
    bool upper = letter == 'E' || letter == 'G' || letter == 'A';
    Piece pieces[3];
    int count = 0;
    if (letter == 'g' || letter == 'G') {
        // g counts significant digits, so it selects the row one precision lower.
        const char *row = SpecialRow(nan, precision - 1, spec.alternate);
        pieces[count++] = {row, std::strlen(row), 0};
    } else {
        if (letter == 'a' || letter == 'A') {
            pieces[count++] = {"00", 2, 0};
        }
        const char *row = SpecialRow(nan, precision, spec.alternate);
        int64_t length = static_cast<int64_t>(std::strlen(row));
        int64_t zeros = precision > 0 && precision + 2 > length ? precision + 2 - length : 0;
        pieces[count++] = {row, static_cast<size_t>(length), zeros};
        if (letter == 'e' || letter == 'E') {
            pieces[count++] = {upper ? "E+000" : "e+000", 5, 0};
        } else if (letter == 'a' || letter == 'A') {
            pieces[count++] = {upper ? "P+0" : "p+0", 3, 0};
        }
    }
    PutField(out, spec, spec.zero, sign, "", pieces, count);
}

void FormatFloat(Output &out, const ConversionSpec &spec, Arguments &args) {
    // Precision defaults to 6, and g treats 0 as 1 significant digit.
    double value = va_arg(args.list, double);
    uint32_t letter = spec.letter;
    int64_t precision = spec.precision < 0 ? 6 : spec.precision;
    if ((letter == 'g' || letter == 'G') && precision == 0) {
        precision = 1;
    }
    if (std::isnan(value) || std::isinf(value)) {
        FormatSpecial(out, spec, value, precision);
        return;
    }
    bool negative = value < 0.0;
    double x = negative ? -value : value;
    char sign = SignFor(spec, negative);
    bool upper = letter == 'E' || letter == 'G' || letter == 'A';
    Digits d;
    Piece pieces[4];
    char exponentText[16];
    size_t exponentLength = 0;
    int count = 0;
    const char *prefix = "";
    int exponent = 0;

    // Only lower-case f reaches here, since F is not a conversion letter.
    if (letter == 'f') {
        RoundedFixed(x, precision, d);
        // The point is shown when fraction digits follow or under the "#" flag.
        count = BodyPieces(pieces, d, precision, precision > 0 || spec.alternate, "", 0);
    } else if (letter == 'e' || letter == 'E') {
        RoundedScientific(x, precision, d, exponent);
        exponentLength = ExponentText(exponentText, upper ? 'E' : 'e', exponent, 3);
        count = BodyPieces(pieces, d, precision, precision > 0 || spec.alternate, exponentText, exponentLength);
    } else if (letter == 'a' || letter == 'A') {
        RoundedHex(x, precision, d, exponent);
        if (!upper) {
            LowerCase(d);
        }
        // The prefix is "0x" for both a and A.
        prefix = "0x";
        exponentLength = ExponentText(exponentText, upper ? 'P' : 'p', exponent, 1);
        count = BodyPieces(pieces, d, precision, precision > 0 || spec.alternate, exponentText, exponentLength);
    } else {
        // g, G: significant digits decide between fixed and exponent notation.
        double rounded = RoundedScientific(x, precision - 1, d, exponent);
        if (exponent >= -4 && exponent < precision) {
            // Fraction digits left after the integer digits, so that precision significant digits
            // are shown in all.
            int64_t fraction = precision - 1 - exponent;
            RoundedFixed(rounded, fraction, d);
            if (!spec.alternate) {
                TrimZeros(d);
                fraction = d.fractionStored;
            }
            count = BodyPieces(pieces, d, fraction, fraction > 0 || spec.alternate, "", 0);
        } else {
            int64_t fraction = precision - 1;
            if (!spec.alternate) {
                TrimZeros(d);
                fraction = d.fractionStored;
            }
            exponentLength = ExponentText(exponentText, upper ? 'E' : 'e', exponent, 3);
            count = BodyPieces(pieces, d, fraction, fraction > 0 || spec.alternate, exponentText, exponentLength);
        }
    }
    // Zero fill goes between the sign and prefix and the digits, and is skipped under left
    // justification.
    PutField(out, spec, spec.zero && !spec.left, sign, prefix, pieces, count);
}

} // namespace

// Returns 0 for an unknown output code, a null destination or a zero capacity. It returns -1 when
// the format cannot be decoded, and otherwise the units written. Capacity is in units of
// outputCode, and the byte count saturates at SIZE_MAX.
int FormatStringCore(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                     void *destination, size_t capacity, const void *format, va_list args) {
    int unit = GetCharCodeUnitSize(outputCode);
    if (unit <= 0 || destination == nullptr || capacity < 1) {
        return 0;
    }
    size_t unitBytes = static_cast<size_t>(unit);
    size_t bytes = capacity > SIZE_MAX / unitBytes ? SIZE_MAX : capacity * unitBytes;
    // Writing the terminator first leaves an empty string in the buffer even when decoding fails.
    std::memset(destination, 0, unitBytes);

    DecodedText decoded(format, outputCode);
    if (!decoded.Ok()) {
        return -1;
    }
    const uint32_t *fmt = decoded.Values();
    Output out(destination, bytes, outputCode, unit);
    Arguments arguments;
    // Formatting consumes a copy, released by va_end before returning.
    va_copy(arguments.list, args);

    size_t i = 0;
    // Ends at the format's terminator or once the output has stopped.
    while (fmt[i] != 0 && !out.Stopped()) {
        if (fmt[i] != '%') {
            out.Put(fmt[i++]);
            out.EndItem();
            continue;
        }
        // "%%" writes one "%" and takes no argument.
        if (fmt[i + 1] == '%') {
            out.Put('%');
            out.EndItem();
            i += 2;
            continue;
        }
        ++i;
        ConversionSpec spec;
        if (!ParseSpec(fmt, i, arguments, spec)) {
            // The "%" and what was read are dropped; the offending character is ordinary text.
            if (fmt[i] == 0) {
                // The format ended inside a specification, so there is nothing left to copy.
                break;
            }
            out.Put(fmt[i++]);
            out.EndItem();
            continue;
        }
        // Steps past the conversion letter.
        ++i;
        switch (spec.letter) {
        case 'c':
        case 'C':
            FormatCharacter(out, spec, ArgumentCode(spec.letter, wideCall, narrowCode, wideCode), arguments);
            break;
        case 's':
        case 'S':
            FormatString(out, spec, ArgumentCode(spec.letter, wideCall, narrowCode, wideCode), arguments);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            FormatFloat(out, spec, arguments);
            break;
        // Neither takes an argument nor writes anything.
        case 'n':
        case 'Z':
            break;
        // d, i, u, o, x, X and p.
        default:
            FormatInteger(out, spec, arguments);
            break;
        }
        out.EndItem();
    }
    va_end(arguments.list);
    return out.Finish();
}

namespace {

// Sets the default codes when either global code is 0, so a zero value is never passed on.
void EnsureDefaultCodes() {
    if (CurrentCharCodeFormat == 0 || WideCharCodeFormat == 0) {
        SetDefaultCharCodes();
    }
}

} // namespace

// Wide call: s reads the wide code and S the narrow one. Capacity counts char16_t units,
// terminator included.
int WSNPrintf(char16_t *destination, size_t capacity, const char16_t *format, ...) {
    EnsureDefaultCodes();
    va_list args;
    va_start(args, format);
    int result = FormatStringCore(WideCharCodeFormat, 1, CurrentCharCodeFormat, WideCharCodeFormat, destination,
                                  capacity, format, args);
    va_end(args);
    return result;
}

// The capacity is fixed at 2048 char16_t units, terminator included.
int WVSPrintf2048(char16_t *destination, const char16_t *format, va_list args) {
    EnsureDefaultCodes();
    return FormatStringCore(WideCharCodeFormat, 1, CurrentCharCodeFormat, WideCharCodeFormat, destination, 2048, format,
                            args);
}

// No caller capacity; kNoLimitCapacity stands in.
int WSPrintf(char16_t *destination, const char16_t *format, ...) {
    EnsureDefaultCodes();
    va_list args;
    va_start(args, format);
    int result = FormatStringCore(WideCharCodeFormat, 1, CurrentCharCodeFormat, WideCharCodeFormat, destination,
                                  kNoLimitCapacity, format, args);
    va_end(args);
    return result;
}

// Generic entry with every code chosen by the caller.
int CodeSNPrintf(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                 void *destination, size_t capacity, const void *format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormatStringCore(outputCode, wideCall, narrowCode, wideCode, destination, capacity, format, args);
    va_end(args);
    return result;
}

int CodeVSPrintf(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                 void *destination, const void *format, va_list args) {
    return FormatStringCore(outputCode, wideCall, narrowCode, wideCode, destination, kNoLimitCapacity, format, args);
}

int CodeSPrintf(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                void *destination, const void *format, ...) {
    va_list args;
    va_start(args, format);
    int result =
        FormatStringCore(outputCode, wideCall, narrowCode, wideCode, destination, kNoLimitCapacity, format, args);
    va_end(args);
    return result;
}

/*
 * Checks conversion between numbered character codes. These are the Unicode forms 65001, 1200,
 * 1201, 32766 and 32767, Shift-JIS 932, the table codes 936, 949, 950, 1252 and 32764, and the
 * raw-byte code 32765. Whole strings go through ConvertStringCharCode: a direct pair skips a
 * character that does not fit, while the general path through Unicode stops at it. Sizes are in
 * bytes with the terminator, and a null destination measures. Single characters are read, written
 * and converted by value. The default code is chosen from the OEM code page read through the
 * WinApi table, and the globals it sets are reset around those tests.
 */
#include "rezov/base/char_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exact_text.h"
#include "platform/winapi_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Prints each byte as two hex digits and a space so a mismatch shows the bytes; part holds those
// three characters and the terminator.
std::string Hex(const Bytes &bytes) {
    std::string text;
    char part[4];
    for (uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    return text;
}

using base_test::ExactText;

// Converts into a 256-byte buffer filled with 0xEE; returns what was written.
Bytes Convert(const Bytes &source, CharCodeFormat from, CharCodeFormat to, int *result, int sourceUnits = -1,
              size_t destinationBytes = 256) {
    // destinationBytes below 256 tests cut-offs while writes stay inside the 256-byte buffer.
    ExactText text(source);
    // Any byte inside the reported length that was never written shows as 0xEE rather than as a
    // zero that could pass for output.
    Bytes buffer(256, 0xEE);
    *result = ConvertStringCharCode(text.data.get(), sourceUnits, from, buffer.data(), destinationBytes, to);
    // A negative result, as for an unlisted target, yields an empty vector.
    buffer.resize(*result > 0 ? static_cast<size_t>(*result) : 0);
    return buffer;
}

// Each case gives a terminated source and the full expected output, and the expected size is also
// the expected return value.
struct ConversionCase {
    const char *name;
    CharCodeFormat from;
    Bytes source; // terminated
    CharCodeFormat to;
    Bytes expected; // terminator included
};

// Sources end in a terminator of their own unit size, and outputs in one of the target's: one zero
// byte, two for UTF-16, four for UTF-32. For example 41 E3 81 82 in UTF-8 becomes 41 00 42 30 plus
// 00 00, six bytes. In the dropped cases a character with no form in the target is left out and
// the text goes on, whereas a UTF-8 byte that cannot start a character ends the text.
const ConversionCase kConversionCases[] = {
    // Direct pairs between the Unicode forms.
    {"utf8 to utf16le", 65001, {0x41, 0xE3, 0x81, 0x82, 0}, 1200, {0x41, 0, 0x42, 0x30, 0, 0}},
    {"utf8 astral to utf16le", 65001, {0xF0, 0x9F, 0x98, 0x80, 0}, 1200, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
    {"utf8 to utf16be", 65001, {0x41, 0xE3, 0x81, 0x82, 0}, 1201, {0, 0x41, 0x30, 0x42, 0, 0}},
    {"utf8 to utf32le", 65001, {0xE3, 0x81, 0x82, 0}, 32766, {0x42, 0x30, 0, 0, 0, 0, 0, 0}},
    {"utf8 to utf32be", 65001, {0xE3, 0x81, 0x82, 0}, 32767, {0, 0, 0x30, 0x42, 0, 0, 0, 0}},
    {"utf16le to utf8", 1200, {0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}, 65001, {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0}},
    {"utf16be to utf16le", 1201, {0x30, 0x42, 0, 0x41, 0, 0}, 1200, {0x42, 0x30, 0x41, 0, 0, 0}},
    {"utf32le to utf8", 32766, {0x00, 0xF6, 0x01, 0, 0, 0, 0, 0}, 65001, {0xF0, 0x9F, 0x98, 0x80, 0}},
    {"utf32be to utf16be", 32767, {0, 0, 0x30, 0x42, 0, 0, 0, 0}, 1201, {0x30, 0x42, 0, 0}},
    {"utf32le beyond utf16 dropped", 32766, {0, 0, 0x11, 0, 0x41, 0, 0, 0, 0, 0, 0, 0}, 1200, {0x41, 0, 0, 0}},
    {"utf8 six-byte form to utf32le",
     65001,
     {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0},
     32766,
     {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
    {"utf8 invalid first byte ends the text", 65001, {0x41, 0x80, 0x42, 0}, 1200, {0x41, 0, 0, 0}},
    // Shift-JIS direct pairs.
    {"sjis to utf16le", 932, {0x41, 0x82, 0xA0, 0}, 1200, {0x41, 0, 0x42, 0x30, 0, 0}},
    {"sjis backslash and wave dash to utf8", 932, {0x5C, 0x81, 0x60, 0}, 65001, {0x5C, 0xEF, 0xBD, 0x9E, 0}},
    {"sjis unmapped pair dropped to utf8", 932, {0x41, 0xEF, 0x40, 0x42, 0}, 65001, {0x41, 0x42, 0}},
    {"sjis unmapped pair dropped to utf16le", 932, {0x85, 0x40, 0x43, 0}, 1200, {0x43, 0, 0, 0}},
    {"sjis to raw bytes keeps latin only", 932, {0x41, 0x82, 0xA0, 0xB1, 0x42, 0}, 32765, {0x41, 0x42, 0}},
    {"utf16le to sjis drops what it lacks", 1200, {0x42, 0x30, 0xE9, 0, 0x41, 0, 0, 0}, 932, {0x82, 0xA0, 0x41, 0}},
    {"utf8 astral to sjis dropped", 65001, {0xF0, 0x9F, 0x98, 0x80, 0x41, 0}, 932, {0x41, 0}},
    {"utf8 to raw bytes", 65001, {0xC3, 0xA9, 0xE3, 0x81, 0x82, 0}, 32765, {0xE9, 0}},
    // The general path: every pair with the other table codes.
    {"gbk to utf16le", 936, {0x81, 0x40, 0x41, 0}, 1200, {0x02, 0x4E, 0x41, 0, 0, 0}},
    {"gbk unmapped pair dropped", 936, {0x41, 0xA2, 0xA0, 0x42, 0}, 1200, {0x41, 0, 0x42, 0, 0, 0}},
    {"uhc to utf8", 949, {0xB0, 0xA1, 0}, 65001, {0xEA, 0xB0, 0x80, 0}},
    {"big5 to utf16le", 950, {0xA4, 0x40, 0xA3, 0xE1, 0}, 1200, {0x00, 0x4E, 0xAC, 0x20, 0, 0}},
    {"win1252 euro, undefined byte and e-acute to utf8",
     1252,
     {0x80, 0x81, 0xE9, 0},
     65001,
     {0xE2, 0x82, 0xAC, 0xC2, 0x81, 0xC3, 0xA9, 0}},
    {"latin9 replaced and kept positions to utf16le",
     32764,
     {0xA4, 0x80, 0xBE, 0},
     1200,
     {0xAC, 0x20, 0xAC, 0x20, 0x78, 0x01, 0, 0}},
    {"utf16le to latin9", 1200, {0xAC, 0x20, 0xA4, 0, 0x60, 0x01, 0, 0}, 32764, {0xA4, 0xA4, 0xA6, 0}},
    {"raw bytes to utf16le", 32765, {0xE9, 0x41, 0}, 1200, {0xE9, 0, 0x41, 0, 0, 0}},
    {"win1252 to gbk through unicode", 1252, {0xE9, 0}, 936, {0xA8, 0xA6, 0}},
    {"uhc hangul has no sjis form", 949, {0xB0, 0xA1, 0x41, 0}, 932, {0x41, 0}},
    {"utf8 to big5", 65001, {0xE4, 0xB8, 0x80, 0}, 950, {0xA4, 0x40, 0}},
    {"utf32be to win1252", 32767, {0, 0, 0x20, 0xAC, 0, 0, 0, 0}, 1252, {0x80, 0}},
};

TEST(CharCode, ConvertsStringsBetweenEveryKindOfCode) {
    for (const ConversionCase &c : kConversionCases) {
        int result = 0;
        // Convert returns only the reported length, so the hex comparison checks content and size;
        // the result is compared too so a count mismatch is named.
        Bytes written = Convert(c.source, c.from, c.to, &result);
        EXPECT_EQ(Hex(written), Hex(c.expected)) << c.name;
        EXPECT_EQ(result, static_cast<int>(c.expected.size())) << c.name;
        // Measuring with a null destination gives the same size.
        ExactText text(c.source);
        // A null destination with a large limit must report the same size the real conversion
        // wrote.
        EXPECT_EQ(ConvertStringCharCode(text.data.get(), -1, c.from, nullptr, 1 << 20, c.to), result) << c.name;
    }
}

// The double-byte and single-byte table codes have no direct converter: a
// measured size must be the exact room the conversion needs, there and back.
TEST(CharCode, TableCodesRoundTripThroughUnicodeIntoMeasuredBuffers) {
    // Each row holds one text in a table code, in UTF-16LE and in UTF-8, all without terminators;
    // the 936 and 950 rows share their Unicode forms.
    struct RoundTrip {
        CharCodeFormat code;
        Bytes text;  // without terminator
        Bytes utf16; // the same text in UTF-16LE, without terminator
        Bytes utf8;
    };
    const RoundTrip trips[] = {
        {936,
         {0xD6, 0xD0, 0xCE, 0xC4, 0x41},
         {0x2D, 0x4E, 0x87, 0x65, 0x41, 0},
         {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0x41}},
        {950,
         {0xA4, 0xA4, 0xA4, 0xE5, 0x41},
         {0x2D, 0x4E, 0x87, 0x65, 0x41, 0},
         {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0x41}},
        {949,
         {0xC7, 0xD1, 0xB1, 0xDB, 0x41},
         {0x5C, 0xD5, 0x00, 0xAE, 0x41, 0},
         {0xED, 0x95, 0x9C, 0xEA, 0xB8, 0x80, 0x41}},
        {1252, {0xE9, 0x80, 0x41}, {0xE9, 0x00, 0xAC, 0x20, 0x41, 0}, {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x41}},
    };
    // Measures, converts into a block of exactly the measured size and
    // checks both against the expected text.
    auto convert = [](const Bytes &text, CharCodeFormat from, CharCodeFormat to, const Bytes &expected) {
        Bytes source = text;
        // Appends a terminator of the source's unit size, then measures with no size limit; the
        // measure must be the expected bytes plus one target unit.
        source.resize(source.size() + static_cast<size_t>(GetCharCodeUnitSize(from)), 0);
        ExactText exact(source);
        const int needed = ConvertStringCharCode(exact.data.get(), -1, from, nullptr, SIZE_MAX, to);
        const int unit = GetCharCodeUnitSize(to);
        EXPECT_EQ(needed, static_cast<int>(expected.size()) + unit) << from << " to " << to;
        if (needed <= 0) {
            return;
        }
        // The destination is exactly the measured size, so the conversion returns needed only if
        // the measure covers every byte it writes, terminator included.
        std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(needed)]);
        EXPECT_EQ(ConvertStringCharCode(exact.data.get(), -1, from, out.get(), static_cast<size_t>(needed), to), needed)
            << from << " to " << to;
        Bytes terminated = expected;
        terminated.resize(expected.size() + static_cast<size_t>(unit), 0);
        EXPECT_EQ(Hex(Bytes(out.get(), out.get() + needed)), Hex(terminated)) << from << " to " << to;
    };
    // Each text goes to UTF-16LE and UTF-8 and back, four conversions per code.
    for (const RoundTrip &trip : trips) {
        convert(trip.text, trip.code, kCharCodeUtf16LE, trip.utf16);
        convert(trip.utf16, kCharCodeUtf16LE, trip.code, trip.text);
        convert(trip.text, trip.code, kCharCodeUtf8, trip.utf8);
        convert(trip.utf8, kCharCodeUtf8, trip.code, trip.text);
    }
}

// Converting a code to itself copies units without decoding, bounded by the source count and by
// the room kept for a terminator.
TEST(CharCode, ConvertsEveryCodeToItselfUnitByUnit) {
    int result = 0;
    // A cut character is copied as it is: no decoding on this path.
    EXPECT_EQ(Hex(Convert({0x82, 0xA0, 0x41, 0}, 932, 932, &result, -1, 2)), Hex({0x82, 0}));
    // With room 2 the lead byte 0x82 takes one byte and the terminator the other, so 2 is returned
    // though the character is split.
    EXPECT_EQ(result, 2);
    // A source count of 1 copies only the first UTF-16 unit before the terminator.
    EXPECT_EQ(Hex(Convert({0x41, 0, 0x42, 0, 0, 0}, 1200, 1200, &result, 1)), Hex({0x41, 0, 0, 0}));
    EXPECT_EQ(Hex(Convert({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 32766, 32766, &result)),
              Hex({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    // An unknown code converts to nothing, not even to itself, and gives -1.
    EXPECT_EQ(ConvertStringCharCode("ab", -1, 12345, nullptr, 0, 12345), -1);
}

TEST(CharCode, DirectPairSkipsACharacterThatDoesNotFitAndGoesOn) {
    int result = 0;
    // UTF-16 "AB" into 2 bytes of UTF-8: A and the terminator.
    EXPECT_EQ(Hex(Convert({0x41, 0, 0x42, 0, 0, 0}, 1200, 65001, &result, -1, 2)), Hex({0x41, 0}));
    // A takes one byte and the terminator the other; B is skipped because it would leave no room
    // for the terminator.
    EXPECT_EQ(result, 2);
    // The three bytes of "あ" leave no room for the terminator; the later "A" still fits.
    EXPECT_EQ(Hex(Convert({0x42, 0x30, 0x41, 0, 0, 0}, 1200, 65001, &result, -1, 3)), Hex({0x41, 0}));
    // A destination smaller than one terminator unit: 0 and nothing written.
    Bytes buffer(4, 0xEE);
    // One byte cannot hold UTF-16BE's two-byte terminator, so 0 is returned and the buffer is
    // untouched.
    EXPECT_EQ(ConvertStringCharCode(u"A", -1, 1200, buffer.data(), 1, 1201), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    // A null destination measures without limit.
    EXPECT_EQ(ConvertStringCharCode("\xE3\x81\x82", -1, 65001, nullptr, 0, 1200), 4);
}

// The general path fills until a character no longer fits with room for the terminator, then ends
// the text there.
TEST(CharCode, GeneralPathStopsAtTheFirstCharacterThatDoesNotFit) {
    int result = 0;
    const Bytes text = {0xE9, 0x41, 0}; // Windows-1252 "éA"
    // E9 becomes C3 A9 and the terminator takes one byte, so room 3 is full before A.
    EXPECT_EQ(Hex(Convert(text, 1252, 65001, &result, -1, 3)), Hex({0xC3, 0xA9, 0}));
    // With room 2 the two bytes of E9 would leave no room for the terminator, so only the
    // terminator is written and 1 is returned.
    EXPECT_EQ(Hex(Convert(text, 1252, 65001, &result, -1, 2)), Hex({0}));
    EXPECT_EQ(result, 1);
    // Measuring counts against the given size here.
    EXPECT_EQ(ConvertStringCharCode(text.data(), -1, 1252, nullptr, 2, 65001), 1);
    EXPECT_EQ(ConvertStringCharCode(text.data(), -1, 1252, nullptr, 100, 65001), 4);
    // Size 0 leaves no room for a terminator, so even measuring gives 0, unlike the direct pair,
    // which measures without limit.
    EXPECT_EQ(ConvertStringCharCode(text.data(), -1, 1252, nullptr, 0, 65001), 0);
}

TEST(CharCode, SourceCountLimitsTheUnitsRead) {
    int result = 0;
    const Bytes text = {0xE3, 0x81, 0x82, 0xE3, 0x81, 0x84, 0}; // "あい"
    // Four units hold "あ" and a cut "い", which is not read.
    EXPECT_EQ(Hex(Convert(text, 65001, 1200, &result, 4)), Hex({0x42, 0x30, 0, 0}));
    // A count of 0 reads nothing and writes only the two-byte terminator.
    EXPECT_EQ(Hex(Convert(text, 65001, 1200, &result, 0)), Hex({0, 0}));
    // Two UTF-16 units hold A and a high surrogate whose low half lies beyond the count, so only A
    // is converted.
    EXPECT_EQ(Hex(Convert({0x41, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}, 1200, 65001, &result, 2)), Hex({0x41, 0}));
    // One unit of 1252 reads only E9, which becomes E9 00 before the terminator.
    EXPECT_EQ(Hex(Convert({0xE9, 0x41, 0}, 1252, 1200, &result, 1)), Hex({0xE9, 0, 0, 0}));
}

TEST(CharCode, UnlistedCodesConvertNothing) {
    // An unlisted target fails with -1, while an unlisted source converts nothing but still writes
    // the one-byte terminator.
    EXPECT_EQ(ConvertStringCharCode("ab", -1, 65001, nullptr, 100, 437), -1);
    int result = 0;
    EXPECT_EQ(Hex(Convert({0x41, 0}, 437, 65001, &result)), Hex({0}));
    // A single value converted to or from an unlisted code gives 0.
    EXPECT_EQ(ConvertCharCode(0x41, 437, 65001), 0u);
    EXPECT_EQ(ConvertCharCode(0x41, 65001, 437), 0u);
}

TEST(CharCode, NoWalkReadsPastACharacterCutByTheTerminator) {
    // Each text ends in a character whose bytes are cut short by the terminator. lastOffset is
    // where that character starts, and charBytesOfLast is what GetCharBytesCore must report there.
    struct Cut {
        CharCodeFormat code;
        Bytes text; // ends in a cut character and the terminator
        int charBytesOfLast;
        size_t lastOffset;
    };
    const Cut cuts[] = {
        {932, {0x41, 0x82, 0}, 1, 1},
        {936, {0x41, 0xB0, 0}, 1, 1},
        {65001, {0x41, 0xE3, 0x81, 0}, 2, 1},
        {65001, {0x41, 0xF0, 0}, 1, 1},
        {1200, {0x41, 0, 0x3D, 0xD8, 0, 0}, 2, 2},
        {1201, {0, 0x41, 0xD8, 0x3D, 0, 0}, 2, 2},
    };
    for (const Cut &cut : cuts) {
        ExactText text(cut.text);
        const uint8_t *last = text.data.get() + cut.lastOffset;
        int bytes = -5;
        // Reading at the cut character gives value 0 and length 0.
        EXPECT_EQ(ReadCharCode(last, cut.code, &bytes), 0u) << cut.code;
        EXPECT_EQ(bytes, 0) << cut.code;
        // GetCharBytesCore counts only the bytes before the terminator: 2 for E3 81, 1 for a lone
        // F0 or Shift-JIS lead byte, and 2 for one UTF-16 unit.
        EXPECT_EQ(GetCharBytesCore(last, cut.code), cut.charBytesOfLast) << cut.code;
        uint32_t values[8];
        // The decode stops at the cut character, giving A and a 0: 8 bytes.
        EXPECT_EQ(DecodeStringToUtf32(text.data.get(), cut.code, values), 8) << cut.code;
        EXPECT_EQ(values[0], 0x41u);
        EXPECT_EQ(values[1], 0u);
        Bytes utf32(64, 0xEE);
        EXPECT_EQ(ConvertStringCharCode(text.data.get(), -1, cut.code, utf32.data(), utf32.size(), 32766), 8);
        EXPECT_EQ(Hex(Bytes(utf32.begin(), utf32.begin() + 8)), Hex({0x41, 0, 0, 0, 0, 0, 0, 0}));
        // To 1252 the same text gives A and a terminator, 2 bytes.
        EXPECT_EQ(ConvertStringCharCode(text.data.get(), -1, cut.code, nullptr, 64, 1252), 2) << cut.code;
    }
}

TEST(CharCode, UnitSizesAndCharacterLengths) {
    // unit is the code's unit size in bytes, -1 for an unlisted code. bytes is the length of the
    // first character, -1 where its first byte cannot start one.
    struct Row {
        CharCodeFormat code;
        int unit;
        Bytes text;
        int bytes;
    };
    // Shift-JIS lead bytes 0x81 and 0xE0 start two-byte characters while 0xA0 stands alone. In
    // UTF-8, 0xBF and 0xFE cannot begin a character and 0xFC begins a six-byte one. A low
    // surrogate with no high one before it counts as a single two-byte unit.
    const Row rows[] = {
        {932, 1, {0x81, 0x40, 0}, 2},
        {932, 1, {0xA0, 0}, 1},
        {932, 1, {0xE0, 0x40, 0}, 2},
        {936, 1, {0x80, 0x40, 0}, 2},
        {949, 1, {0x7F, 0}, 1},
        {950, 1, {0xFF, 0x40, 0}, 2},
        {1252, 1, {0x81, 0}, 1},
        {32764, 1, {0xA4, 0}, 1},
        {32765, 1, {0xFF, 0}, 1},
        {65001, 1, {0xC3, 0xA9, 0}, 2},
        {65001, 1, {0xBF, 0}, -1},
        {65001, 1, {0xFE, 0}, -1},
        {65001, 1, {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80, 0}, 6},
        {1200, 2, {0x3D, 0xD8, 0, 0xDE, 0, 0}, 4},
        {1201, 2, {0xD8, 0x3D, 0xDE, 0, 0, 0}, 4},
        {1200, 2, {0x00, 0xDC, 0, 0}, 2},
        {32766, 4, {1, 0, 0, 0, 0, 0, 0, 0}, 4},
        {32767, 4, {0, 0, 0, 1, 0, 0, 0, 0}, 4},
        {437, -1, {0x41, 0}, -1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(GetCharCodeUnitSize(row.code), row.unit) << row.code;
        EXPECT_EQ(GetCharBytesCore(row.text.data(), row.code), row.bytes) << row.code << " " << Hex(row.text);
        // GetCharBytes takes the same arguments in the other order and must agree.
        EXPECT_EQ(GetCharBytes(row.code, row.text.data()), row.bytes) << row.code;
    }
}

TEST(CharCode, ReadsAndWritesSingleCharacters) {
    // value is the character in the code's own terms, such as the two Shift-JIS bytes read as the
    // number 0x82A0; encoded holds its bytes without a terminator.
    struct Row {
        CharCodeFormat code;
        uint32_t value;
        Bytes encoded;
    };
    // UTF-8 is written in its long forms too, five bytes for 0x200000 and six for 0x7FFFFFFF, and
    // UTF-32 accepts 0xFFFFFFFF as it is.
    const Row rows[] = {
        {932, 0x82A0, {0x82, 0xA0}},
        {936, 0x41, {0x41}},
        {1252, 0xE9, {0xE9}},
        {65001, 0x7F, {0x7F}},
        {65001, 0x800, {0xE0, 0xA0, 0x80}},
        {65001, 0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {65001, 0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {65001, 0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
        {1200, 0x10FFFF, {0xFF, 0xDB, 0xFF, 0xDF}},
        {1201, 0x3042, {0x30, 0x42}},
        {32766, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {32767, 0x1F600, {0x00, 0x01, 0xF6, 0x00}},
    };
    for (const Row &row : rows) {
        uint8_t buffer[8] = {};
        int length = static_cast<int>(row.encoded.size());
        EXPECT_EQ(WriteCharCode(row.value, row.code, buffer, 8), length) << row.code;
        EXPECT_EQ(Hex(Bytes(buffer, buffer + length)), Hex(row.encoded)) << row.code;
        // A buffer one byte short writes nothing and returns 0, while a null buffer returns the
        // length without writing.
        EXPECT_EQ(WriteCharCode(row.value, row.code, buffer, length - 1), 0) << row.code;
        EXPECT_EQ(WriteCharCode(row.value, row.code, nullptr, length), length) << row.code;

        Bytes terminated = row.encoded;
        // Four zero bytes end the text in every code, UTF-32 included.
        terminated.resize(terminated.size() + 4, 0);
        int bytes = 0;
        int units = 10;
        // units starts at 10 and grows by the bytes read over the unit size: 0x10FFFF in UTF-16
        // adds 4 / 2 = 2, making 12.
        EXPECT_EQ(ReadCharCodeCore(terminated.data(), row.code, &bytes, &units), row.value) << row.code;
        EXPECT_EQ(bytes, length) << row.code;
        EXPECT_EQ(units, 10 + length / GetCharCodeUnitSize(row.code)) << row.code;
    }
    // Values that cannot be encoded.
    EXPECT_EQ(WriteCharCodeUnlimited(0x110000, 1200, nullptr), 0);
    // The six-byte form carries 1 + 5 x 6 = 31 bits, so 0x80000000 does not fit.
    EXPECT_EQ(WriteCharCodeUnlimited(0x80000000u, 65001, nullptr), 0);
    EXPECT_EQ(WriteCharCodeUnlimited(0x41, 437, nullptr), 0);
    // A terminator reads as 0 with the unit size; nothing is counted.
    int bytes = 0;
    int units = 0;
    EXPECT_EQ(ReadCharCodeCore(u"", 1200, &bytes, &units), 0u);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(units, 0);
    // A UTF-8 0x80 cannot start a character and reads as 0 with length 0, unlike a real
    // terminator.
    EXPECT_EQ(ReadCharCode("\x80", 65001, &bytes), 0u);
    EXPECT_EQ(bytes, 0);
}

TEST(CharCode, ConvertsSingleValues) {
    struct Row {
        uint32_t value;
        CharCodeFormat from;
        CharCodeFormat to;
        uint32_t expected;
    };
    // 32764 maps both 0x80 and 0xA4 to 0x20AC, and 0x20AC back to 0xA4. The raw-byte code 32765
    // keeps 0x41 and 0xE9 but gives 0 for 0x82A0 and 0x3042. 0x10000 is no Shift-JIS value, and a
    // code converted to itself returns the value unchanged.
    const Row rows[] = {
        {0x80, 32764, 1200, 0x20AC},
        {0xA4, 32764, 1200, 0x20AC},
        {0x20AC, 1200, 32764, 0xA4},
        {0xA4, 1200, 32764, 0xA4},
        {0x82A0, 932, 32765, 0},
        {0x41, 932, 32765, 0x41},
        {0xE9, 32765, 65001, 0xE9},
        {0x82A0, 932, 65001, 0x3042},
        {0x3042, 1201, 932, 0x82A0},
        {0x1F600, 65001, 932, 0},
        {0x1F600, 65001, 32767, 0x1F600},
        {0x10000, 932, 1200, 0},
        {0xE9, 1252, 936, 0xA8A6},
        {0x82A0, 932, 932, 0x82A0},
        {0x3042, 1200, 32765, 0},
        // Several Shift-JIS values share one character: the highest value wins.
        {0x2252, 1200, 932, 0x8790},
        {0xFFE2, 1200, 932, 0xFA54},
        {0x8790, 932, 1200, 0x2252},
        // Windows-1252's undefined bytes read as the C1 controls of the same value.
        {0x81, 1252, 1200, 0x81},
        {0x9D, 1252, 1200, 0x9D},
        {0x8D, 1200, 1252, 0x8D},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ConvertCharCode(row.value, row.from, row.to), row.expected)
            << std::hex << row.value << " " << std::dec << row.from << "->" << row.to;
    }
    // A table can be built for Shift-JIS, but building one for UTF-8 fails with -1.
    EXPECT_EQ(BuildCharCodeTable(932), 0);
    EXPECT_EQ(BuildCharCodeTable(65001), -1);
}

TEST(CharCode, DecodesStringsToCharacterValues) {
    // The return counts the bytes of values written, the 0 included: A, 0x82A0 and 0 make 12.
    uint32_t values[8] = {};
    EXPECT_EQ(DecodeStringToUtf32("A\x82\xA0", 932, values), 12);
    EXPECT_EQ(values[0], 0x41u);
    EXPECT_EQ(values[1], 0x82A0u);
    EXPECT_EQ(values[2], 0u);
    // C0 80 is a long form of 0, so decoding ends after the first character: two values, 8 bytes.
    // A null output only measures.
    EXPECT_EQ(DecodeStringToUtf32("\xE3\x81\x82"
                                  "\xC0\x80"
                                  "B",
                                  65001, nullptr),
              8); // stops at the decoded 0
    EXPECT_EQ(DecodeStringToUtf32("", 65001, values), 4);
    // An empty text and an unlisted code each yield only the 0, 4 bytes.
    EXPECT_EQ(DecodeStringToUtf32("ab", 437, values), 4);
}

class CharCodeDefaults : public ::testing::Test {
protected:
    // The current code, wide code and index are globals shared by all tests; they start at 0 so
    // SetDefaultCharCodes chooses afresh.
    void SetUp() override { Reset(); }
    void TearDown() override {
        // Reloading the table puts back the GetOEMCP pointer a test replaced, before any later
        // test calls it.
        ReleaseWinApiTable();
        LoadWinApiTable();
        Reset();
    }
    static void Reset() {
        CurrentCharCodeFormat = 0;
        WideCharCodeFormat = 0;
        CharSetIndex = 0;
    }
};

uint32_t fakeOemCodePage = 0;
// Returns whatever fakeOemCodePage holds, so each row sets the OEM code page that
// SetDefaultCharCodes reads.
uint32_t FakeOemCodePage() {
    return fakeOemCodePage;
}

TEST_F(CharCodeDefaults, DefaultCodeComesFromTheOemCodePage) {
    struct Row {
        uint32_t oem;
        CharCodeFormat code;
        int index;
    };
    // Each row pairs an OEM code page with the code and index chosen. The table codes and 32764
    // keep their own index, while 437 and 65001 fall back to 932 with index 1, and the wide code
    // is 1200 in every row.
    const Row rows[] = {{437, 932, 1}, {932, 932, 1},   {949, 949, 2},     {936, 936, 4},
                        {950, 950, 3}, {1252, 1252, 5}, {32764, 32764, 6}, {65001, 932, 1}};
    for (const Row &row : rows) {
        // Reset before each row, since a code once chosen is kept.
        Reset();
        EnsureWinApiTable();
        // GetOEMCP is set after the table is ensured, so the load cannot overwrite it.
        WinApi.GetOEMCP = FakeOemCodePage;
        fakeOemCodePage = row.oem;
        EXPECT_EQ(SetDefaultCharCodes(), row.index) << row.oem;
        EXPECT_EQ(CurrentCharCodeFormat, row.code) << row.oem;
        EXPECT_EQ(WideCharCodeFormat, 1200);
        EXPECT_EQ(GetCharSetIndex(), row.index);
    }
    // Once chosen, nothing changes.
    fakeOemCodePage = 949;
    // With 932 already chosen, the call returns its index 1 and ignores the new OEM value.
    EXPECT_EQ(SetDefaultCharCodes(), 1);
    EXPECT_EQ(CurrentCharCodeFormat, 932);
}

TEST_F(CharCodeDefaults, TheRealOemCodePageReadsAsShiftJis) {
    // Reads the OEM code page from the loaded table, which comes out as 932 here.
    SetDefaultCharCodes();
    EXPECT_EQ(CurrentCharCodeFormat, 932);
    EXPECT_EQ(CharSetIndex, 1);
}

TEST_F(CharCodeDefaults, SetCharCodeFormatSetsTheIndexAndTheWideCode) {
    // Choosing UTF-8 gives index 7 and sets the wide code to 1200 as well.
    EXPECT_EQ(SelectUtf8CharCode(), 0);
    EXPECT_EQ(CurrentCharCodeFormat, 65001);
    EXPECT_EQ(CharSetIndex, 7);
    EXPECT_EQ(WideCharCodeFormat, 1200);
    // An unlisted code is stored unchecked and keeps the index...
    SetCharCodeFormat(1201);
    EXPECT_EQ(CurrentCharCodeFormat, 1201);
    EXPECT_EQ(CharSetIndex, 7);
    // ...or makes it 1 when none was set.
    Reset();
    // With the index reset to 0, an unlisted code gives index 1.
    SetCharCodeFormat(437);
    EXPECT_EQ(CharSetIndex, 1);
    EXPECT_EQ(InitCharCode(), 0);
}

} // namespace

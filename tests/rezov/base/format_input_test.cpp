/*
 * Tests the integer parsers and writers and the scanf-style reader across character codes.
 * ScanUtf8 gives CodeSScanfCore UTF-8 input and format, UTF-8 narrow targets, UTF-16LE wide
 * targets and the wide-call flag off. Other tests call CodeSScanf directly to change those codes.
 * Targets start at kUnset or a marker text, so a conversion that stores nothing shows up as that
 * value left in place. String and scanset targets take a size argument after the pointer, counted
 * in target units.
 */
#include "rezov/base/format_input.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kUnset = -99;

int ScanUtf8(const char *input, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // Argument order is the code of input and format, the wide-call flag, the code for narrow
    // targets, then the code for wide targets.
    int n = CodeSScanfCore(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, input, format, args);
    va_end(args);
    return n;
}

TEST(CodeStrToInt, ParsesAndSaturates) {
    struct Case {
        const char *text;
        int32_t want;
    } cases[] = {
        {" -42x", -42},
        {"+7", 7},
        {"\t\n\v\f\r 12", 12},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999999", INT32_MAX},
        {"-2147483647", -2147483647},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"00000000000000000001", 1},
        {"-000000000000002147483648", INT32_MIN},
        {"x1", 0},
        {"- 5", 0},
        {"", 0},
    };
    // Leading whitespace and one sign are skipped, and values past the int32 range saturate.
    // Leading zeros do not count toward the range, so twenty digits ending in 1 give 1.
    for (const Case &c : cases) {
        EXPECT_EQ(CodeStrToInt(kCharCodeUtf8, c.text), c.want) << "text \"" << c.text << "\"";
    }
    EXPECT_EQ(CodeStrToInt(kCharCodeUtf8, nullptr), 0);
}

TEST(CodeStrToInt, ReadsEveryUnitSize) {
    EXPECT_EQ(CodeStrToInt(kCharCodeUtf16LE, u" -305"), -305);
    EXPECT_EQ(CodeStrToInt(kCharCodeUtf32LE, U"4000000000"), INT32_MAX);
    const uint8_t bigEndian[] = {0, '6', 0, '4', 0, 0};
    EXPECT_EQ(CodeStrToInt(kCharCodeUtf16BE, bigEndian), 64);
    // A full-width digit is a different character, not a digit.
    EXPECT_EQ(CodeStrToInt(kCharCodeShiftJis, "12\x82\x52"), 12);
}

TEST(StrToInt64, WrapsAndRefusesLongRuns) {
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    // Unlike CodeStrToInt this wraps, so 2^63 becomes INT64_MIN. A run of 256 characters, zeros
    // included, returns -1, while 254 zeros and a 7 (255 characters) still read as 7.
    EXPECT_EQ(StrToInt64("9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64(" -123abc"), -123);
    EXPECT_EQ(StrToInt64("+45"), 45);
    EXPECT_EQ(StrToInt64("q"), 0);
    EXPECT_EQ(StrToInt64(std::string(256, '1').c_str()), -1);
    EXPECT_EQ(StrToInt64((std::string(254, '0') + "7").c_str()), 7);
    EXPECT_EQ(StrToInt64((std::string(255, '0') + "7").c_str()), -1);
}

TEST(CodeIntToStr, WritesInEachCode) {
    char narrow[12];
    EXPECT_STREQ(static_cast<char *>(CodeIntToStr(kCharCodeUtf8, INT32_MIN, narrow)), "-2147483648");
    CodeIntToStr(kCharCodeShiftJis, 0, narrow);
    EXPECT_STREQ(narrow, "0");

    char16_t wide[12];
    CodeIntToStr(kCharCodeUtf16LE, 2147483647, wide);
    EXPECT_EQ(std::u16string(wide), u"2147483647");

    uint8_t bigEndian[24];
    CodeIntToStr(kCharCodeUtf16BE, -7, bigEndian);
    const uint8_t want[] = {0, '-', 0, '7', 0, 0};
    EXPECT_EQ(std::memcmp(bigEndian, want, sizeof want), 0);

    char32_t utf32[12];
    CodeIntToStr(kCharCodeUtf32LE, 905, utf32);
    EXPECT_EQ(std::u32string(utf32), U"905");

    std::memset(narrow, 'Z', sizeof narrow);
    // With 12345 as the code, nothing is written and the first byte keeps its Z.
    CodeIntToStr(12345, 5, narrow);
    EXPECT_EQ(narrow[0], 'Z');

    SelectUtf8CharCode();
    EXPECT_EQ(std::u16string(WIntToStr(-5, wide)), u"-5");
}

TEST(CodeSScanf, IntegerConversions) {
    struct Case {
        const char *format;
        const char *input;
        int count;
        int a;
        int b;
    } cases[] = {
        {"%4X", "054Cxyz", 1, 0x054C, kUnset},
        {"%x", "ff", 1, 255, kUnset},
        {"%X", "-1a", 1, -26, kUnset},
        {"%i", "0x1F", 1, 31, kUnset},
        {"%i", "017", 1, 15, kUnset},
        {"%i", "-0x10", 1, -16, kUnset},
        {"%i", "42", 1, 42, kUnset},
        {"%i", "0", 0, kUnset, kUnset},
        {"%o", "777", 1, 511, kUnset},
        {"%o", "8", 0, kUnset, kUnset},
        {"%d", "  -12", 1, -12, kUnset},
        {"%d", "+5", 0, kUnset, kUnset},
        {"%u", "4294967295", 1, -1, kUnset},
        {"%d", "4294967297", 1, 1, kUnset},
        {"%*d%d", "1 2", 1, 2, kUnset},
        {"a%d", "b5", 1, 5, kUnset},
        {"%%%d", "%7", 1, 7, kUnset},
        {"%d,%d", "3,4", 2, 3, 4},
        {"%d %d", "3", 1, 3, kUnset},
        {"%d %d", "3 ", 1, 3, kUnset},
        {"%2d%d", "12345", 2, 12, 345},
        {"%0d", "5", 0, kUnset, kUnset},
        {"%d%", "5", 1, 5, kUnset},
        {"%y%d", "y5", 2, 5, kUnset},
        {"VID_%4X&PID_%4X", "VID_054C&PID_0CE6&MI_00", 2, 0x054C, 0x0CE6},
    };
    // %i takes a 0x prefix as hex and a leading 0 as octal. %X accepts a minus sign but %d rejects
    // a plus. %u stores 4294967295 as -1, and %d keeps the low 32 bits of 4294967297, giving 1.
    // Width 0 matches nothing, a trailing lone % is ignored, and %2d on 12345 takes 12 and leaves
    // 345.
    for (const Case &c : cases) {
        int a = kUnset;
        int b = kUnset;
        EXPECT_EQ(ScanUtf8(c.input, c.format, &a, &b), c.count) << c.format << " on " << c.input;
        EXPECT_EQ(a, c.a) << c.format << " on " << c.input;
        EXPECT_EQ(b, c.b) << c.format << " on " << c.input;
    }
}

TEST(CodeSScanf, DigitRunsStopAt255) {
    // The run is 256 digits: the first %d takes the 255 ones and the second takes the 7.
    std::string input(255, '1');
    input += "7";
    int a = kUnset;
    int b = kUnset;
    EXPECT_EQ(ScanUtf8(input.c_str(), "%d%d", &a, &b), 2);
    EXPECT_EQ(b, 7);
}

TEST(CodeSScanf, SizedIntegersTouchOnlyTheirTarget) {
    struct {
        int16_t value = 0;
        int16_t guard = 0x5555;
    } small;
    // %hd stores only 16 bits, so 70000 & 0xFFFF is 4464 and the guard next to it keeps 0x5555.
    EXPECT_EQ(ScanUtf8("70000", "%hd", &small.value), 1);
    EXPECT_EQ(small.value, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(small.guard, 0x5555);

    int64_t big = 0;
    EXPECT_EQ(ScanUtf8("-9223372036854775808", "%I64d", &big), 1);
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_EQ(ScanUtf8("ffffffffff", "%I64x", &big), 1);
    EXPECT_EQ(big, 0xFFFFFFFFFFLL);
}

TEST(CodeSScanf, FloatingPoint) {
    float f = 0.0f;
    double d = 0.0;
    EXPECT_EQ(ScanUtf8("1.5e2", "%f", &f), 1);
    EXPECT_EQ(f, 150.0f);
    EXPECT_EQ(ScanUtf8("1.5e2", "%lf", &d), 1);
    EXPECT_EQ(d, 150.0);
    EXPECT_EQ(ScanUtf8("-.5", "%lf", &d), 1);
    EXPECT_EQ(d, -0.5);
    EXPECT_EQ(ScanUtf8("2.5E-3", "%lf", &d), 1);
    EXPECT_DOUBLE_EQ(d, 0.0025);
    EXPECT_EQ(ScanUtf8("7.", "%lf", &d), 1);
    EXPECT_EQ(d, 7.0);

    // A failed conversion leaves d at 42: "." has no digits, and a leading + is not accepted by
    // %lf.
    d = 42.0;
    EXPECT_EQ(ScanUtf8(".", "%lf", &d), 0);
    EXPECT_EQ(ScanUtf8("+1.0", "%lf", &d), 0);
    EXPECT_EQ(d, 42.0);

    int rest = 0;
    // Width 3 takes "1.2" and leaves "345" for %d. In "1.2.3" the second point starts a new
    // number, .3.
    EXPECT_EQ(ScanUtf8("1.2345", "%3lf%d", &d, &rest), 2);
    EXPECT_DOUBLE_EQ(d, 1.2);
    EXPECT_EQ(rest, 345);
    EXPECT_EQ(ScanUtf8("1.2.3", "%lf%lf", &d, &d), 2);
    EXPECT_DOUBLE_EQ(d, 0.3);
    EXPECT_EQ(ScanUtf8("1e99999", "%lf", &d), 1);
    EXPECT_TRUE(std::isinf(d));
}

// A buffer with a guard after it, to show the copy never passes its size.
struct Guarded {
    char text[4];
    char guard[4] = {'G', 'G', 'G', 'G'};
    // True when nothing was written past text.
    bool GuardIntact() const { return std::memcmp(guard, "GGGG", 4) == 0; }
};

TEST(CodeSScanf, StringsStopAtTheGivenBufferSize) {
    Guarded first;
    char second[16];
    // Each %s is followed by its size in chars, so size 4 takes three letters plus the terminator.
    EXPECT_EQ(ScanUtf8("abcdefgh", "%s%s", first.text, 4, second, 16), 2);
    EXPECT_STREQ(first.text, "abc");
    EXPECT_TRUE(first.GuardIntact());
    // What did not fit stays in the input, as with a width.
    EXPECT_STREQ(second, "defgh");

    Guarded set;
    EXPECT_EQ(ScanUtf8("aaaaaaaa", "%[a]", set.text, 4), 1);
    EXPECT_STREQ(set.text, "aaa");
    EXPECT_TRUE(set.GuardIntact());

    // A size below one unit stops the reading and writes nothing.
    char untouched[4] = {'U', 'U', 'U', 0};
    int after = kUnset;
    EXPECT_EQ(ScanUtf8("ab 5", "%s%d", untouched, 0, &after), 0);
    EXPECT_STREQ(untouched, "UUU");
    EXPECT_EQ(after, kUnset);
}

TEST(CodeSScanf, StringWidthAndSuppression) {
    char a[8];
    char b[8];
    // %3s stops after three chars even with room for eight. %*s consumes a word with no target or
    // size argument, and all-blank input matches nothing.
    EXPECT_EQ(ScanUtf8("abcdef", "%3s%s", a, 8, b, 8), 2);
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "def");
    EXPECT_EQ(ScanUtf8("ab cd", "%*s%s", a, 8), 1);
    EXPECT_STREQ(a, "cd");
    EXPECT_EQ(ScanUtf8("   ", "%s", a, 8), 0);
}

TEST(CodeSScanf, Scansets) {
    struct Case {
        const char *format;
        const char *input;
        int count;
        const char *want;
    } cases[] = {
        {"%[a-c]", "  abcd", 1, "abc"}, {"%[c-a]", "bad", 1, "ba"}, {"%[^,]", "key,value", 1, "key"},
        {"%[-x]", "x-y", 1, "x-"},      {"%[x-]", "-xy", 1, "-x"},  {"%[]", "abc", 1, ""},
        {"%[^]", "abc", 1, "abc"},      {"%[a", "abc", 0, "unset"}, {"%h[a]", "abc", 0, "unset"},
        {"%2[a-z]", "abc", 1, "ab"},
    };
    // Leading blanks are skipped before a scanset, and a reversed range like c-a still covers a to
    // c. A dash first or last is literal, and an empty set matches nothing yet counts. An unclosed
    // set, or a size prefix like h, fails with nothing written.
    for (const Case &c : cases) {
        char out[16] = "unset";
        EXPECT_EQ(ScanUtf8(c.input, c.format, out, 16), c.count) << c.format;
        EXPECT_STREQ(out, c.want) << c.format;
    }
    char key[8];
    char value[8];
    EXPECT_EQ(ScanUtf8("key,value", "%[^,],%s", key, 8, value, 8), 2);
    EXPECT_STREQ(key, "key");
    EXPECT_STREQ(value, "value");
}

TEST(CodeSScanf, Characters) {
    char a = 'Z';
    char b = 'Z';
    // %c does not skip blanks, so the leading space is read.
    EXPECT_EQ(ScanUtf8(" x", "%c%c", &a, &b), 2);
    EXPECT_EQ(a, ' ');
    EXPECT_EQ(b, 'x');

    Guarded three;
    // %3c writes exactly three chars and no terminator, so the guard after text stays intact.
    EXPECT_EQ(ScanUtf8("abcdef", "%3c", three.text), 1);
    EXPECT_EQ(std::string(three.text, 3), "abc");
    EXPECT_TRUE(three.GuardIntact());

    // At the end of the input a character conversion still counts and stores nothing.
    int n = kUnset;
    char c = 'Z';
    EXPECT_EQ(ScanUtf8("5", "%d%c", &n, &c), 2);
    EXPECT_EQ(c, 'Z');

    char16_t wide = 0;
    // %C reads one character into a UTF-16 target.
    EXPECT_EQ(ScanUtf8("é", "%C", &wide), 1);
    EXPECT_EQ(wide, u'é');
}

TEST(CodeSScanf, ConvertsToTheArgumentCode) {
    // Wide targets from UTF-8 input; sizes count UTF-16 units.
    char16_t first[2];
    char16_t second[8];
    // first holds 2 UTF-16 units, room for one character and its terminator, so the second あ is
    // left for the next %S.
    EXPECT_EQ(ScanUtf8("ああい", "%S%S", first, 2, second, 8), 2);
    EXPECT_EQ(std::u16string(first), u"あ");
    EXPECT_EQ(std::u16string(second), u"あい");

    // A Shift-JIS narrow target: the size and the width count its bytes.
    char sjis[3];
    char rest[8];
    // sjis has 3 bytes: one two-byte character and the terminator.
    EXPECT_EQ(CodeSScanf(kCharCodeUtf8, 0, kCharCodeShiftJis, kCharCodeUtf16LE, "あい", "%s%s", sjis, 3, rest, 8), 2);
    EXPECT_STREQ(sjis, "\x82\xa0");
    EXPECT_STREQ(rest, "\x82\xa2");

    char utf8[8];
    // The width counts target bytes. A UTF-8 あ is three bytes, so a width of 4 leaves no room for
    // い.
    EXPECT_EQ(ScanUtf8("あい", "%4s", utf8, 8), 1);
    EXPECT_STREQ(utf8, "あ");

    // The wide-call flag swaps: s takes the wide code, S the narrow one.
    char16_t wideWord[8];
    char narrowWord[8];
    EXPECT_EQ(
        CodeSScanf(kCharCodeUtf16LE, 1, kCharCodeUtf8, kCharCodeUtf16LE, u"ab é", u"%s %S", wideWord, 8, narrowWord, 8),
        2);
    EXPECT_EQ(std::u16string(wideWord), u"ab");
    EXPECT_STREQ(narrowWord, "é");
}

TEST(CodeSScanf, ShiftJisInputIsReadByCharacter) {
    char out[8];
    // あ=い: the format's あ matches, then い is read.
    EXPECT_EQ(CodeSScanf(kCharCodeShiftJis, 0, kCharCodeShiftJis, kCharCodeUtf16LE, "\x82\xa0=\x82\xa2", "\x82\xa0=%s",
                         out, 8),
              1);
    EXPECT_STREQ(out, "\x82\xa2");
    // ア is 0x83 0x41: its trail byte is not the letter A.
    std::strcpy(out, "unset");
    EXPECT_EQ(CodeSScanf(kCharCodeShiftJis, 0, kCharCodeShiftJis, kCharCodeUtf16LE, "\x83\x41", "%[A]", out, 8), 1);
    EXPECT_STREQ(out, "");
}

TEST(CodeSScanf, TextCutByTerminatorIsNotReadPast) {
    // Both texts end in a lone lead byte before the terminator. The scan stops there with 12
    // stored and a count of 1.
    std::vector<char> input = {'1', '2', '\x82', '\0'};
    std::vector<char> format = {'%', 'd', '\x82', '\0'};
    int value = kUnset;
    EXPECT_EQ(
        CodeSScanf(kCharCodeShiftJis, 0, kCharCodeShiftJis, kCharCodeUtf16LE, input.data(), format.data(), &value), 1);
    EXPECT_EQ(value, 12);
}

TEST(CodeSScanf, LongInputAndFormat) {
    // Both past the stack scratch.
    std::string input(5000, ' ');
    input += "77";
    std::string format(5000, ' ');
    format += "%d";
    int value = kUnset;
    // The format's leading blanks match the input's blanks as whitespace, then %d reads 77.
    EXPECT_EQ(ScanUtf8(input.c_str(), format.c_str(), &value), 1);
    EXPECT_EQ(value, 77);
}

} // namespace

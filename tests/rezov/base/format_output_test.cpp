/*
 * Runs FormatStringCore, CodeSNPrintf and the wide printf fronts against expected texts, covering
 * integers, malformed specifications, pointers, fixed, exponent, general and hexadecimal floats,
 * infinity and NaN texts, strings across character codes, and capacity limits. Utf8 formats into
 * UTF-8 with UTF-8 narrow and UTF-16 wide arguments, checks that the returned count matches the
 * terminated length, and returns the text. ROW calls Utf8 while the table is being built, so every
 * row is formatted before CheckRows compares any of them. The remaining tests call CodeSNPrintf
 * directly to choose other output codes, wide calls and small capacities.
 */
#include "rezov/base/format_output.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Inputs for the infinity and NaN rows, one of them negated to check the sign handling.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Formats in UTF-8 (narrow UTF-8, wide UTF-16) and checks the result matches the text.
std::string Utf8(const char *format, ...) {
    char buffer[512];
    // If the terminator were missing, strlen would run into this filler, and the count check below
    // would fail rather than pass by chance.
    std::memset(buffer, 'Z', sizeof buffer);
    va_list args;
    va_start(args, format);
    // The arguments are the output code, 0 for a narrow call, and then the codes used to read
    // narrow and wide arguments. The 0 makes "%s" read narrow text and "%S" wide text.
    int n = FormatStringCore(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, buffer, sizeof buffer, format, args);
    va_end(args);
    // The count is in output code units and excludes the terminator.
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << "format " << format;
    return buffer;
}

// The format is kept only for failure messages. got is filled in when the row is built.
struct Row {
    const char *format;
    std::string got;
    const char *want;
};

// __VA_OPT__ drops the comma when there are no arguments, so rows such as "%y" still expand
// correctly.
#define ROW(want, format, ...)                                                                                         \
    Row {                                                                                                              \
        format, Utf8(format __VA_OPT__(, ) __VA_ARGS__), want                                                          \
    }

void CheckRows(const std::vector<Row> &rows) {
    for (const Row &row : rows) {
        EXPECT_EQ(row.got, row.want) << "format " << row.format;
    }
}

// "%u" of -1 prints the full bit pattern 4294967295. "%hd" of 0x18000 keeps the low 16 bits,
// 0x8000, which reads as -32768 signed and 32768 unsigned. The rows accept I32, I64, l and w as
// size prefixes.
TEST(FormatStringCore, IntegersFlagsWidthAndPrecision) {
    // Precision overrides the 0 flag, so "%05.3d" of 7 pads with spaces to "  007". The "0x"
    // prefix counts toward the width, so "%#08x" of 255 gives "0x0000ff". A negative "*" width
    // adds no padding. A negative "*" precision is treated as if none were given. "%#x" of 0 keeps
    // its prefix, and "%.0d" of 0 still prints "0".
    CheckRows({
        ROW("42", "%d", 42),
        ROW("-2147483648", "%d", INT_MIN),
        ROW("4294967295", "%u", -1),
        ROW("-32768", "%hd", 0x18000),
        ROW("32768", "%hu", 0x18000),
        ROW("-9223372036854775808", "%lld", LLONG_MIN),
        ROW("123456789abcdef", "%I64x", 0x123456789abcdefULL),
        ROW("18446744073709551615", "%I64u", ~0ULL),
        ROW("5|7|9", "%I32d|%ld|%wd", 5, 7, 9),
        ROW("+5", "%+d", 5),
        ROW(" 5", "% d", 5),
        ROW("-5", "%+ d", -5),
        ROW("-0042", "%05d", -42),
        ROW("42   |", "%-5d|", 42),
        ROW("+3   |", "%-+5d|", 3),
        ROW("  007", "%5.3d", 7),
        ROW("  007", "%05.3d", 7),
        ROW("0", "%.0d", 0),
        ROW("   7", "%*d", 4, 7),
        ROW("7", "%*d", -4, 7),
        ROW("007", "%.*d", 3, 7),
        ROW("7", "%.*d", -1, 7),
        ROW("0x0", "%#x", 0),
        ROW("010", "%#o", 8),
        ROW("0XFF", "%#X", 255),
        ROW("0x0000ff", "%#08x", 255),
        ROW("ff|FF|377", "%x|%X|%o", 255, 255, 255),
        ROW("5", "%#d", 5),
    });
}

// A character that does not fit the grammar ends the specification. The specification is dropped
// and printing resumes as text at that character: "%5-d" gives "-d", "%.5.2d" gives ".2d" and
// "%l5d" gives "5d".
TEST(FormatStringCore, MalformedSpecificationsBecomeText) {
    // A trailing "%", alone or after a width, prints nothing. "%5%" prints a single "%" with no
    // padding, leaving "d" as text. "%n" and "%Z" write nothing, and the 5 still reaches "%d".
    CheckRows({
        ROW("-d", "%5-d", 3),
        ROW("y", "%y"),
        ROW("abc", "abc%"),
        ROW("abc", "abc%5"),
        ROW("100%", "100%%"),
        ROW(".2d", "%.5.2d", 1),
        ROW("5d", "%l5d", 1),
        ROW("3d", "%I3d", 1),
        ROW("5", "%n%Z%d", 5),
        ROW("%d", "%5%d"),
    });
}

// "%p" prints at least eight upper-case hex digits and more when the value needs them:
// 0x123456789A gives ten digits and 0xFFFFFFFF80000000 gives sixteen. "#" adds "0X", and the width
// pads the whole text with spaces.
TEST(FormatStringCore, PointerPrintsFullWidthUpperCase) {
    CheckRows({
        ROW("00001234", "%p", reinterpret_cast<void *>(0x1234)),
        ROW("0X00001234", "%#p", reinterpret_cast<void *>(0x1234)),
        ROW("123456789A", "%p", reinterpret_cast<void *>(0x123456789AULL)),
        ROW("FFFFFFFF80000000", "%p", reinterpret_cast<void *>(0xFFFFFFFF80000000ULL)),
        ROW("  00001234", "%10p", reinterpret_cast<void *>(0x1234)),
    });
}

TEST(FormatStringCore, FixedAndExponentDigits) {
    // Exponents print with a sign and three digits, from e+308 for the largest double down to
    // e-324 for the smallest denormal. Negative zero prints without its sign, and "#" keeps the
    // point when the precision is 0.
    CheckRows({
        ROW("-001.500", "%08.3f", -1.5),
        ROW("0.12", "%.2f", 0.125),
        ROW("0", "%.0f", 0.5),
        ROW("1", "%.0f", 0.6),
        ROW("1.", "%#.0f", 0.6),
        ROW("1", "%.0f", 1.5),
        ROW("+2.2", "%+.1f", 2.25),
        ROW("0.333333|0.666667", "%f|%f", 1.0 / 3, 2.0 / 3),
        ROW("1.000", "%.3f", 0.9996),
        ROW("0.000000", "%f", -0.0),
        ROW(" 1.000000", "% f", 1.0),
        ROW("      3.14|3.14      |", "%10.2f|%-10.2f|", 3.14159, 3.14159),
        ROW("100000000000000000000.000000", "%f", 1e20),
        ROW("0.000000e+000", "%e", 0.0),
        ROW("1.500000e+000", "%e", 1.5),
        ROW("1.000000e-005", "%e", 0.00001),
        ROW("1.234568E+005", "%E", 123456.789),
        ROW("1.00e+001", "%.2e", 9.999),
        ROW("2.e+000", "%#.0e", 2.0),
        ROW("1.797693e+308", "%e", 1.7976931348623157e308),
        ROW("4.940656e-324", "%e", 4.9406564584124654e-324),
    });
}

TEST(FormatStringCore, FixedFormReachesDigitsFarBelowThePoint) {
    // The smallest denormal: 323 zeros after the point, then its leading digits.
    std::string got = Utf8("%.340f", 4.9406564584124654e-324);
    // Only the leading digits are compared. The length check, "0." plus 340 digits for 342 in all,
    // confirms that the full precision was printed.
    std::string want = "0." + std::string(323, '0') + "49406564584124";
    EXPECT_EQ(got.substr(0, want.size()), want);
    EXPECT_EQ(got.size(), 342u);
}

// At the default precision of 6, the exponent form is chosen when the decimal exponent is below -4
// or at least 6. So 100000 (e5) stays fixed, while 1000000 (e6) and 0.00001 (e-5) switch. Trailing
// zeros and a bare point are removed unless "#" is given, so "%#g" of 0 keeps "0.00000" and
// "%#.3g" of 100 keeps "100.".
TEST(FormatStringCore, GeneralForm) {
    // Precision 0 acts as 1. At six significant digits, 123456789 rounds to "1.23457e+008".
    CheckRows({
        ROW("100000", "%g", 100000.0),
        ROW("1e+006", "%g", 1000000.0),
        ROW("0.0001", "%g", 0.0001),
        ROW("1e-005", "%g", 0.00001),
        ROW("0", "%g", 0.0),
        ROW("0.00000", "%#g", 0.0),
        ROW("1.5", "%g", 1.5),
        ROW("1E-010", "%G", 1e-10),
        ROW("1.23457e+008", "%g", 123456789.0),
        ROW("3.14", "%.3g", 3.14159),
        ROW("100.", "%#.3g", 100.0),
        ROW("0.5", "%.0g", 0.5),
        ROW("-2.5e+010", "%g", -2.5e10),
    });
}

// The default precision is six hex digits. 255 is 0x1.FE times 2^7, so "%a" gives "0x1.fe0000p+7",
// and the letter case follows the conversion letter. Zero prints with 0 before the point and an
// exponent of +0.
TEST(FormatStringCore, HexadecimalFloat) {
    // 1.97 lies above the tie, so at one digit the F carries into the units, and 0x2.0 is
    // normalised to "0x1.0p+1".
    CheckRows({
        ROW("0x1.000000p+0", "%a", 1.0),
        ROW("0x1.FE0000P+7", "%A", 255.0),
        ROW("0x1.fe0000p+7", "%a", 255.0),
        ROW("0x0.000000p+0", "%a", 0.0),
        ROW("-0x1.000000p-1", "%a", -0.5),
        // 1.96875 is 0x1.F8: an exact half of the last place is not rounded up.
        ROW("0x1.fp+0", "%.1a", 1.96875),
        ROW("0x1.0p+1", "%.1a", 1.97),
    });
}

// Infinity and NaN print as "1.#INF" and "1.#QNAN". A sign appears only for negative infinity or
// with "+", because NaN ignores its sign bit. The text is padded with zeros up to the precision,
// and cut and rounded like digits when it is longer. Under "%.2f" the kept "#I" is followed by
// "N", so the last character goes up to "J". Likewise, "%.4f" of NaN turns "#QNA" into "#QNB".
TEST(FormatStringCore, SpecialValueTexts) {
    // "%g" drops the padding zeros and "%e" appends "e+000". The 0 flag pads after the sign, as it
    // does for numbers: "%010f" of -infinity gives "-01.#INF00".
    CheckRows({
        ROW("1.#INF00", "%f", kInf),
        ROW("1.#J", "%.2f", kInf),
        ROW("1.$", "%.1f", kInf),
        ROW("1", "%.0f", kInf),
        ROW("1.", "%#.0f", kInf),
        ROW("1.#INF0000", "%.8f", kInf),
        ROW("1.#INF00e+000", "%e", kInf),
        ROW("-1.#INF00E+000", "%E", -kInf),
        ROW("1.#INF", "%g", kInf),
        ROW("001.#INF00p+0", "%a", kInf),
        ROW("1.#QNAN0", "%f", kNan),
        ROW("1.#QNAN0", "%f", -kNan),
        ROW("+1.#QNAN0", "%+f", kNan),
        ROW("1.#QNAN", "%G", kNan),
        ROW("1.#R", "%.3g", kNan),
        ROW("1.#QNB", "%.4f", kNan),
        ROW("-1.#INF00", "%f", -kInf),
        ROW("-01.#INF00", "%010f", -kInf),
        ROW("    1.#INF00|", "%12f|", kInf),
    });
}

// "%s" takes narrow UTF-8 and "%S" takes UTF-16, and both are written as UTF-8. A null "%s"
// argument prints nothing. The 0 flag pads strings and characters with zeros. "%C" converts the
// wide character 0x3042 into its UTF-8 bytes.
TEST(FormatStringCore, CharactersAndStringsInUtf8) {
    CheckRows({
        ROW("héllo|wörld", "%s|%S", "héllo", u"wörld"),
        ROW("   ab|ab   |000ab", "%5s|%-5s|%05s", "ab", "ab", "ab"),
        ROW("ab", "%.2s", "abcdef"),
        ROW("5", "%s%d", static_cast<const char *>(nullptr), 5),
        ROW("A   |", "%-4c|", 65),
        ROW("000A", "%04c", 65),
        ROW("あ", "%C", 0x3042),
        // A narrow character takes one byte of its slot.
        ROW("B", "%c", 0x4142),
    });
    // Precision counts code units, so a multi-byte character can be cut.
    EXPECT_EQ(Utf8("%.1s|", "é"), "\xC3|");
}

// With 1 as the second argument the call is wide: the format is UTF-16, "%s" and "%c" take wide
// arguments, and "%S" and "%C" take narrow ones. The count of 7 is in UTF-16 units: two for 名前,
// then =, 値, a space, ü and x.
TEST(FormatStringCore, WideCallSwapsNarrowAndWideArguments) {
    char16_t out[32];
    int n = CodeSNPrintf(kCharCodeUtf16LE, 1, kCharCodeUtf8, kCharCodeUtf16LE, out, 32, u"%s=%S %c%C", u"名前", "値",
                         u'ü', 'x');
    EXPECT_EQ(std::u16string(out), u"名前=値 üx");
    EXPECT_EQ(n, 7);
}

TEST(FormatStringCore, WideFrontsUseCurrentAndWideCodes) {
    // Sets the narrow code that the wide fronts use to read "%S" arguments. It must run before
    // those calls for the UTF-8 argument below to convert correctly.
    SelectUtf8CharCode();
    char16_t out[32];
    // 10 = 4 for "wide", 1 for "/", 3 for ナロー, 1 for ":" and 1 for "7".
    EXPECT_EQ(WSNPrintf(out, 32, u"%s/%S:%d", u"wide", "ナロー", 7), 10);
    EXPECT_EQ(std::u16string(out), u"wide/ナロー:7");
    // WSPrintf takes no capacity. 2.25 at one place is a tie and keeps the 2, giving "002.2" with
    // five units.
    EXPECT_EQ(WSPrintf(out, u"%05.1f", 2.25), 5);
    EXPECT_EQ(std::u16string(out), u"002.2");
}

TEST(FormatStringCore, ShiftJisOutputConvertsArguments) {
    // Counts are in bytes of Shift-JIS output: three double-byte characters plus "12" make 8.
    char out[32];
    // あ, then い from a narrow Shift-JIS argument and う from a wide one.
    int n = CodeSNPrintf(kCharCodeShiftJis, 0, kCharCodeShiftJis, kCharCodeUtf16LE, out, sizeof out, "\x82\xa0%s%S%d",
                         "\x82\xa2", u"う", 12);
    EXPECT_STREQ(out, "\x82\xa0\x82\xa2\x82\xa4"
                      "12");
    EXPECT_EQ(n, 8);
    // A double-byte character after "%" is not a conversion letter, even when its trail byte is 'd'.
    n = CodeSNPrintf(kCharCodeShiftJis, 0, kCharCodeShiftJis, kCharCodeUtf16LE, out, sizeof out, "%\x83\x64%d", 5);
    EXPECT_STREQ(out, "\x83\x64"
                      "5");
    // The two-byte character plus "5" make 3 bytes.
    EXPECT_EQ(n, 3);
}

TEST(FormatStringCore, Utf16BigEndianAndUtf32Output) {
    uint8_t be[16];
    // The format is given as big-endian bytes, so each character's zero high byte comes first,
    // followed by a two-byte terminator.
    const uint8_t format[] = {0, '%', 0, 'd', 0, 0};
    // Capacity 8 counts 16-bit units, which fills the whole 16-byte buffer. The result 3 excludes
    // the terminator, and comparing all 8 bytes checks the terminator as well.
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf16BE, 0, kCharCodeUtf8, kCharCodeUtf16LE, be, 8, format, 258), 3);
    const uint8_t want[] = {0, '2', 0, '5', 0, '8', 0, 0};
    EXPECT_EQ(std::memcmp(be, want, sizeof want), 0);

    char32_t out[16];
    const char32_t format32[] = U"%s %C|%3d";
    // Output is UTF-32 with a UTF-8 "%s" argument and a UTF-16 "%C" argument, each converted to
    // one code point. The count is 7: é, a space, あ, "|", two spaces of width padding, and 5.
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf32LE, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 16, format32, "é", u'あ', 5), 7);
    EXPECT_EQ(std::u32string(out), U"é あ|  5");
}

TEST(FormatStringCore, CapacityCutsAndAlwaysTerminates) {
    char out[8];
    std::memset(out, 'Z', sizeof out);
    // Capacity includes the terminator, so 4 yields three characters. out[4] keeping its 'Z' shows
    // that nothing is written past the capacity.
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 4, "abcdef"), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], 'Z');

    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 4, "%s", "abcdef"), 3);
    EXPECT_STREQ(out, "abc");

    // A character that does not fit whole with the terminator ends the output.
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 3, "aé"), 1);
    EXPECT_STREQ(out, "a");

    // Capacity 1 leaves room only for the terminator.
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 1, "abc"), 0);
    EXPECT_EQ(out[0], '\0');

    std::memset(out, 'Z', sizeof out);
    // Capacity 0 writes nothing, not even a terminator.
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 0, "abc"), 0);
    EXPECT_EQ(out[0], 'Z');
    // An unknown output code returns 0 and also leaves the buffer untouched.
    EXPECT_EQ(CodeSNPrintf(12345, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 8, "abc"), 0);
    EXPECT_EQ(out[0], 'Z');

    // Capacity counts characters of the output code.
    char16_t wide[8];
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf16LE, 1, kCharCodeUtf8, kCharCodeUtf16LE, wide, 4, u"abcdef"), 3);
    EXPECT_EQ(std::u16string(wide), u"abc");
}

// Widths and precisions of 2000000000 still fit in an int. The output stops one short of capacity
// and ends with the terminator: 7 spaces or zeros for a capacity of 8, and 15 characters of
// "0.5000…" for 16.
TEST(FormatStringCore, HugeWidthAndPrecisionStopAtCapacity) {
    char out[16];
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 8, "%2000000000d", 1), 7);
    EXPECT_STREQ(out, "       ");
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 8, "%.2000000000d", 1), 7);
    EXPECT_STREQ(out, "0000000");
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 16, "%.2000000000f", 0.5), 15);
    EXPECT_STREQ(out, "0.5000000000000");
    // The same limit applies when the precision comes from a "*" argument.
    EXPECT_EQ(CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, 16, "%.*e", 2000000000, 0.25), 15);
    EXPECT_STREQ(out, "2.5000000000000");
}

TEST(FormatStringCore, LongFormatAndLongConvertedArgument) {
    // A format past the stack scratch and a converted string past its stack buffer.
    std::string format(3000, 'x');
    format += "%S|";
    // 700 copies of é take 1400 UTF-8 bytes, so the expected count is 3000 + 1400 + 1 = 4401.
    std::u16string argument(700, u'é');
    std::vector<char> out(8192);
    int n = CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out.data(), out.size(), format.c_str(),
                         argument.c_str());
    std::string want = std::string(3000, 'x');
    for (int k = 0; k < 700; ++k) {
        want += "é";
    }
    want += "|";
    EXPECT_EQ(std::string(out.data()), want);
    EXPECT_EQ(n, static_cast<int>(want.size()));
}

TEST(FormatStringCore, TextCutByTerminatorIsNotReadPast) {
    // Exact-size heap blocks, so a read past the terminator shows under the address sanitizer.
    std::vector<char> format = {'a', 'b', '%', 's', '\x82', '\0'};
    std::vector<char> argument = {'c', '\x82', '\0'};
    char out[16];
    int n = CodeSNPrintf(kCharCodeShiftJis, 0, kCharCodeShiftJis, kCharCodeUtf16LE, out, sizeof out, format.data(),
                         argument.data());
    EXPECT_EQ(std::string(out, 3), "abc");
    // Only "abc" is checked. The bound of 5 allows each lone lead byte to be either kept or
    // dropped.
    EXPECT_LE(n, 5);

    // A lone high surrogate 0xD800 sits just before the terminator. The bound of 4 allows up to
    // three bytes for whatever the surrogate becomes after 'a'.
    std::vector<char16_t> wide = {u'a', char16_t(0xD800), u'\0'};
    n = CodeSNPrintf(kCharCodeUtf8, 0, kCharCodeUtf8, kCharCodeUtf16LE, out, sizeof out, "%S", wide.data());
    EXPECT_EQ(out[0], 'a');
    EXPECT_LE(n, 4);
}

// Passes its variadic arguments as a va_list to WVSPrintf2048, which takes no capacity argument.
int Format2048(char16_t *out, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    int n = WVSPrintf2048(out, format, args);
    va_end(args);
    return n;
}

// The 2048-unit front cuts 3000 units to 2047 plus a terminator at out[2047]. out[2048] keeping
// its 'Z' shows that nothing lands past 2048 units.
TEST(FormatStringCore, Wide2048FrontLimitsToItsCapacity) {
    SelectUtf8CharCode();
    std::u16string argument(3000, u'w');
    std::vector<char16_t> out(4096, u'Z');
    EXPECT_EQ(Format2048(out.data(), u"%s", argument.c_str()), 2047);
    EXPECT_EQ(out[2047], u'\0');
    EXPECT_EQ(out[2048], u'Z');
}

} // namespace

#undef ROW

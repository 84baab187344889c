#include "game/shell/text_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(TextHelpers, EncodeBase64MatchesTheStandardAlphabetAndPadding) {
    const struct {
        std::string_view bytes;
        const char *base64;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\x00\x3e\x3f"sv, "//4APj8="},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes.data(), c.bytes.size()), c.base64) << c.bytes;
    }
    // Long input stays on one line.
    const std::string long_input(100, 'x');
    const std::string encoded = EncodeBase64(long_input.data(), long_input.size());
    EXPECT_EQ(encoded.size(), 136u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(TextHelpers, EncodeUrlFormKeepsQuerySeparatorsAndEscapesOtherBytes) {
    const struct {
        std::string_view text;
        const char *encoded;
    } cases[] = {
        {"a b&c=ä", "a+b&c=%C3%A4"},
        {"AZaz09*.-_&=", "AZaz09*.-_&="},
        {"~/?+%#", "%7E%2F%3F%2B%25%23"},
        {"\x00\x7f\xff"sv, "%00%7F%FF"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EncodeUrlForm(c.text), c.encoded) << c.text;
    }
}

TEST(TextHelpers, ReplaceAllResumesAfterTheInsertedReplacement) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("a.b.c", ".", "/"), "a/b/c");
    EXPECT_EQ(ReplaceAll("abcabc", "bc", ""), "aa");
    EXPECT_EQ(ReplaceAll("xyz", "q", "r"), "xyz");
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAllW(u"C:\\Game\\Data\\", u"\\", u"/"), u"C:/Game/Data/");
    EXPECT_EQ(ReplaceAllW(u"ああ", u"あ", u"いい"), u"いいいい");
}

TEST(TextHelpers, IntToTextRingKeepsTenResults) {
    const char *first = IntToText(-42);
    EXPECT_STREQ(first, "-42");
    const char *results[9];
    for (int i = 0; i < 9; ++i) {
        results[i] = IntToText(i);
    }
    EXPECT_STREQ(first, "-42") << "valid through nine further calls";
    EXPECT_STREQ(results[0], "0");
    EXPECT_STREQ(IntToText(INT_MIN), "-2147483648");
    EXPECT_STREQ(first, "-2147483648") << "the eleventh call reuses the first buffer";
    EXPECT_STREQ(IntToText(INT_MAX), "2147483647");
}

TEST(TextHelpers, CountDisplayColumnsByLeadByte) {
    const struct {
        std::string_view text;
        int columns;
    } cases[] = {
        {"aｱあ", 4},                 // ASCII 1, halfwidth katakana 1, hiragana 2
        {"ｶﾞ", 2},                   // halfwidth katakana with a halfwidth voiced mark
        {"\t", 0},                   // control characters count nothing
        {"a\r\nb\x7f", 2},           // so do CR, LF and DEL
        {"é", 2},                    // two-byte character
        {"😀", 2},                    // four-byte character
        {"\x80\xc0\xc1\xf5\xff", 0}, // stray and invalid lead bytes
        {"｡", 2},                    // EF BD A1: halfwidth only when cutting
        {"ｦ", 1},                    // EF BD A6
        {"ﾟ", 1},                    // EF BE 9F
        {"\xef\xbe\xa0", 1},         // EF BE A0
        {"\xef\xbf\x9f", 1},         // EF BF 9F, the last halfwidth form counted
        {"￨", 2},                    // EF BF A8 lies past it
        {"", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CountDisplayColumns(c.text), c.columns) << c.text;
    }
    EXPECT_EQ(CountDisplayColumns("\xef\xbd"), 2) << "a character cut by the end of the text";
}

TEST(TextHelpers, TruncateToDisplayColumnsCutsWholeCharacters) {
    const struct {
        std::string_view text;
        int max;
        bool dots;
        const char *result;
    } cases[] = {
        {"あいう", 4, true, "あい.."},
        {"aあ", 2, true, "a"}, // the dropped character was the last: no dots
        {"aあb", 2, true, "a.."},
        {"あいう", 4, false, "あい"},
        {"abc", 3, true, "abc"},
        {"abc", 0, true, ".."},
        {"", 5, true, ""},
        {"a\r\nb", 2, true, "a\r\nb"},                          // CR and LF take no columns
        {"a\tb", 2, true, "a\t.."},                             // a tab takes one
        {"｡｡｡", 2, true, "｡｡.."},                               // EF BD A1 is halfwidth here
        {"\xef\xbe\xa0\xef\xbe\xa0", 2, false, "\xef\xbe\xa0"}, // EF BE A0 is not
        {"😀x", 2, true, "😀.."},
        {"éx", 1, false, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TruncateToDisplayColumns(c.text, c.max, c.dots), c.result) << c.text << " max " << c.max;
    }
}

} // namespace

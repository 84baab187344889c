/*
 * Checks the charset table, the conversions between UTF-8, UTF-16 and code pages, and the check
 * for well-formed UTF-8. GameCharset picks a locale name, whose number gives the code page used
 * for game text; CharsetGuard restores the global after each test. The converters that return
 * pointers keep results per function and per thread, so the last ten results of one function on
 * one thread stay valid together. CodePageTextToUtf8 converts compiled text while passing escape
 * blocks that start and end with 0x01 through byte for byte.
 */
#include "game/data/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

struct CharsetGuard {
    // Captured when the guard is made and restored when it leaves scope, even when an expectation
    // has failed.
    int32_t saved = GameCharset;
    ~CharsetGuard() { GameCharset = saved; }
};

TEST(CharsetTable, NamesSelectTheirCodePages) {
    CharsetGuard guard;
    const struct {
        int32_t charset;
        uint32_t codePage;
    } cases[] = {{0, 932},
                 {1, 932},
                 {2, 949},
                 {3, 950},
                 {4, 936},
                 {5, 1252},
                 {6, 1252},
                 // Outside the table: entry 1.
                 {7, 932},
                 {200, 932},
                 {-3, 932}};
    // Each charset is turned into a locale name and that name back into a code page, so both steps
    // are checked together.
    for (const auto &c : cases) {
        GameCharset = c.charset;
        EXPECT_EQ(CodePageOfLocaleName(GameCharsetLocaleName()), c.codePage) << "charset " << c.charset;
    }
    // A bare number is read as the code page; a name without a number, or null, gives 0.
    EXPECT_EQ(CodePageOfLocaleName("1252"), 1252u);
    EXPECT_EQ(CodePageOfLocaleName("no_code"), 0u);
    EXPECT_EQ(CodePageOfLocaleName(nullptr), 0u);
}

TEST(CharsetTable, GameCharsetConvertsWithItsCodePage) {
    CharsetGuard guard;
    // 0xE9: "é" in 1252; in 932 a lead byte whose pair with "A" has no mapping.
    GameCharset = 5;
    EXPECT_EQ(CodePageToUtf8("caf\xE9", GameCharsetLocaleName()), "café");
    GameCharset = 6;
    EXPECT_EQ(CodePageToUtf8("caf\xE9", GameCharsetLocaleName()), "café");
    GameCharset = 1;
    EXPECT_EQ(CodePageToUtf8("\x93\xFA\x96\x7B", GameCharsetLocaleName()), "日本");
}

TEST(TextRings, TenResultsOfOneFunctionLiveTogether) {
    std::vector<const char16_t *> wide;
    std::vector<const char *> narrow;
    // Each round interleaves calls of three functions, so results shared across functions would be
    // overwritten within the ten rounds.
    for (int i = 0; i < 10; ++i) {
        wide.push_back(Utf8ToWide(("wide result " + std::to_string(i)).c_str()));
        // Calls of another function use their own ring.
        narrow.push_back(Utf8ToCodePage(("narrow result " + std::to_string(i)).c_str(), "ENU_USA.1252"));
        WideToUtf8(u"other");
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(std::u16string(wide[i]), u"wide result " + std::u16string(1, char16_t(u'0' + i)));
        EXPECT_EQ(std::string(narrow[i]), "narrow result " + std::to_string(i));
    }
}

TEST(TextRings, AnotherThreadHasItsOwnResults) {
    const char *mine = WideToCodePage(u"main", "jpn_jpn.932");
    // 25 calls on the worker are more than ten, so results shared with the main thread would have
    // replaced its result.
    std::thread([] {
        for (int i = 0; i < 25; ++i) {
            WideToCodePage(u"worker", "jpn_jpn.932");
        }
    }).join();
    EXPECT_STREQ(mine, "main");
}

TEST(TextConversion, RoundTripsBetweenUtf8WideAndCodePages) {
    EXPECT_EQ(std::u16string(Utf8ToWide("日本語 text")), u"日本語 text");
    EXPECT_STREQ(WideToUtf8(u"日本語 text"), "日本語 text");
    EXPECT_STREQ(Utf8ToCodePage("日本", "jpn_jpn.932"), "\x93\xFA\x96\x7B");
    EXPECT_STREQ(Utf8ToCodePage("한국", "KOR_KOR.949"), "\xC7\xD1\xB1\xB9");
    EXPECT_EQ(CodePageToUtf8("\xC7\xD1\xB1\xB9", "KOR_KOR.949"), "한국");
    // Null input gives an empty wide string.
    EXPECT_EQ(std::u16string(Utf8ToWide(nullptr)), u"");
}

TEST(TextConversion, CodePageToUtf8ReportsTheResultLength) {
    int32_t length = -1;
    // The length counts UTF-8 bytes, so the one three-byte character gives 3.
    EXPECT_EQ(CodePageToUtf8("\x93\xFA", "jpn_jpn.932", &length), "日");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(CodePageToUtf8("", "jpn_jpn.932", &length), "");
    EXPECT_EQ(length, 0);
}

TEST(TextConversion, UnmappedBytesComeOutAsTheSystemConversionMakesThem) {
    // The five undefined bytes of 1252 pass as the C1 controls of the same value.
    EXPECT_EQ(CodePageToUtf8("a\x81z", "ENU_USA.1252"), "a\xC2\x81z");
    // A 932 pair without a mapping becomes the default character.
    EXPECT_EQ(CodePageToUtf8("a\x85\x40z", "jpn_jpn.932"), "a・z");
    // A character 932 cannot hold becomes "?".
    EXPECT_STREQ(Utf8ToCodePage("a€z", "jpn_jpn.932"), "a?z");
}

TEST(TextConversion, WideToCodePageDropsALeadingByteOrderCharacter) {
    EXPECT_STREQ(WideToCodePage(u"\uFEFFab", "ENU_USA.1252"), "ab");
    EXPECT_STREQ(WideToCodePage(u"\uFFFEab", "ENU_USA.1252"), "ab");
    // Only the character itself: kept (and not representable in 1252).
    EXPECT_STREQ(WideToCodePage(u"\uFEFF", "ENU_USA.1252"), "?");
    // Utf8ToCodePage keeps it.
    EXPECT_STREQ(Utf8ToCodePage("\xEF\xBB\xBF"
                                "ab",
                                "ENU_USA.1252"),
                 "?ab");
}

TEST(CompiledText, EscapeBlocksPassUnchangedBetweenConvertedWords) {
    // "日本" 0x01 0x04 code argument 0x01 "語"
    const std::string input = "\x93\xFA\x96\x7B"
                              "\x01\x04\x10\x02\x01"
                              "\x8C\xEA";
    const std::string expected = "日本"
                                 "\x01\x04\x10\x02\x01"
                                 "語";
    EXPECT_EQ(CodePageTextToUtf8(input.c_str(), "jpn_jpn.932"), expected);
}

TEST(CompiledText, LongBlockLengthConvertsTheWholeTextAsPlainText) {
    // The length byte 0x10 asks for more bytes than follow, so no block is taken and the whole
    // input goes through the plain conversion.
    const std::string input = "\x93\xFA"
                              "\x01\x10\x41\x01";
    EXPECT_EQ(CodePageTextToUtf8(input.c_str(), "jpn_jpn.932"), CodePageToUtf8(input.c_str(), "jpn_jpn.932"));
    EXPECT_EQ(CodePageTextToUtf8(input.c_str(), "jpn_jpn.932"), "日\x01\x10"
                                                                "A\x01");
}

TEST(CompiledText, BlockCutOffByTheEndStaysInsideTheText) {
    // A block whose length runs past the end, or a lone 0x01 at the end, is copied unchanged after
    // the converted text.
    EXPECT_EQ(CodePageTextToUtf8("\x93\xFA\x01\x08\x41", "jpn_jpn.932"), "日\x01\x08\x41");
    EXPECT_EQ(CodePageTextToUtf8("\x93\xFA\x01", "jpn_jpn.932"), "日\x01");
    EXPECT_EQ(CodePageTextToUtf8("plain", "jpn_jpn.932"), "plain");
}

TEST(Utf8Check, AcceptsLeadAndContinuationFormsOnly) {
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"\xC3\xA9", true}, {"\xC3\x41", false},         {"\xE3\x81", false}, {"\xF0\x9F\x98\x80", true}, {"", true},
        {"\x80", false},    {"\xF8\x88\x80\x80", false}, {"a\xC3", false},    {"\xC0\xAF", true}, // overlong forms pass
    };
    // Only byte patterns are checked: a lead byte needs its full count of continuation bytes, and
    // a stray continuation byte or an 0xF8 lead fails. Overlong forms such as C0 AF pass, empty
    // text passes, and null fails.
    for (const auto &c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
    }
    EXPECT_FALSE(IsValidUtf8(nullptr));
}

} // namespace

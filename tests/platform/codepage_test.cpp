/*
 * Tests conversion between code-page bytes and UTF-16 for the Japanese, Simplified Chinese,
 * Korean, Traditional Chinese, Western and UTF-8 pages. It checks the exact units produced, which
 * inputs fail and which get the page's default character, and sizing calls with a null
 * destination. It also covers destination limits, input longer than one work chunk, and encoding
 * with ? for characters a page lacks.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// expectedUnits counts the UTF-16 units written; expected is compared only when the call succeeds.
struct DecodeCase {
    const char *name;
    uint32_t codePage;
    std::string bytes;
    bool failOnInvalid;
    long expectedUnits; // -1: the call fails
    std::u16string expected;
};

// With failOnInvalid false, a bad byte or pair becomes one default character: U+30FB for the East
// Asian pages here and U+FFFD for UTF-8. A lead byte followed by a line end leaves the line end in
// place, and 1252's undefined bytes pass through as their own code points.
const DecodeCase kDecodeCases[] = {
    {"sjis text", 932, "A\x82\xA0", true, 2, u"A\u3042"},
    {"sjis table quirks", 932, "\x5C\x81\x5F\x81\x60", true, 3, u"\\\uFF3C\uFF5E"},
    {"sjis unmapped pair fails", 932, "A\xEF\x40", true, -1, u""},
    {"sjis unmapped pair substituted", 932,
     "A\xEF\x40"
     "B",
     false, 3,
     u"A\u30FB"
     "B"},
    {"sjis undefined single byte substituted", 932,
     "\xA0"
     "A",
     false, 2,
     u"\u30FB"
     "A"},
    {"sjis lead byte at the end", 932, "A\x82", false, 2, u"A\u30FB"},
    {"sjis lead byte at the end fails", 932, "A\x82", true, -1, u""},
    {"sjis lead byte keeps a following line end", 932, "\x82\n", false, 2, u"\u30FB\n"},
    {"zero bytes are characters", 932, std::string("A\0B", 3), true, 3, std::u16string(u"A\0B", 3)},
    {"gbk euro and pair", 936, "\x80\x81\x40", true, 2, u"\u20AC\u4E02"},
    {"gbk undefined byte", 936, "\xFF", true, -1, u""},
    {"gbk undefined byte substituted", 936,
     "\xFF"
     "A",
     false, 2,
     u"\u30FB"
     "A"},
    {"uhc pair", 949, "\xB0\xA1", true, 1, u"\uAC00"},
    {"uhc unmapped pair", 949, "\xC9\xA1", false, 1, u"\u30FB"},
    {"big5 pairs", 950, "\xA4\x40\xA3\xE1", true, 2, u"\u4E00\u20AC"},
    {"big5 unmapped pair", 950, "\xC8\x80", true, -1, u""},
    {"win1252 euro", 1252, "\x80\xE9", true, 2, u"\u20AC\u00E9"},
    {"win1252 undefined bytes pass through", 1252, "\x81\x8D\x8F\x90\x9D", true, 5, u"\u0081\u008D\u008F\u0090\u009D"},
    {"utf8", 65001, "\xE3\x81\x82\xF0\x9F\x98\x80", true, 3, u"\u3042\U0001F600"},
    {"utf8 invalid byte", 65001, "A\x80", true, -1, u""},
    {"utf8 invalid byte substituted", 65001, "A\x80", false, 2, u"A\uFFFD"},
    {"unknown code page", 437, "A", false, -1, u""},
};

TEST(CodePage, DecodesWithTheSubstitutionsTheLayerExpects) {
    for (const DecodeCase &c : kDecodeCases) {
        char16_t out[16] = {};
        long units = CodePageToUtf16(c.codePage, c.bytes.data(), c.bytes.size(), c.failOnInvalid, out, 16);
        EXPECT_EQ(units, c.expectedUnits) << c.name;
        if (units >= 0) {
            EXPECT_EQ(std::u16string(out, static_cast<size_t>(units)), c.expected) << c.name;
            // A null destination of size zero only counts, and must agree with the real call.
            EXPECT_EQ(CodePageToUtf16(c.codePage, c.bytes.data(), c.bytes.size(), c.failOnInvalid, nullptr, 0), units)
                << c.name;
        }
    }
}

// Exactly enough room succeeds, one unit too little fails the whole call with -1 instead of
// truncating, and empty input gives 0.
TEST(CodePage, DecodingFailsWhenTheDestinationIsTooSmall) {
    char16_t out[2] = {};
    EXPECT_EQ(CodePageToUtf16(932, "ABC", 3, false, out, 2), -1);
    EXPECT_EQ(CodePageToUtf16(932, "AB", 2, false, out, 2), 2);
    EXPECT_EQ(CodePageToUtf16(932, "", 0, false, out, 2), 0);
}

// 3000 rounds give 8970 bytes and 5970 units. Every 100th round is an unmapped pair, so
// substitutions also occur well past the start of the input.
TEST(CodePage, DecodesTextLongerThanOneWorkChunk) {
    std::string sjis;
    std::u16string expected;
    for (int i = 0; i < 3000; ++i) {
        sjis += (i % 100 == 0) ? std::string("\xEF\x40")
                               : std::string("\x82\xA0"
                                             "a");
        expected += (i % 100 == 0) ? std::u16string(u"\u30FB")
                                   : std::u16string(u"\u3042"
                                                    "a");
    }
    std::u16string out(expected.size(), u'\0');
    EXPECT_EQ(CodePageToUtf16(932, sjis.data(), sjis.size(), false, out.data(), out.size()),
              static_cast<long>(expected.size()));
    EXPECT_EQ(out, expected);
}

// A character the page lacks, an astral character and a lone surrogate each become one ?. 1252
// maps U+0081 and U+009D back to their own bytes. Too small a destination fails with -1, a null
// one returns the needed size, and an unsupported page fails.
TEST(CodePage, EncodesWithAQuestionMarkForMissingCharacters) {
    struct Case {
        uint32_t codePage;
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {932, u"\u3042\u00E9A", "\x82\xA0?A"},
        {932, u"\U0001F600A", "?A"},
        {932, std::u16string(1, char16_t(0xD800)) + u"A", "?A"},
        {1252, u"\u20AC\u0081\u009D\u3042", "\x80\x81\x9D?"},
        {936, u"\u00E9", "\xA8\xA6"},
        {65001, u"\u3042", "\xE3\x81\x82"},
    };
    for (const Case &c : cases) {
        char out[16] = {};
        long bytes = Utf16ToCodePage(c.codePage, c.text.data(), c.text.size(), out, sizeof out);
        ASSERT_GE(bytes, 0) << c.codePage;
        EXPECT_EQ(std::string(out, static_cast<size_t>(bytes)), c.expected) << c.codePage;
    }
    char small[1];
    EXPECT_EQ(Utf16ToCodePage(932, u"\u3042", 1, small, 1), -1);
    EXPECT_EQ(Utf16ToCodePage(932, u"\u3042", 1, nullptr, 0), 2);
    EXPECT_EQ(Utf16ToCodePage(437, u"A", 1, nullptr, 0), -1);
}

// 932's default, U+30FB, matches the substitutes seen when decoding; 1252's default is ?.
TEST(CodePage, KnowsItsCodePagesAndDefaultCharacters) {
    for (uint32_t codePage : {932u, 936u, 949u, 950u, 1252u, 65001u}) {
        EXPECT_TRUE(IsSupportedCodePage(codePage)) << codePage;
    }
    EXPECT_FALSE(IsSupportedCodePage(437));
    EXPECT_EQ(CodePageDefaultChar(932), u'\u30FB');
    EXPECT_EQ(CodePageDefaultChar(1252), u'?');
}

} // namespace

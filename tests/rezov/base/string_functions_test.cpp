/*
 * Tests for the code-aware string helpers: copies, appends, lengths, character indexing,
 * comparison, search, case change, the narrow fronts that follow the current code, and raw memory
 * helpers. Output buffers start filled with 0xEE, so each expected byte list shows exactly which
 * bytes a call wrote and which it left alone. The code number picks the unit width and how lead
 * bytes are stepped: with 65001 a three-byte sequence counts as three units, 1200 and 1201 use
 * two-byte units, and 32766 and 32767 use four-byte units. Code 437 acts as an unlisted code, for
 * which every function writes nothing and returns zero or null. ExactText holds byte lists exactly
 * as given, so inputs can end in a cut character.
 */
#include "rezov/base/string_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exact_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 0xEE is never written by any expected result here, so a byte still holding it was not touched by
// the call.
Bytes Filled(size_t size) {
    return Bytes(size, 0xEE);
}

using base_test::ExactText;

// The size is in bytes and is used only in whole units, always keeping room for a terminator unit.
// For example, 3 bytes of UTF-16 hold one unit, so only the two-byte terminator fits.
TEST(CodeStrCopy, BoundedCopiesCutAndTerminateInWholeUnits) {
    struct Case {
        const char *name;
        CharCodeFormat code;
        Bytes source;
        size_t size;
        Bytes expected; // buffer after the copy (0xEE untouched)
    };
    const Case cases[] = {
        {"1-byte size holds only the terminator", 932, {0x61, 0x62, 0}, 1, {0, 0xEE, 0xEE, 0xEE}},
        {"3 bytes of UTF-16 hold only the terminator", 1200, {0x61, 0, 0}, 3, {0, 0, 0xEE, 0xEE}},
        {"longer source cut", 65001, {0x61, 0x62, 0x63, 0}, 3, {0x61, 0x62, 0, 0xEE}},
        {"short source", 65001, {0x61, 0}, 4, {0x61, 0, 0xEE, 0xEE}},
        {"size 0 writes nothing", 65001, {0x61, 0}, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"UTF-32", 32766, {0x61, 0, 0, 0, 0, 0, 0, 0}, 4, {0, 0, 0, 0}},
        {"unlisted code", 437, {0x61, 0}, 4, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    // Every case copies into a 4-byte buffer, so no case may give a size above 4.
    for (const Case &c : cases) {
        Bytes buffer = Filled(4);
        CodeStrCopyS(c.code, buffer.data(), c.size, c.source.data());
        EXPECT_EQ(buffer, c.expected) << c.name;
    }
    Bytes buffer = Filled(8);
    // The unbounded form copies units through the two-byte zero terminator and stops there, so
    // bytes 4 to 7 keep 0xEE.
    CodeStrCopy(1201, buffer.data(), "\x30\x42\x00\x00");
    EXPECT_EQ(buffer, (Bytes{0x30, 0x42, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(CodeStrCopy, CountedCopiesPadAndTerminateAsEachFormPromises) {
    Bytes buffer = Filled(6);
    // Like strncpy, the counted form pads with zero units up to the count: "ab" with count 4
    // writes a, b, 0, 0. With count 1 it writes 'a' and no terminator.
    CodeStrNCopy(65001, buffer.data(), "ab", 4);
    EXPECT_EQ(buffer, (Bytes{'a', 'b', 0, 0, 0xEE, 0xEE}));
    buffer = Filled(6);
    CodeStrNCopy(65001, buffer.data(), "ab", 1);
    EXPECT_EQ(buffer, (Bytes{'a', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // The bounded form always ends inside the size.
    buffer = Filled(6);
    // Here the size of 3 bytes is the tighter limit: two letters and a terminator.
    CodeStrNCopyS(65001, buffer.data(), 3, "abcdef", 10);
    EXPECT_EQ(buffer, (Bytes{'a', 'b', 0, 0xEE, 0xEE, 0xEE}));
    buffer = Filled(6);
    // Here the count of 2 is the tighter limit, and a terminator is still written after it.
    CodeStrNCopyS(65001, buffer.data(), 6, "abcdef", 2);
    EXPECT_EQ(buffer, (Bytes{'a', 'b', 0, 0xEE, 0xEE, 0xEE}));
    buffer = Filled(6);
    // A short source is padded with zeros up to the count of 3, and the terminator follows: four
    // bytes are written.
    CodeStrNCopyS(65001, buffer.data(), 6, "a", 3);
    EXPECT_EQ(buffer, (Bytes{'a', 0, 0, 0, 0xEE, 0xEE}));
    buffer = Filled(6);
    // A 1-byte size cannot hold even one two-byte terminator, so nothing is written.
    CodeStrNCopyS(1200, buffer.data(), 1, u"a", 3);
    EXPECT_EQ(buffer, Filled(6));

    char16_t wide[4];
    std::memset(wide, 0xEE, sizeof wide);
    // The size is in bytes: 8 bytes are four units, which hold "abc" and the terminator.
    WStrNCopyS(wide, sizeof wide, u"abcdef", 100);
    EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST(CodeStrCat, AppendsWithinTheSize) {
    char text[8] = "ab";
    CodeStrCat(65001, text, "cd");
    EXPECT_STREQ(text, "abcd");
    // The size of 8 allows at most 7 letters: "abcd" plus "efghij" keeps only "efg".
    CodeStrCatS(65001, text, sizeof text, "efghij");
    EXPECT_STREQ(text, "abcdefg");
    CodeStrCatS(65001, text, sizeof text, "x"); // full: nothing appended
    EXPECT_STREQ(text, "abcdefg");
    // A destination without an end inside the size is left alone.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    CodeStrCatS(65001, unterminated, sizeof unterminated, "x");
    EXPECT_EQ(std::string(unterminated, 4), "abcd");

    char16_t wide[6] = u"ab";
    WStrCat(wide, u"c");
    // 12 bytes give six units, so after "abc" only "de" and the terminator fit.
    WStrCatS(wide, sizeof wide, u"defg");
    EXPECT_EQ(std::u16string(wide), u"abcde");
}

// CodeStrLen counts units and CountStringChars counts characters. The three-byte character plus
// 'a' gives 4 units but 2 characters. A surrogate pair plus 'a' gives 3 units.
TEST(CodeStrLen, CountsUnitsAndCharacters) {
    EXPECT_EQ(CodeStrLen(65001, "\xE3\x81\x82"
                                "a"),
              4);
    EXPECT_EQ(CodeStrLen(1200, u"\U0001F600a"), 3);
    // Four-byte units are read high byte first here, so "\0\0\0a" is one unit and the next four
    // zeros end the string.
    EXPECT_EQ(CodeStrLen(32767, "\0\0\0a\0\0\0\0"), 1);
    EXPECT_EQ(CodeStrLen(437, "abc"), 0);
    EXPECT_EQ(CountStringChars("\xE3\x81\x82"
                               "a",
                               65001),
              2);
    // 0x82 0xA0 forms one two-byte character, and 0x5C and 'a' are single bytes, so there are 3
    // characters.
    EXPECT_EQ(CountStringChars("\x82\xA0\x5C"
                               "a",
                               932),
              3);
    EXPECT_EQ(CountStringChars(u"\U0001F600a", 1200), 2);
    EXPECT_EQ(CountStringChars("a\x80"
                               "b",
                               65001),
              1); // stops at an undecodable byte
    EXPECT_EQ(CountStringChars("", 65001), 0);
}

// An index equal to the character count gives the terminator, one past it gives null. A byte that
// cannot be decoded before the index also gives null.
TEST(GetStringCharPtr, FindsCharactersByIndex) {
    const char *text = "ab";
    EXPECT_EQ(GetStringCharPtr(text, 65001, 0), text);
    EXPECT_EQ(GetStringCharPtr(text, 65001, 2), text + 2);
    EXPECT_EQ(GetStringCharPtr(text, 65001, 3), nullptr);
    const char *sjis = "\x82\xA0"
                       "a";
    EXPECT_EQ(GetStringCharPtr(sjis, 932, 1), sjis + 2);
    EXPECT_EQ(GetStringCharPtr("\x80"
                               "a",
                               65001, 1),
              nullptr);
    // A lead byte cut by the terminator is not stepped over.
    ExactText cut({'a', 0x82, 0});
    // Index 1 lands on the cut lead byte itself. Index 2 is null because the lead is not stepped
    // over its terminator.
    EXPECT_EQ(GetStringCharPtr(cut.data.get(), 932, 1), cut.data.get() + 1);
    EXPECT_EQ(GetStringCharPtr(cut.data.get(), 932, 2), nullptr);
}

// Both functions return only -1, 0 or 1. CodeStrICmp makes one-unit letters upper case before it
// compares.
TEST(CodeStrCmp, ComparesUnitsAndFoldedCharacters) {
    struct Case {
        CharCodeFormat code;
        const void *first;
        const void *second;
        int cmp;
        int icmp;
    };
    const Case cases[] = {
        {65001, "abc", "ABC", 1, 0},
        {65001, "a", "_", 1, -1}, // letters fold up, so "_" sorts after them
        {65001, "ab", "abc", -1, -1},
        {65001, "", "", 0, 0},
        {65001, "\xC3\xA9", "z", 1, 1},
        {65001, "\xC3\xA9", "\xE3\x81\x82", -1, -1}, // the shorter character is lower
        {932,
         "\x82\xA0"
         "a",
         "\x82\xA0"
         "A",
         1, 0},
        {932, "\x82\x61", "\x82\x41", 1, 1}, // a trail byte is never folded
        {1200, u"Abc\U0001F600", u"aBC\U0001F600", -1, 0},
        {1201, "\x00\x61\x00\x00", "\x01\x00\x00\x00", -1, -1},
        {32766, "a\0\0\0\0\0\0\0", "A\0\0\0\0\0\0\0", 1, 0},
        {437, "a", "b", 0, 0},
    };
    // Each pair is also checked in the reverse order, which must give the negated result.
    for (const Case &c : cases) {
        EXPECT_EQ(CodeStrCmp(c.code, c.first, c.second), c.cmp) << c.code << " " << c.first;
        EXPECT_EQ(CodeStrCmp(c.code, c.second, c.first), -c.cmp) << c.code << " " << c.first;
        EXPECT_EQ(CodeStrICmp(c.code, c.first, c.second), c.icmp) << c.code << " " << c.first;
        EXPECT_EQ(CodeStrICmp(c.code, c.second, c.first), -c.icmp) << c.code << " " << c.first;
    }
    // The count is in units, and the comparison also stops at a shared terminator before the count
    // runs out.
    EXPECT_EQ(CodeStrNCmp(65001, "abcx", "abcy", 3), 0);
    EXPECT_EQ(CodeStrNCmp(65001, "abcx", "abcy", 4), -1);
    EXPECT_EQ(CodeStrNCmp(65001, "ab", "ab", 10), 0);
    // CodeStrCmpAscii compares a coded string against a single-byte string. The byte 0xE9 equals
    // the unit U+00E9, U+3042 is above every byte, and a prefix sorts lower.
    EXPECT_EQ(CodeStrCmpAscii(1200, u"WAVE", "WAVE"), 0);
    EXPECT_EQ(CodeStrCmpAscii(1200, u"\u00E9", "\xE9"), 0);
    EXPECT_EQ(CodeStrCmpAscii(1200, u"\u3042", "\xFF"), 1);
    EXPECT_EQ(CodeStrCmpAscii(65001, "WAV", "WAVE"), -1);
    EXPECT_EQ(WStrCmp(u"a", u"b"), -1);
    EXPECT_EQ(WStrICmp(u"Game.DAT", u"game.dat"), 0);
}

TEST(CodeStrStr, SearchesUnitByUnit) {
    const char *text = "abcabd";
    // An empty text gives null, even for an empty pattern. An empty pattern in a non-empty text
    // gives the start of the text.
    EXPECT_EQ(CodeStrStr(65001, "", ""), nullptr);
    EXPECT_EQ(CodeStrStr(65001, "", "a"), nullptr);
    const char *ab = "ab";
    EXPECT_EQ(CodeStrStr(65001, ab, ""), ab);
    EXPECT_EQ(CodeStrStr(65001, text, "abd"), text + 3);
    EXPECT_EQ(CodeStrStr(65001, text, "abde"), nullptr);
    EXPECT_EQ(CodeStrStr(65001, text, "x"), nullptr);
    const char16_t *wide = u"\u3042\u3044\u3046";
    // The wide form returns a pointer counted in units: the third character is at wide + 2.
    EXPECT_EQ(WStrStr(wide, u"\u3046"), wide + 2);
    EXPECT_EQ(CodeStrStr(437, text, "a"), nullptr);
}

TEST(CodeStrChr, FindsCharactersNotTrailBytes) {
    // 0x95 0x5C is one Shift-JIS character whose trail byte is "\".
    const char *sjis = "\x95\x5C"
                       "a\\b";
    // The search steps by whole characters, so the 0x5C trail byte at offset 1 is skipped and the
    // backslash at offset 3 is found. A two-byte character is matched by its two bytes joined into
    // 0x955C.
    EXPECT_EQ(CodeStrChr(932, sjis, 0x5C), sjis + 3);
    EXPECT_EQ(CodeStrChr(932, sjis, 0x955C), sjis);
    EXPECT_EQ(CodeStrChr(932, sjis, 'z'), nullptr);
    const char *utf8 = "\x80\xE3\x81\x82"
                       "a";
    EXPECT_EQ(CodeStrChr(65001, utf8, 0x3042), utf8 + 1); // an undecodable byte is stepped over
    const char16_t *wide = u"\U0001F600x";
    // A surrogate pair is matched by its full code point, and WStrChr then finds 'x' two units in.
    EXPECT_EQ(CodeStrChr(1200, wide, 0x1F600), wide);
    EXPECT_EQ(WStrChr(wide, u'x'), wide + 2);
    ExactText cut({'a', 0xE3, 0x81, 0});
    // The trail byte of a cut UTF-8 sequence is never matched as a character of its own.
    EXPECT_EQ(CodeStrChr(65001, cut.data.get(), 0x81), nullptr);
}

TEST(CodeStrUpr, ChangesOnlyOneUnitLetters) {
    struct Case {
        CharCodeFormat code;
        Bytes text;
        Bytes upper;
        Bytes lower;
    };
    // Only letters that fit in one unit change. A lead byte and its trail bytes are skipped as a
    // whole, so a trail byte equal to a letter keeps its case, and in UTF-16 the surrogate pair is
    // left as it is.
    const Case cases[] = {
        {65001, {'a', 0xC3, 0xA9, 'Z', 0}, {'A', 0xC3, 0xA9, 'Z', 0}, {'a', 0xC3, 0xA9, 'z', 0}},
        // A three-byte lead steps two bytes, so a letter in its place is still changed.
        {65001, {0xE3, 0x81, 'a', 'b', 0}, {0xE3, 0x81, 'A', 'B', 0}, {0xE3, 0x81, 'a', 'b', 0}},
        {65001, {0xE3, 0x81, 0x82, 'b', 0}, {0xE3, 0x81, 0x82, 'B', 0}, {0xE3, 0x81, 0x82, 'b', 0}},
        {932, {0x82, 0x61, 'a', 'B', 0}, {0x82, 0x61, 'A', 'B', 0}, {0x82, 0x61, 'a', 'b', 0}},
        {1200,
         {'a', 0, 0x3D, 0xD8, 0x61, 0xDE, 'b', 0, 0, 0},
         {'A', 0, 0x3D, 0xD8, 0x61, 0xDE, 'B', 0, 0, 0},
         {'a', 0, 0x3D, 0xD8, 0x61, 0xDE, 'b', 0, 0, 0}},
        {1201, {0, 'q', 0, 0}, {0, 'Q', 0, 0}, {0, 'q', 0, 0}},
        {32767, {0, 0, 0, 'Q', 0, 0, 0, 0}, {0, 0, 0, 'Q', 0, 0, 0, 0}, {0, 0, 0, 'q', 0, 0, 0, 0}},
        {932, {'a', 0x82, 0}, {'A', 0x82, 0}, {'a', 0x82, 0}},
    };
    for (const Case &c : cases) {
        ExactText upper(c.text);
        EXPECT_EQ(CodeStrUpr(c.code, upper.data.get()), upper.data.get());
        // Exactly the input's length is compared, so the terminator is covered too.
        EXPECT_EQ(Bytes(upper.data.get(), upper.data.get() + c.text.size()), c.upper) << c.code;
        ExactText lower(c.upper);
        CodeStrLwr(c.code, lower.data.get());
        EXPECT_EQ(Bytes(lower.data.get(), lower.data.get() + c.text.size()), c.lower) << c.code;
    }
    char16_t wide[] = u"shot.png";
    EXPECT_EQ(std::u16string(WStrUpr(wide)), u"SHOT.PNG");
    // An unlisted code returns null instead of the string.
    EXPECT_EQ(CodeStrUpr(437, wide), nullptr);
}

TEST(NarrowFronts, UseTheCurrentCode) {
    // SetCharCodeFormat changes these globals, so the test saves all three and puts them back at
    // the end for later tests.
    const CharCodeFormat savedCurrent = CurrentCharCodeFormat;
    const CharCodeFormat savedWide = WideCharCodeFormat;
    const int savedIndex = CharSetIndex;
    SetCharCodeFormat(kCharCodeUtf8);
    char buffer[4];
    // The buffer has 4 bytes, so "abcdef" is cut to "abc", and a later append stops at "xyz".
    StrCopyS(buffer, sizeof buffer, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    StrCopy(buffer, "x");
    StrCatS(buffer, sizeof buffer, "yzw");
    EXPECT_STREQ(buffer, "xyz");
    // In UTF-8 StrLen counts bytes, so one three-byte character gives 3.
    EXPECT_EQ(StrLen("\xE3\x81\x82"), 3);
    EXPECT_EQ(StrCmp("TAG", "TAG"), 0);
    // In UTF-16 the same fronts count two-byte units.
    SetCharCodeFormat(kCharCodeUtf16LE);
    EXPECT_EQ(StrLen(u"ab"), 2);
    CurrentCharCodeFormat = savedCurrent;
    WideCharCodeFormat = savedWide;
    CharSetIndex = savedIndex;
}

TEST(MemFunctions, FillCopyMoveAndCompare) {
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // MemMove handles overlap in both directions. Moving right gives 1 1 2 3 4 5 6 8, and moving
    // back left turns that into 1 2 3 4 5 6 6 8.
    MemMove(block + 1, block, 6);
    EXPECT_EQ(Bytes(block, block + 8), (Bytes{1, 1, 2, 3, 4, 5, 6, 8}));
    MemMove(block, block + 1, 6);
    EXPECT_EQ(Bytes(block, block + 8), (Bytes{1, 2, 3, 4, 5, 6, 6, 8}));
    MemFill(block, 0xAB, 3);
    EXPECT_EQ(Bytes(block, block + 4), (Bytes{0xAB, 0xAB, 0xAB, 4}));
    // A null block with a zero count must simply return.
    MemFill(nullptr, 0, 0);
    uint8_t copy[8] = {};
    MemCopy(copy, block, 8);
    EXPECT_EQ(MemCompare(copy, block, 8), 0);
    copy[5] = 0xFF;
    // The result follows the first differing byte (index 5, where 0xFF is above 6). A count of 5
    // stops before that byte, so the blocks compare equal.
    EXPECT_EQ(MemCompare(copy, block, 8), 1);
    EXPECT_EQ(MemCompare(block, copy, 8), -1);
    EXPECT_EQ(MemCompare(block, copy, 5), 0);
    uint8_t ints[13] = {};
    // Each 32-bit value is written low byte first, three times from an odd address, which fills
    // bytes 1 to 12.
    FillInt32(ints + 1, 0x01020304, 3); // unaligned
    EXPECT_EQ(Bytes(ints, ints + 13), (Bytes{0, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}));
}

} // namespace

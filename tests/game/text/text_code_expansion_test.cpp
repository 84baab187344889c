/*
 * Tests how message text codes expand: which written codes compile to which byte blocks, which
 * backslashes stay plain, how value and database codes read their stores, how errors reach the
 * recorded error boxes, and the tokenizer and integer reader that share the expansion's rules.
 * SetUp sets the game language to Japanese, sets the screen width to 640 and installs a fixed
 * processing-location text, so the error boxes can be compared line by line. TearDown puts the
 * language and width back and removes the location source. Values come from the fixture's
 * FakeTextValues, and boxes are caught by its ErrorBoxRecorder.
 */
#include "game/text/text_code_expansion.h"

#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/shell/error_box.h"
#include "game/shell/runtime_values.h"
#include "game/text/compiled_text.h"
#include "support/error_box_recorder.h"
#include "support/fake_text_values.h"
#include "text_code_helpers.h"

namespace {

class TextCodeExpansion : public testing::Test {
protected:
    // The Japanese language setting selects the Japanese error lines compared below, and the width
    // of 640 is what the \m[5000] case is held to.
    void SetUp() override {
        savedLanguage_ = GameLanguage;
        GameLanguage = kGameLanguageJapanese;
        savedWidth_ = ScreenWidth;
        ScreenWidth = 640;
        // Every box whose location line reads LOC gets that text from this source.
        SetProcessingLocationSource([] { return std::string("LOC"); });
    }
    void TearDown() override {
        GameLanguage = savedLanguage_;
        ScreenWidth = savedWidth_;
        // Clearing the source keeps the fixed location text out of tests that run later.
        SetProcessingLocationSource(nullptr);
    }

    // Later tests put &values_ back as the text value source after swapping it out, so this is the
    // store the codes read here.
    FakeTextValues values_;
    ErrorBoxRecorder boxes_;

private:
    // Saved in SetUp so TearDown can restore both globals the fixture changes.
    int32_t savedLanguage_ = 0;
    int32_t savedWidth_ = 0;
};

// Each case is compiled with no window, face or speaker and compared as hex dumps, so a mismatch
// shows byte by byte; no case may raise an error box.
TEST_F(TextCodeExpansion, CompilesEveryDisplayCodeToItsBlockBytes) {
    const struct {
        const char *author;
        std::string compiled;
    } cases[] = {
        {"a\\\\b", Bytes({0x61, 1, 2, 1, 0x62})},
        {"\\c[3]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x11, 1})},
        {"\\c[-4]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x0E, 1})},
        {"\\f[1]", Bytes({1, 5, 3, 0x0E, 0x10, 1})},
        {"\\f[1000]", Bytes({1, 5, 3, 0x1D, 0x35, 1})},
        {"\\m[20]", Bytes({1, 5, 4, 0x0E, 0x22, 1})},
        {"\\m[5000]", Bytes({1, 5, 4, 0x18, 0x0E, 1})}, // the screen width, 640
        {"\\m[0]", Bytes({1, 5, 4, 0x0E, 0x0F, 1})},
        {"\\E\\N", Bytes({1, 2, 5, 1, 2, 6})},
        {"\\-[-100]", Bytes({1, 3, 7, 0x14})},
        {"\\-[250]", Bytes({1, 3, 7, 0xDC})},
        {"\\r[漢,かん]", Bytes({1, 2, 9}) + "漢,かん]"},
        {"\\<\\>", Bytes({1, 2, 0x0B, 1, 2, 0x20})},
        {"\\sp[0]", Bytes({1, 6, 0x0C, 0x1D, 0x4D, 0x4D, 1})},
        {"\\sp[70000]", Bytes({1, 6, 0x0C, 0x1C, 0x37, 0x2E, 1})},
        {"\\.\\!\\^", Bytes({1, 2, 0x0E, 1, 2, 0x0F, 1, 2, 0x10})},
        {"\\font[2]", Bytes({1, 4, 0x11, 0x10, 1})},
        {"\\space[-1000]", Bytes({1, 4, 0x12, 0x0E, 0x0E})},
        {"\\space[1000]", Bytes({1, 4, 0x12, 0x2D, 0x1E})},
        {"<L><C><R>", Bytes({1, 2, 0x13, 1, 2, 0x14, 1, 2, 0x15})},
        {"\\i[5]", Bytes({1, 5, 0x16, 0x0E, 0x0E, 0x13})},
        {"\\iS[10000]", Bytes({1, 5, 0x1F, 0x10, 0x2A, 0x1D})},
        {"\\img[a.png]b", Bytes({1, 2, 0x17}) + "a.png]b"},
        {"\\imgS[a.png]", Bytes({1, 2, 0x22}) + "a.png]"},
        {"\\mx[-10]", Bytes({1, 5, 0x18, 0x5B, 0x4C, 1})},
        {"\\my[6000]", Bytes({1, 5, 0x19, 0xAA, 0x1E, 1})},
        {"\\A+\\A-", Bytes({1, 2, 0x1A, 1, 2, 0x1B})},
        {"\\ax[0]", Bytes({1, 5, 0x1D, 0x5C, 0x16, 1})},
        {"\\ay[1]", Bytes({1, 5, 0x1E, 0x5C, 0x17, 1})},
        {"\\cE[-5]", Bytes({1, 5, 0x21, 0x0E, 0x0E, 0x0E})},
        {"\\cS[3]", Bytes({1, 5, 0x24, 0x0E, 0x0E, 0x12})},
        {"\\wE[9]", Bytes({1, 5, 0x23, 0x0E, 0x13, 1})},
        {"\\isize[1500]", Bytes({1, 5, 0x25, 0x0E, 0x1D, 0x35})},
        {"\\bx[100]", Bytes({1, 5, 0x26, 0x5D, 0x3A, 1})},
        {"\\f+[-2]", Bytes({1, 5, 0x27, 0x5C, 0x14, 1})},
        {"\\sh+\\sh-", Bytes({1, 2, 0x28, 1, 2, 0x29})},
        {"\\c[ 7x]", Bytes({1, 6, 2, 0x0E, 0x0E, 0x15, 1})}, // blanks skipped, reading stops at "x"
    };
    for (const auto &c : cases) {
        // The author text is streamed after a failed check to name the case that broke.
        EXPECT_EQ(Hex(Compile(c.author)), Hex(c.compiled)) << c.author;
    }
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

// An unknown letter becomes the same block an escaped backslash compiles to, followed by the
// letter. A partial form such as \cat or an unfinished \v[ stays exactly as written. An escaped
// backslash uses up both backslashes, so a following v[1] is plain text. A trailing backslash
// still becomes a block, and a carriage return before a line feed is dropped.
TEST_F(TextCodeExpansion, BackslashesThatStartNoCode) {
    const struct {
        const char *author;
        std::string compiled;
    } cases[] = {
        {"\\q", Bytes({1, 2, 1}) + "q"},
        {"\\cat", "\\cat"}, // "c" starts forms, none matches: the backslash stays plain
        {"\\v[", "\\v["},   // "\v[" needs a byte after its bracket
        {"\\\\\\\\", Bytes({1, 2, 1, 1, 2, 1})},
        {"\\\\v[1]", Bytes({1, 2, 1}) + "v[1]"},
        {"end\\", "end" + Bytes({1, 2, 1})},
        {"a\r\nb", "a\nb"},
        // "\<" is passed over whole: its "<" never starts "<L>".
        {"\\<L>", Bytes({1, 2, 0x0B}) + "L>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Hex(Compile(c.author)), Hex(c.compiled)) << c.author;
    }
}

// The stored colour is capped at 9999, and one box is raised with its flush flag set, holding the
// limit message, the value asked for and the location.
TEST_F(TextCodeExpansion, ColourAboveTheLimitIsStoredAs9999WithItsBox) {
    EXPECT_EQ(Hex(Compile("\\c[12345]")), Hex(Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1})));
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_TRUE(boxes_.ErrorBoxes()[0].flush);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "エラー：\\cの[]内は9999以下までしか受け付けません");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "指定色 > 12345");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line3, "LOC");
}

// Each out-of-range font still compiles to a block of the usual length and raises its own box.
// Unlike the colour box, this box carries only the message, with no value and no location.
TEST_F(TextCodeExpansion, FontOutOfRangeIsReportedAndKeptAsAValidByte) {
    EXPECT_EQ(Hex(Compile("\\font[7]")), Hex(Bytes({1, 4, 0x11, 0x15, 1})));
    EXPECT_EQ(Hex(Compile("\\font[-50]")), Hex(Bytes({1, 4, 0x11, 0x02, 1})));
    EXPECT_EQ(Hex(Compile("\\font[900]")), Hex(Bytes({1, 4, 0x11, 0xFF, 1})));
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 3u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "エラー：\\fontの[ ]内の値が0～3の範囲を超えています");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line3, "");
}

// Outside test play, 200 compiles with no box. With testPlay set, -200 raises a box holding the
// value and the location, and it compiles to the same byte as \-[-100] in the first test.
TEST_F(TextCodeExpansion, SpacingOutOfRangeIsReportedInTestPlayOnly) {
    EXPECT_EQ(Hex(Compile("\\-[200]")), Hex(Bytes({1, 3, 7, 0xDC})));
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
    values_.testPlay = true;
    EXPECT_EQ(Hex(Compile("\\-[-200]")), Hex(Bytes({1, 3, 7, 0x14})));
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "エラー：\\-の数値が-100～100の範囲を超えています");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "-200");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line3, "LOC");
}

// In the fake store \v[n] reads code 2000000 + n. The inner code expands first, so \v[\v[3]] reads
// variable 3, gets 7, then reads variable 7 and gives 42. The triple nesting goes 1 to 3 to 7 to
// 42, and the trailing ! is kept.
TEST_F(TextCodeExpansion, NestedVariableCodesExpandInnermostFirst) {
    values_.numbers[2000003] = 7;
    values_.numbers[2000007] = 42;
    EXPECT_EQ(Compile("\\v[\\v[3]]"), "42");
    values_.numbers[2000001] = 3;
    EXPECT_EQ(Compile("\\v[\\v[\\v[1]]]!"), "42!");
}

// The codes read these store keys: \v3[12] reads 2300012, \s[0] reads 3000000, \sys[11] reads
// 9000011 and \sysS[2] reads 9900002. With 4, 3 as the first two arguments, \self[3] reads
// 1000043, \cself[5] reads the string at 15000305 and \cself[2] the number at 15000302. \pic[4]
// has no name, so it shows <<NotFound>>.
TEST_F(TextCodeExpansion, ValueCodesReadTheirVariableCodes) {
    values_.numbers[2000005] = -17;
    values_.numbers[2300012] = 9;
    values_.strings[3000000] = std::string("ab\0cd", 5);
    values_.numbers[9000011] = 11;
    values_.strings[9900002] = "sys";
    values_.strings[15000305] = "self five";
    values_.numbers[15000302] = 302;
    values_.numbers[1000043] = 43;
    values_.pictureNames[3] = "pic/a.png";
    const struct {
        const char *author;
        const char *expanded;
    } cases[] = {
        {"[\\v[5]]", "[-17]"}, {"\\v3[12]", "9"},    {"\\s[0]", "ab"}, // up to the first zero byte
        {"\\sys[11]", "11"},   {"\\sysS[2]", "sys"}, {"\\cself[5]", "self five"},
        {"\\cself[2]", "302"}, {"\\self[3]", "43"},  {"\\pic[3]/\\pic[4]", "pic/a.png/<<NotFound>>"},
        {"\\v[ +5]", "-17"},   {"\\v[x]", "0"}, // no digits read as 0: variable 0
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExpandTextCodes(4, 3, 12, false, false, std::nullopt, std::nullopt, false, c.author), c.expanded)
            << c.author;
    }
    // After all eleven calls the fake holds exactly one override, the third argument, 12.
    EXPECT_EQ(values_.mapOverrides, std::vector<int32_t>{12});
}

// With -1 for the first two arguments, \self[3] reads no store and yields 999993. The third
// argument, 5, is still recorded as the override.
TEST_F(TextCodeExpansion, SelfVariableOutsideAMapEventReadsTheCodeBelowTheSelfRange) {
    EXPECT_EQ(ExpandTextCodes(-1, -1, 5, false, false, std::nullopt, std::nullopt, false, "\\self[3]"), "999993");
    EXPECT_EQ(values_.mapOverrides, std::vector<int32_t>{5});
}

TEST_F(TextCodeExpansion, DatabaseCodesReadCellsNamesAndTypes) {
    values_.strings[1002000501] = "user cell";
    values_.numbers[1102000501] = 77; // changeable: no string, so its number
    values_.strings[1302000501] = "system cell";
    values_.dataNames[{kUserDatabase, 2, 5}] = "Hero";
    values_.typeNames[{kSystemDatabase, 4}] = "Items";
    EXPECT_EQ(Compile("\\udb[2:5:1]"), "user cell");
    EXPECT_EQ(Compile("\\cdb[2:5:1]"), "77");
    EXPECT_EQ(Compile("\\sdb[ 2 : 5 : 1 ]"), "system cell");
    EXPECT_EQ(Compile("\\udb[2:5]"), "Hero");
    EXPECT_EQ(Compile("\\sdb[4]"), "Items");
    EXPECT_EQ(Compile("\\udb[9]"), "×NoData");
    // Codes inside the database numbers expand first.
    values_.numbers[2000001] = 5;
    EXPECT_EQ(Compile("\\udb[2:\\v[1]]"), "Hero");
}

// Data names and cell texts brought in by a database code are expanded again: Lv\v[1] becomes Lv8,
// and \c[1] becomes a colour block. Type names and \s strings go in as they stand, unless a
// database text also appears anywhere in the text. In that case the whole result is expanded
// again, so \s[0]'s \v[1] also becomes 8.
TEST_F(TextCodeExpansion, DatabaseTextsStartASecondPassTypeNamesAndStringsDoNot) {
    values_.numbers[2000001] = 8;
    values_.dataNames[{kUserDatabase, 2, 5}] = "Lv\\v[1]";
    values_.typeNames[{kUserDatabase, 2}] = "T\\v[1]";
    values_.strings[1002000501] = "\\c[1]x";
    values_.strings[3000000] = "\\v[1]";
    EXPECT_EQ(Compile("\\udb[2:5]"), "Lv8");
    EXPECT_EQ(Compile("\\udb[2]"), "T\\v[1]");
    EXPECT_EQ(Hex(Compile("\\udb[2:5:1]")), Hex(Bytes({1, 6, 2, 0x0E, 0x0E, 0x0F, 1}) + "x"));
    EXPECT_EQ(Compile("\\s[0]"), "\\v[1]");
    // A database text anywhere in the text gives every inserted value a second pass.
    EXPECT_EQ(Compile("\\s[0]\\udb[2:5]"), "8Lv8");
}

TEST_F(TextCodeExpansion, DatabaseCodesWithoutADefaultSourceReadTheLoadedDatabases) {
    SetTextValueSource(nullptr);
    const auto savedDefinitions = UserDatabase.definitions;
    const auto savedTypes = UserDatabase.types;
    UserDatabase.definitions.assign(3, DatabaseTypeDef{});
    UserDatabase.types.assign(3, DatabaseTypeData{});
    UserDatabase.definitions[2].name = "Monsters";
    UserDatabase.definitions[2].dataNames = {"Slime", "Bat"};
    EXPECT_EQ(Compile("\\udb[2]/\\udb[2:1]"), "Monsters/Bat");
    // No variable store yet: codes below 1,000,000 read as themselves.
    EXPECT_EQ(Compile("\\self[3]"), "999993");
    // EXPECT does not stop the test, so the globals and the value source are restored even after a
    // failed check.
    UserDatabase.definitions = savedDefinitions;
    UserDatabase.types = savedTypes;
    SetTextValueSource(&values_);
}

// A value code with no closing bracket raises a box naming its form, and only its first two
// characters are replaced. So \v[5 abc reads variable 5 and keeps [5 abc. \c[3 gives its block
// followed by [3, database forms leave the text untouched, and \v4[1 becomes 0 followed by 4[1.
// This \v[ box alone puts the location on its second line.
TEST_F(TextCodeExpansion, MissingBracketShowsTheFormsBoxAndReplacesTheFirstTwoCharacters) {
    values_.numbers[2000005] = 6;
    EXPECT_EQ(Compile("\\v[5 abc"), "6[5 abc");
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "エラー：\\v[の「]」が見つかりません");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "LOC");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line3, "");
    // Emptying the recorder makes the next three boxes count from index 0.
    boxes_.Clear();

    EXPECT_EQ(Hex(Compile("\\c[3")), Hex(Bytes({1, 6, 2, 0x0E, 0x0E, 0x11, 1}) + "[3"));
    EXPECT_EQ(Compile("\\udb[1:2"), "\\udb[1:2"); // database forms replace nothing
    EXPECT_EQ(Compile("\\v4[1"), "04[1");
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 3u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "エラー：\\cの「]」が見つかりません");
    EXPECT_EQ(boxes_.ErrorBoxes()[1].line1, "エラー：\\?dbの「]」が見つかりません");
    EXPECT_EQ(boxes_.ErrorBoxes()[2].line1, "エラー：\\v?の「]」が見つかりません");
}

// Compiled blocks can hold bytes equal to ] and to the backslash. Expanding compiled text again
// must step over whole blocks and leave it byte for byte unchanged. A value code must not find its
// closing bracket inside a block either, so \v[1 before a \bx block is still unclosed and raises
// one box.
TEST_F(TextCodeExpansion, DigitBytesInsideBlocksAreNeverTakenForCharacters) {
    // The \bx block holds 0x5D ("]") and the \ax block 0x5C (backslash).
    const std::string bx = Compile("\\bx[100]");
    const std::string ax = Compile("\\ax[0]");
    ASSERT_NE(bx.find(']'), std::string::npos);
    ASSERT_NE(ax.find('\\'), std::string::npos);
    // Already compiled text passes through again unchanged.
    EXPECT_EQ(Hex(Compile(bx + ax + "x")), Hex(bx + ax + "x"));
    // The "]" of a value code is not found inside a block.
    values_.numbers[2000001] = 9;
    EXPECT_EQ(Hex(Compile("\\v[1 \\bx[100]")), Hex("9[1 " + bx));
    EXPECT_EQ(boxes_.ErrorBoxes().size(), 1u);
}

// With the fourth argument true, only value codes are replaced. Colour codes, alignment marks,
// carriage returns, unknown and escaped backslashes stay as written, and so does \pic[1]. A cell
// holding \v[1] still becomes 5, because the database text still gets its second pass.
TEST_F(TextCodeExpansion, ValuesOnlyReplacesOnlyValueCodes) {
    values_.numbers[2000001] = 5;
    values_.strings[1002000501] = "\\v[1]";
    const auto valuesOnly = [](const std::string &text) {
        return ExpandTextCodes(-1, -1, -1, true, false, std::nullopt, std::nullopt, false, text);
    };
    EXPECT_EQ(valuesOnly("\\c[2]\\v[1]\\\\"), "\\c[2]5\\\\");
    EXPECT_EQ(valuesOnly("<L>\r\\q\\pic[1]\\\\v[1]"), "<L>\r\\q\\pic[1]\\\\v[1]");
    EXPECT_EQ(valuesOnly("\\udb[2:5:1]"), "5");
}

// With the eighth argument true, an @ line at the very start stores its number in code 9000000 and
// is dropped together with its line end, a CRLF included. With no line end after it, the line is
// still dropped but nothing is stored. The ten-digit number raises the letters box and stores 0. A
// leading blank, or Compile with the switch off, keeps the line.
TEST_F(TextCodeExpansion, AtLineStoresSystemVariableZeroAndDropsTheLine) {
    const auto message = [](const std::string &text) {
        return ExpandTextCodes(-1, -1, -1, false, false, std::nullopt, std::nullopt, true, text);
    };
    EXPECT_EQ(message("@12\nHello"), "Hello");
    EXPECT_EQ(message("@-3\r\nHi"), "Hi");
    ASSERT_EQ(values_.numbersSet.size(), 2u);
    EXPECT_EQ(values_.numbersSet[0], std::make_pair(9000000, 12));
    EXPECT_EQ(values_.numbersSet[1], std::make_pair(9000000, -3));
    values_.numbersSet.clear();

    EXPECT_EQ(message("@12"), "");
    EXPECT_TRUE(values_.numbersSet.empty());
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());

    EXPECT_EQ(message("@1234567890\nX"), "X");
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "＠後に数字だけでなく、文字が入っている可能性があります");
    ASSERT_EQ(values_.numbersSet.size(), 1u);
    EXPECT_EQ(values_.numbersSet[0].second, 0);

    // Without the switch, or without the at sign first, the line stays.
    EXPECT_EQ(Compile("@12\nHello"), "@12\nHello");
    EXPECT_EQ(message(" @12\nHello"), " @12\nHello");
}

// The fifth argument turns the prefix and suffix on; with it off, both are ignored. They are
// joined to the text before expansion, so the prefix's \c[1] becomes a colour block and the
// suffix's \v[1] reads 4. The @ line is removed before the prefix is joined, so it must start the
// message itself.
TEST_F(TextCodeExpansion, WrapPutsPrefixAndSuffixAroundBeforeExpanding) {
    values_.numbers[2000001] = 4;
    const std::optional<std::string> prefix = std::string("\\c[1]");
    const std::optional<std::string> suffix = std::string("\\v[1]");
    const std::string colour = Bytes({1, 6, 2, 0x0E, 0x0E, 0x0F, 1});
    EXPECT_EQ(Hex(ExpandTextCodes(-1, -1, -1, false, true, prefix, suffix, false, "x")), Hex(colour + "x4"));
    EXPECT_EQ(ExpandTextCodes(-1, -1, -1, false, true, std::nullopt, suffix, false, "x"), "x4");
    EXPECT_EQ(ExpandTextCodes(-1, -1, -1, false, false, prefix, suffix, false, "x"), "x");
    // The at-line goes before the prefix is added.
    EXPECT_EQ(ExpandTextCodes(-1, -1, -1, false, true, std::nullopt, suffix, true, "@2\ny"), "y4");
}

// Positions are byte offsets, filled in text order, including codes nested inside brackets: in the
// first text \r is at 10 and <C> at 11. Each call replaces what the vectors held. With the second
// argument true, only the two value codes are listed. 漢 takes three bytes, so \E sits at 3, and
// the lone trailing lead byte adds no token.
TEST(TextCodeTokens, ListsCodesInTextOrderIncludingInsideBrackets) {
    std::vector<int32_t> positions;
    std::vector<TextToken> kinds;
    TokenizeTextCodes("a\\v[\\s[1]]\r<C>\\\\\\E", false, positions, kinds);
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 4, 10, 11, 14, 16}));
    EXPECT_EQ(kinds, (std::vector<TextToken>{TextToken::kVariable, TextToken::kString, TextToken::kCarriageReturn,
                                             TextToken::kAlignCenter, TextToken::kBackslash, TextToken::kEdgeOn}));
    TokenizeTextCodes("a\\v[\\s[1]]\r<C>\\\\\\E\\pic[2]", true, positions, kinds);
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 4}));
    // Multi-byte characters are stepped over whole; a cut character at the end stays safe.
    TokenizeTextCodes("漢\\E\xE6", false, positions, kinds);
    EXPECT_EQ(positions, std::vector<int32_t>{3});
}

// Leading whitespace is skipped and one sign is taken only directly before the digits, so - 5
// reads 0. Reading stops at the first non-digit, no digits give 0, and overflow saturates to the
// int32 limits.
TEST(TextCodeIntegers, ReadLikeTheCodesReadThem) {
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {{"12]", 12},
                 {"  -7x", -7},
                 {"+3", 3},
                 {"", 0},
                 {"abc", 0},
                 {"- 5", 0},
                 {"99999999999", 2147483647},
                 {"\t\n42", 42},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(ReadCodeInteger(c.text, 0), c.value) << c.text;
    }
}

} // namespace

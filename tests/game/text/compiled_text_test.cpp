/*
 * Tests compiled text, where author text is turned into inline code blocks. The tests cover the
 * number digits inside those blocks, the restore back to author codes, the strip down to plain
 * text, and the search that steps over blocks. They also cover one-line source output, backslash
 * unescaping and the upgrade of older block heads. Blocks start with byte 1 followed by a head
 * byte. The round-trip fixture fixes ScreenWidth and the game language for compiling and puts both
 * back afterwards. FakeTextValues serves values such as \v[1], and ErrorBoxRecorder collects any
 * error boxes shown.
 */
#include "game/text/compiled_text.h"

#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_code_expansion.h"
#include "support/error_box_recorder.h"
#include "support/fake_text_values.h"
#include "text_code_helpers.h"

namespace {

// Digits go most significant first, each base-64 digit plus 14. For example, 9999 is 2 * 4096 + 28
// * 64 + 15, so the bytes are 16, 42 and 29. The first digit is not capped: 10000 in two digits is
// 156 * 64 + 16, giving 170 and 30.
TEST(CompiledTextDigits, WriteAndReadBackBase64PlusFourteen) {
    const struct {
        uint32_t value;
        int count;
        std::string bytes;
    } cases[] = {
        {0, 1, Bytes({0x0E})},
        {9999, 3, Bytes({0x10, 0x2A, 0x1D})},
        {2000, 2, Bytes({0x2D, 0x1E})},
        {10000, 2, Bytes({0xAA, 0x1E})}, // the first of two digits may pass 63
        {65535, 3, Bytes({0x1D, 0x4D, 0x4D})},
    };
    for (const auto &c : cases) {
        std::string out;
        AppendDigits(out, c.value, c.count);
        EXPECT_EQ(Hex(out), Hex(c.bytes)) << c.value;
        // ReadDigits works on raw bytes and must invert AppendDigits for the same count, including
        // a first digit above 63.
        EXPECT_EQ(ReadDigits(reinterpret_cast<const unsigned char *>(out.data()), c.count),
                  static_cast<int32_t>(c.value));
    }
}

// Author texts with every code: the compiled text restored to codes and
// stripped to plain text, and whether the restored text compiles back to the
// same bytes (blocks restore whole unless they carry a five-byte number or a
// literal backslash).
class CompiledTextRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        savedWidth_ = ScreenWidth;
        ScreenWidth = 640;
        savedLanguage_ = GameLanguage;
        GameLanguage = kGameLanguageJapanese;
    }
    void TearDown() override {
        ScreenWidth = savedWidth_;
        GameLanguage = savedLanguage_;
    }
    FakeTextValues values_;
    ErrorBoxRecorder boxes_;

private:
    int32_t savedWidth_ = 0;
    int32_t savedLanguage_ = 0;
};

// Three things are checked for each author text: the hex of the restore, the stripped text, and,
// where marked, that compiling the restore gives the compiled bytes again.
TEST_F(CompiledTextRoundTrip, RestoreStripAndRecompileOverEveryCode) {
    const std::string colour = Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1});
    const std::string speed = Bytes({1, 6, 0x0C, 0x0E, 0x0E, 0x16, 1});
    const std::string font = Bytes({1, 4, 0x11, 0x0F, 1});
    const std::string gap = Bytes({1, 4, 0x12, 0x1D, 0x3B});
    const std::string spacing = Bytes({1, 3, 7, 0x7D});
    const struct {
        const char *author;
        std::string restored;
        const char *stripped;
        bool recompiles;
    } cases[] = {
        {"plain 漢字", "plain 漢字", "plain 漢字", true},
        {"a\\\\b", "a\\b", "a\\b", false},
        {"\\E\\N\\<\\>\\.\\!\\^x", "\\E\\N\\<\\>\\.\\!\\^x", "x", true},
        {"<L>a<C>b<R>c", "<L>a<C>b<R>c", "abc", true},
        {"\\A+\\A-\\sh+\\sh-y", "\\A+\\A-\\sh+\\sh-y", "y", true},
        {"\\r[漢字,かんじ]です", "\\r[漢字,かんじ]です", "漢字です", true},
        {"\\img[a.png]b\\imgS[c.png]d", "\\img[a.png]b\\imgS[c.png]d", "bd", true},
        {"\\c[2]Hi\\E", colour + "Hi\\E", "Hi", true},
        {"\\sp[8]\\font[1]\\space[5]\\-[5]z", speed + font + gap + spacing + "z", "z", true},
        {"\\f[20]\\m[20]\\i[3]\\iS[3]\\mx[1]\\my[1]\\ax[1]\\ay[1]x", "x", "x", false},
        {"\\cE[1]\\cS[1]\\wE[2]\\isize[50]\\bx[4]\\f+[2]x", "x", "x", false},
        {"A\nB\\q", "A\nB\\q", "A\nB\\q", true},
    };
    for (const auto &c : cases) {
        // Compile runs with the fixture's fake values, screen width and language.
        const std::string compiled = Compile(c.author);
        const std::string restored = RestoreTextCodes(compiled);
        EXPECT_EQ(Hex(restored), Hex(c.restored)) << c.author;
        EXPECT_EQ(StripTextCodes(compiled), c.stripped) << c.author;
        if (c.recompiles) {
            // For the false cases a recompile cannot match. "a\\b" restores to a single backslash,
            // which would start a code. Other cases restore to just "x".
            EXPECT_EQ(Hex(Compile(restored)), Hex(compiled)) << c.author;
        }
    }
    // None of the author texts may raise an error box while compiling.
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

TEST_F(CompiledTextRoundTrip, RestoredLiteralBackslashCanStartACodeAgain) {
    // The fake value read by \v[1] is set so the second compile shows 31 expanded in place.
    values_.numbers[2000001] = 31;
    // The escaped backslash restores as one backslash, so the restored text now starts a \v code.
    const std::string restored = RestoreTextCodes(Compile("a\\\\v[1]"));
    EXPECT_EQ(restored, "a\\v[1]");
    EXPECT_EQ(Compile(restored), "a31");
}

TEST(RestoreTextCodes, LeavesUnknownThreeByteBlocksAndGoesOnAfterThem) {
    // The unknown block {1, 2, 8} is copied as it stands. The restore then carries on, turning the
    // following {1, 2, 5} into \E.
    EXPECT_EQ(Hex(RestoreTextCodes(Bytes({1, 2, 8, 1, 2, 5}) + "x")), Hex(Bytes({1, 2, 8}) + "\\Ex"));
    EXPECT_EQ(Hex(RestoreTextCodes(Bytes({1, 2, 0x30, 1, 2, 0x30}))), Hex(Bytes({1, 2, 0x30, 1, 2, 0x30})));
    // Blocks cut off by the end of the text stay; nothing is read past it.
    EXPECT_EQ(Hex(RestoreTextCodes("a" + Bytes({1, 6, 2, 0x0E}))), Hex("a" + Bytes({1, 6, 2, 0x0E})));
    // A lone block start at the very end is kept and nothing after it is read.
    EXPECT_EQ(Hex(RestoreTextCodes("a" + Bytes({1}))), Hex("a" + Bytes({1})));
}

TEST(TextToOneLineSource, WritesLineFeedsAsBackslashN) {
    EXPECT_EQ(TextToOneLineSource("A\nB"), "A\\nB");
    // Both line feeds become backslash n, and the {1, 2, 5} block between them restores to \E.
    EXPECT_EQ(TextToOneLineSource("\n" + Bytes({1, 2, 5}) + "\n"), "\\n\\E\\n");
    // A font byte that equals a line feed stays inside its block.
    const std::string font = Bytes({1, 4, 0x11, 0x0A, 1});
    EXPECT_EQ(Hex(TextToOneLineSource(font + "\n")), Hex(font + "\\n"));
}

TEST(UnescapeBackslashes, TurnsOnlyLiteralBackslashBlocksIntoBackslashes) {
    const std::string colour = Bytes({1, 6, 2, 0x0E, 0x0E, 1, 1});
    // Only the {1, 2, 1} block becomes a backslash. The colour block's own byte 1, the {1, 2, 5}
    // block and the plain backslash are all kept byte for byte.
    EXPECT_EQ(Hex(UnescapeBackslashes("a" + Bytes({1, 2, 1}) + "b\\" + colour + Bytes({1, 2, 5}))),
              Hex("a\\b\\" + colour + Bytes({1, 2, 5})));
    // Text without any block comes back unchanged.
    EXPECT_EQ(UnescapeBackslashes("no blocks \\"), "no blocks \\");
}

TEST(StripTextCodes, RubyAndImageTextsWithoutTheirEnds) {
    const std::string ruby = Bytes({1, 2, 9});
    const std::string image = Bytes({1, 2, 0x17});
    const struct {
        std::string compiled;
        const char *stripped;
    } cases[] = {
        {ruby + "base no comma", "base no comma"},
        {ruby + "base,ruby with no end", "base"},
        {ruby + "a]b,c]d", "a]bd"}, // the base runs up to the first ","
        {image + "name without end", ""},
        {"x" + Bytes({1, 5, 3}), "x"}, // a block cut off by the end ends the walk
        {"x" + Bytes({1, 1, 'y'}), "xy"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StripTextCodes(c.compiled), c.stripped) << Hex(c.compiled);
    }
}

TEST(FindInCompiledText, ShortPatternsSkipBlocksUnlessTheyBeginWithABlockStart) {
    const std::string shadowOn = Bytes({1, 2, 0x28}); // the code byte is "("
    // The text is four bytes. A "(" sits at 2 as the block's code byte and again at 3 as plain
    // text.
    const std::string text = shadowOn + "(";
    const struct {
        std::string pattern;
        int32_t start;
        int32_t found;
    } cases[] = {
        {"(", 0, 3}, {"(", 4, -1}, {Bytes({1, 2}), 0, 0}, {Bytes({2, 0x28}), 0, -1},
        {"", 0, -1}, {"", 2, -1},  {"(", -5, 3},          {"(", 100, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FindInCompiledText(text, c.pattern, c.start), c.found) << Hex(c.pattern) << " " << c.start;
    }
    // Longer patterns are searched as plain bytes, blocks included.
    const std::string longer = "ab" + Bytes({1, 2, 5}) + "cdcd";
    // "ab" sits at 0 to 1, the block at 2 to 4 and "cdcd" at 5 to 8. A longer pattern may span the
    // block and is found at 1.
    EXPECT_EQ(FindInCompiledText(longer, "b" + Bytes({1, 2, 5}), 0), 1);
    EXPECT_EQ(FindInCompiledText(longer, "cdcd", 0), 5);
    EXPECT_EQ(FindInCompiledText(longer, "cdcd", 6), -1);
    // "dc" is found across the two "cd" pairs, at 6.
    EXPECT_EQ(FindInCompiledText(longer, "dc", 0), 6);
}

TEST(UpgradeLegacyTextCodes, InsertsTheLengthByteOfEveryOldHead) {
    const struct {
        std::string legacy;
        std::string current;
    } cases[] = {
        {"no escapes", "no escapes"},
        {Bytes({1, 2, 0x0E, 0x0E, 0x10, 1}), Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1})},
        {"a" + Bytes({1, 1}) + "b", "a" + Bytes({1, 2, 1}) + "b"},
        {Bytes({1, 0x1F}) + "x", Bytes({1, 2, 1}) + "x"},
        {Bytes({1, 0x12, 0x0E, 0x01, 1, 5}), Bytes({1, 4, 0x12, 0x0E, 0x01, 1, 2, 5})},
        {Bytes({1, 7, 0x14, 1, 0x16, 0x0E, 0x0E, 0x13}), Bytes({1, 3, 7, 0x14, 1, 5, 0x16, 0x0E, 0x0E, 0x13})},
        {Bytes({1, 0x11, 0x0F, 1}) + "z", Bytes({1, 4, 0x11, 0x0F, 1}) + "z"},
        {Bytes({1, 8}) + "q", Bytes({1, 8}) + "q"},    // no row: unchanged
        {Bytes({1, 2, 0x0E}), Bytes({1, 6, 2, 0x0E})}, // payload cut by the end
        {"end" + Bytes({1}), "end" + Bytes({1})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Hex(UpgradeLegacyTextCodes(c.legacy)), Hex(c.current)) << Hex(c.legacy);
    }
}

} // namespace

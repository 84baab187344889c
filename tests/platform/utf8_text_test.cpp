/*
 * Checks UTF-16 to UTF-8 conversion for every encoded length and for unpaired surrogates, and that
 * the in-place form reuses the caller's string storage.
 */
#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A high surrogate followed by a letter, a leading low surrogate and a trailing high surrogate
// each become one three-byte replacement character, and the letters around them are kept.
TEST(Utf16ToUtf8, EncodesEveryLengthAndReplacesUnpairedSurrogates) {
    const struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"Ab~", "Ab~"},
        {u"\u00e9\u07ff", "\xc3\xa9\xdf\xbf"},
        {u"\u3042\uffff", "\xe3\x81\x82\xef\xbf\xbf"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xef\xbf\xbd"
                                                       "b"},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utf16ToUtf8Text(c.text), c.utf8);
    }
}

TEST(Utf16ToUtf8, IntoReplacesTheContentAndKeepsTheStorage) {
    // The 64-character string already has more room than the three-byte result needs, so an
    // unchanged data pointer shows the content was replaced without reallocating.
    std::string out(64, 'x');
    const char *storage = out.data();
    Utf16ToUtf8Into(u"\u3042", out);
    EXPECT_EQ(out, "\xe3\x81\x82");
    EXPECT_EQ(out.data(), storage);
}

} // namespace

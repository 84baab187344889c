// Key-input handles: typing through pushed SDL text events, the editing rules,
// the composition of the input method and the drawing of a handle.
#include "rezov/input/key_input.h"

#include <cstring>

#include "input_fixture.h"
#include "platform/sdl_window.h"
#include "rezov/base/char_code.h"
#include "rezov/font/default_font.h"
#include "rezov/font/text_draw.h"
#include "support/text_layer.h"

namespace {

class KeyInputTest : public input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        Start();
        SetCharCodeFormat(kCharCodeUtf8);
        SetKeyInputNoOverflow(0);
    }

    void PushText(const char *utf8) {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_TEXTINPUT;
        event.text.windowID = input_test::MainWindowId();
        std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
        SDL_PushEvent(&event);
        Pump();
    }
    void PushEditing(const char *utf8, int start) {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_TEXTEDITING;
        event.edit.windowID = input_test::MainWindowId();
        std::strncpy(event.edit.text, utf8, sizeof(event.edit.text) - 1);
        event.edit.start = start;
        event.edit.length = 0;
        SDL_PushEvent(&event);
        Pump();
    }
    // Codes as the window puts them (editing keys), handled by the next pass.
    void PushCodes(std::u16string_view codes) {
        for (char16_t code : codes) {
            PushInputChar(code);
        }
        UpdateActiveKeyInput();
    }
    std::string Text(DxHandleValue handle) {
        char buffer[256] = {};
        EXPECT_EQ(GetKeyInputText(buffer, sizeof buffer, handle), 0);
        return buffer;
    }
};

TEST_F(KeyInputTest, TypedTextAndEnterFinishTheHandle) {
    const DxHandleValue handle = CreateKeyInputHandle(20, 0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(HandleTypeOf(handle), kHandleTypeKeyInput);
    ASSERT_EQ(SetActiveKeyInput(handle), 0);
    EXPECT_EQ(IsImeUseFlag(), 1);
    PushText("ab");
    PushText("日本");
    EXPECT_EQ(Text(handle), "ab日本");
    EXPECT_EQ(GetKeyInputState(handle), 0);
    PushCodes(u"\r");
    EXPECT_EQ(GetKeyInputState(handle), 1);
    EXPECT_EQ(GetActiveKeyInput(), -1);
    PushText("z"); // no handle active: nothing lands
    EXPECT_EQ(Text(handle), "ab日本");
    ASSERT_EQ(DeleteKeyInputHandle(handle), 0);
    EXPECT_EQ(IsImeUseFlag(), 0);
    for (DxHandleValue bad : {handle, -1, 0, 12345}) {
        EXPECT_EQ(GetKeyInputState(bad), -1);
        EXPECT_EQ(DeleteKeyInputHandle(bad), -1);
        EXPECT_EQ(SetKeyInputText("x", bad), -1);
        EXPECT_EQ(SetActiveKeyInput(bad < 0 ? 5 : bad), -1);
    }
    EXPECT_EQ(CreateKeyInputHandle(0, 0), -1);
}

TEST_F(KeyInputTest, OverflowRefusedOrPushedOut) {
    SetKeyInputNoOverflow(1);
    const DxHandleValue handle = CreateKeyInputHandle(4, 0);
    SetActiveKeyInput(handle);
    PushCodes(u"abcde");
    EXPECT_EQ(Text(handle), "abcd");
    PushCodes(u"\x1A"); // Home
    PushCodes(u"e");
    EXPECT_EQ(Text(handle), "eabc");
    // Without refusal the end of the text makes room at the end as well.
    SetKeyInputNoOverflow(0);
    SetKeyInputText("abcd", handle);
    PushCodes(u"e");
    EXPECT_EQ(Text(handle), "abce");
}

TEST_F(KeyInputTest, EscapeCancelsOnlyWhenAllowed) {
    for (int allowed : {0, 1}) {
        const DxHandleValue handle = CreateKeyInputHandle(8, allowed);
        SetActiveKeyInput(handle);
        PushCodes(u"ab\x1B");
        EXPECT_EQ(GetKeyInputState(handle), allowed != 0 ? 2 : 0) << allowed;
        EXPECT_EQ(GetActiveKeyInput(), allowed != 0 ? -1 : handle);
        EXPECT_EQ(Text(handle), "ab");
        DeleteKeyInputHandle(handle);
    }
}

TEST_F(KeyInputTest, EditingOverSurrogatePairsAndLines) {
    const DxHandleValue handle = CreateKeyInputHandle(20, 0);
    SetActiveKeyInput(handle);
    PushText("a\xF0\x9F\x98\x80"); // a and U+1F600, a surrogate pair
    std::u16string text;
    int cursor = 0;
    GetKeyInputTextW(&text, &cursor, handle);
    EXPECT_EQ(text.size(), 3u);
    PushCodes(u"\b");
    GetKeyInputTextW(&text, &cursor, handle);
    EXPECT_EQ(text, u"a");
    EXPECT_EQ(cursor, 1);
    // Left steps over a pair at once; Delete removes the character at the cursor.
    SetKeyInputTextW(u"x\U0001F600y", handle);
    PushCodes(u"\x1D\x1D");
    GetKeyInputTextW(&text, &cursor, handle);
    EXPECT_EQ(cursor, 1);
    PushCodes(u"\x10");
    GetKeyInputTextW(&text, &cursor, handle);
    EXPECT_EQ(text, u"xy");
    // Up and Down keep the column, never past the line's end.
    SetKeyInputTextW(u"abcd\nxy", handle);
    PushCodes(u"\x1E");
    GetKeyInputTextW(&text, &cursor, handle);
    EXPECT_EQ(cursor, 2);
    PushCodes(u"\x19\x1F");
    GetKeyInputTextW(&text, &cursor, handle);
    EXPECT_EQ(cursor, 7);
    // A high surrogate without its partner waits in the buffer.
    char16_t out[2] = {};
    PushInputChar(0xD83D);
    EXPECT_EQ(PopInputChar(out), 0);
    PushInputChar(0xDE00);
    EXPECT_EQ(PopInputChar(out), 2);
}

TEST_F(KeyInputTest, PasteDropsLineBreaks) {
    const DxHandleValue handle = CreateKeyInputHandle(20, 0);
    SetActiveKeyInput(handle);
    ASSERT_EQ(SetPlatformClipboardText(u"x\r\ny"), 0);
    PushCodes(u"\x16");
    UpdateActiveKeyInput();
    EXPECT_EQ(Text(handle), "xy");
}

TEST_F(KeyInputTest, ShiftSelectsAndCutPasteAndTypingReplaceTheSelection) {
    const DxHandleValue handle = CreateKeyInputHandle(20, 0);
    SetActiveKeyInput(handle);
    SetKeyInputText("abcdef", handle);
    input_test::PushKey(SDL_SCANCODE_LSHIFT, true);
    ++input_test::clockMs;
    PushCodes(u"\x1D\x1D"); // Shift+Left twice selects "ef"
    input_test::PushKey(SDL_SCANCODE_LSHIFT, false);
    ++input_test::clockMs;
    PushCodes(u"\x18"); // cut
    EXPECT_EQ(Text(handle), "abcd");
    PushCodes(u"\x1A\x16"); // Home, paste
    UpdateActiveKeyInput();
    EXPECT_EQ(Text(handle), "efabcd");
    input_test::PushKey(SDL_SCANCODE_LSHIFT, true);
    ++input_test::clockMs;
    PushCodes(u"\x1C"); // Shift+Right selects "c"
    input_test::PushKey(SDL_SCANCODE_LSHIFT, false);
    ++input_test::clockMs;
    PushCodes(u"X");
    EXPECT_EQ(Text(handle), "efXbcd");
    // Without a selection, cut leaves the clipboard and the text alone.
    PushCodes(u"\x18\x19\x16");
    UpdateActiveKeyInput();
    EXPECT_EQ(Text(handle), "efXbcdef");
}

TEST_F(KeyInputTest, FullBufferDropsTheUnit) {
    for (int unit = 0; unit < 1024; ++unit) {
        ASSERT_EQ(PushInputChar(u'a'), 0) << unit;
    }
    EXPECT_TRUE(IsCharInputBufferFull());
    EXPECT_EQ(PushInputChar(u'b'), -1);
    ClearKeyInputBuffer();
    EXPECT_EQ(PopInputUnit(), 0);
}

TEST_F(KeyInputTest, TextGetterTruncatesOnCharacterBoundary) {
    const DxHandleValue handle = CreateKeyInputHandle(20, 0);
    SetKeyInputText("a日本", handle);
    struct Case {
        size_t size;
        const char *expected;
    } cases[] = {{1, ""}, {2, "a"}, {4, "a"}, {5, "a日"}, {7, "a日"}, {8, "a日本"}};
    for (const Case &c : cases) {
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        ASSERT_EQ(GetKeyInputText(buffer, c.size, handle), 0);
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], 'Z') << c.size; // nothing past the buffer
    }
}

TEST_F(KeyInputTest, CompositionDrawnAtTheCursorAndCommitLands) {
    const DxHandleValue handle = CreateKeyInputHandle(20, 0);
    SetActiveKeyInput(handle);
    PushText("ab");
    PushEditing("にほ", 1);
    EXPECT_EQ(IsImeComposing(), 1);
    EXPECT_EQ(GetImeCompositionText(), u"にほ");
    // Drawn on the software screen: the composition on its yellow background
    // starts at the cursor after "ab", underlined by the clause bar.
    ASSERT_TRUE(text_layer::StartSoftwareGraphics(320, 240));
    text_layer::FillScreen(0, 0, 0);
    ASSERT_EQ(DrawKeyInputString(10, 10, handle), 0);
    const DxHandleValue font = GetDefaultFontHandle();
    const int size = GetFontHandleSize(font);
    const int cursorX = 10 + MeasureTextWidthWithFontW(u"ab", 2, font);
    const int firstWidth = MeasureTextWidthWithFontW(u"に", 1, font);
    const int barY = 10 + size + size / 10;
    EXPECT_EQ(text_layer::ScreenPixel(cursorX + firstWidth / 2, 10), 0xFFFF00u);
    EXPECT_EQ(text_layer::ScreenPixel(cursorX - 1, 10), 0u);
    EXPECT_EQ(text_layer::ScreenPixel(cursorX + firstWidth / 2, barY), 0xFFFFFFu);
    EXPECT_EQ(text_layer::ScreenPixel(cursorX + firstWidth / 2, barY - 1), 0u);
    // The input method's cursor (cyan) after the first composed character.
    EXPECT_EQ(text_layer::ScreenPixel(cursorX + firstWidth, 11), 0x00FFFFu);
    text_layer::EndGraphics();
    // Committing ends the composition and inserts at the cursor.
    PushText("日本");
    EXPECT_EQ(IsImeComposing(), 0);
    EXPECT_EQ(Text(handle), "ab日本");
}

} // namespace

// The string command's keyboard input from its start to the stored text, and
// the input box drawn on the software screen in the system database colours.
#include "game/screen/string_input_box.h"

#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/shell/game_runtime.h"
#include "rezov/font/font_handle.h"
#include "rezov/image/base_image.h"
#include "rezov/input/key_input.h"
#include "support/neutral_services.h"
#include "support/text_layer.h"
#include "window_fixture.h"

namespace {

using window_test::Line;
using window_test::List;

constexpr int32_t kStr = 3000000;

// The layer's own key input behind the interpreter, in place of the fake's.
class KeyInputServices : public NeutralInterpreterServices {};

class StringInputBox : public window_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        InitializeCharInputBuffer();
        SetInterpreterServices(&keyInput);
    }
    void TearDown() override {
        TermKeyInput();
        SetInterpreterServices(&world);
        WindowTest::TearDown();
    }
    // Characters as the window delivers them, taken by the next pump pass.
    void Type(std::u16string_view units) {
        for (char16_t unit : units) {
            PushInputChar(unit);
        }
        UpdateActiveKeyInput();
    }
    void SetBoxColour(int32_t data, int32_t r, int32_t g, int32_t b) {
        DatabaseTypeData &colours = SystemDatabase.types[12];
        colours.data.resize(std::max<size_t>(colours.data.size(), static_cast<size_t>(data) + 1));
        colours.data[static_cast<size_t>(data)].numbers = {r, g, b};
    }

    KeyInputServices keyInput;
};

TEST_F(StringInputBox, TypedTextAndEnterAreStoredInTheStringVariable) {
    GlobalVariables.SetString(kStr + 1, nullptr, "old");
    // Keyboard input (source kind 3) into string variable 1, up to 10 characters.
    Start(List({Line({122, kStr + 1, 3, 10}), Line({kEndOfCommandList})}));
    Frame();
    ASSERT_NE(interpreter->stringInputHandle, 0);
    EXPECT_EQ(GameRuntime.textInputMode, 1);
    EXPECT_EQ(GlobalVariables.GetString(kStr + 1), "");
    Type(u"名前a\\");
    Frame();
    EXPECT_NE(interpreter->stringInputHandle, 0); // still typing
    Type(u"\r");
    Frame();
    EXPECT_EQ(interpreter->stringInputHandle, 0);
    EXPECT_EQ(GlobalVariables.GetString(kStr + 1), "名前a\x01\x02\x01");
    EXPECT_EQ(GameRuntime.textInputMode, 0);
    EXPECT_EQ(GlobalSystemState.stringInputState, 0);
}

TEST_F(StringInputBox, EscapeCancelsWhenTheCommandAllowsIt) {
    GlobalVariables.SetString(kStr + 1, nullptr, "old");
    Start(List({Line({122, kStr + 1, 3 | 0x1000, 10}), Line({kEndOfCommandList})}));
    Frame();
    Type(u"xy\x1B");
    Frame();
    EXPECT_EQ(interpreter->stringInputHandle, 0);
    EXPECT_EQ(GlobalVariables.GetString(kStr + 1), "");
    EXPECT_EQ(GlobalSystemState.stringInputState, -1);
}

TEST_F(StringInputBox, BackgroundRaisedForDarkTextColours) {
    struct Case {
        int32_t rgb[3];
        int32_t expected[3];
    } cases[] = {
        {{234, 0, 0}, {304, 70, 70}},    // luminance 69.966
        {{235, 0, 0}, {0, 0, 0}},        // 70.265
        {{0, 0, 0}, {70, 70, 70}},       //
        {{70, 70, 70}, {140, 140, 140}}, // exactly 70
        {{255, 255, 255}, {0, 0, 0}},    //
    };
    for (const Case &c : cases) {
        int32_t out[3] = {-1, -1, -1};
        StringInputBackground(c.rgb[0], c.rgb[1], c.rgb[2], out);
        EXPECT_EQ(out[0], c.expected[0]) << c.rgb[0];
        EXPECT_EQ(out[1], c.expected[1]) << c.rgb[0];
        EXPECT_EQ(out[2], c.expected[2]) << c.rgb[0];
    }
}

TEST_F(StringInputBox, DrawnAtTheBoxPositionInTheDatabaseColours) {
    SetBoxColour(10, 200, 40, 30);
    SetBoxColour(11, 10, 20, 250);
    SetBoxColour(12, -5, 300, 0);
    GlobalSystemState.inputBoxPosition = {40, 50};
    Start(List({Line({122, kStr + 1, 3, 10}), Line({kEndOfCommandList})}));
    Frame();
    ASSERT_NE(interpreter->stringInputHandle, 0);
    text_layer::FillScreen(0, 0, 0);
    DrawStringInputBox(*interpreter);
    // The cursor bar, 2 pixels wide, in the text colour at the box position.
    EXPECT_EQ(text_layer::ScreenPixel(40, 52), 0xC8281Eu);
    EXPECT_EQ(text_layer::ScreenPixel(41, 52), 0xC8281Eu);
    EXPECT_EQ(text_layer::ScreenPixel(42, 52), 0u);
    EXPECT_EQ(text_layer::ScreenPixel(39, 52), 0u);
    // The composition colours: background from colour 11, bars from colour 12
    // with a negative channel read as 0.
    EXPECT_EQ(GetKeyInputColor(8), GetScreenColor(10, 20, 250));
    EXPECT_EQ(GetKeyInputColor(10), GetScreenColor(0, 300, 0));
    EXPECT_EQ(GetKeyInputColor(2), GetScreenColor(200, 40, 30));

    // Only the deepest first child is examined: a running child without an
    // input hides the parent's box.
    interpreter->children.push_back(std::make_unique<EventInterpreter>());
    text_layer::FillScreen(0, 0, 0);
    DrawStringInputBox(*interpreter);
    EXPECT_EQ(text_layer::ScreenPixel(40, 52), 0u);
    interpreter->children.clear();
}

TEST_F(StringInputBox, SmoothingSettingChoosesTheFontType) {
    Start(List({Line({122, kStr + 1, 3, 10}), Line({kEndOfCommandList})}));
    Frame();
    struct Case {
        int32_t smoothing, expected;
    } cases[] = {{0, 0}, {1, 34}, {2, 1}, {3, 35}, {4, 35}, {-1, 35}, {2, 1}, {-1, 1}};
    for (const Case &c : cases) {
        GlobalSystemState.stringInputSmoothing = c.smoothing;
        DrawStringInputBox(*interpreter);
        EXPECT_EQ(DefaultFont.fontType, c.expected) << c.smoothing;
    }
}

} // namespace

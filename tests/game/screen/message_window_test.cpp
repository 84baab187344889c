/*
 * Tests the message window driven by an event interpreter. A message command (code 101) opens the
 * window, and the interpreter waits while the window reveals the text. Decide, cancel, a mouse
 * click, the close request in the shared handshake or a close code in the text can end that wait.
 * Drawing also advances the reveal, so several tests call DrawWindows between frames before the
 * next input. Other tests cover the captured open delay, the animated prompt, a missing prompt
 * image, layout from system variables and closing after the waiting interpreter is destroyed.
 */
#include "game/screen/message_window.h"

#include <gtest/gtest.h>

#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/message_session.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "support/text_layer.h"
#include "window_fixture.h"

namespace window_test {
namespace {

WindowInput Decide() {
    WindowInput input;
    input.decide = true;
    return input;
}

using MessageWindowTest = WindowTest;

TEST_F(MessageWindowTest, AMessageIsShownAndItsInterpreterWaitsUntilDecideClosesIt) {
    Start(List({Line({101}, {"Hello"}), Line({kCount})}));
    Frame();
    EXPECT_TRUE(message->open);
    EXPECT_TRUE(Handshake.windowBusy);
    EXPECT_EQ(message->text.sourceText, "Hello");
    EXPECT_TRUE(interpreter->waitMessage);
    Frame();
    // System variable 12 reads 1 while a message is shown and returns to 0 after it closes and the
    // interpreter moves on.
    EXPECT_EQ(SystemVariable(12), 1);
    EXPECT_TRUE(message->promptVisible); // the whole text is out
    for (int k = 0; k < 5; ++k) {
        Frame();
    }
    EXPECT_TRUE(message->open); // nothing closes it without a key
    EXPECT_EQ(Counter, 0);

    // Decide closes the window and releases the interpreter in the same frame, but the counting
    // line runs only on the next frame.
    Frame(Decide());
    EXPECT_FALSE(message->open);
    EXPECT_FALSE(interpreter->waitMessage);
    EXPECT_FALSE(Handshake.windowBusy);
    EXPECT_TRUE(Handshake.message.pendingText.empty());
    Frame();
    EXPECT_EQ(Counter, 1);
    EXPECT_EQ(SystemVariable(12), 0);
}

TEST_F(MessageWindowTest, AMessageThatExpandsToNothingShowsAWindowWithOneSpace) {
    // The text expands to nothing and is replaced by one space, so the window still opens. String
    // variable 9900025 is left empty.
    Start(List({Line({101}, {"\\s[4]"})}));
    Frame();
    EXPECT_TRUE(message->open);
    EXPECT_EQ(message->text.sourceText, " ");
    EXPECT_EQ(GlobalVariables.GetString(9900025), "");
}

TEST_F(MessageWindowTest, CancelTheMouseWithMouseOperationAndTheKeyWaitCodeEachLetTheTextGoOn) {
    // A key wait in the middle: the first key lets the text go on, the second closes.
    struct Case {
        WindowInput input;
        bool mouseOperation;
        bool closes;
    };
    WindowInput cancel;
    cancel.cancel = true;
    WindowInput click;
    click.mouseLeft = true;
    // Cancel without mouse operation and a click with it both pass the key wait and close the
    // window when pressed again; a click without mouse operation leaves the wait in place.
    const Case cases[] = {{cancel, false, true}, {click, true, true}, {click, false, false}};
    for (const Case &c : cases) {
        // The handshake and the window are reset for each case, so one case's closed state does
        // not carry into the next.
        Handshake = MessageHandshake{};
        message->Clear();
        SetSystemVariable(73, c.mouseOperation ? 1 : 0);
        Start(List({Line({101}, {"one\\!two"})}));
        Frame();
        Frame();
        DrawWindows(); // drawing reveals up to the key wait
        ASSERT_NE(message->text.keyWait, 0);
        Frame();
        EXPECT_NE(message->text.keyWait, 0); // no key, no progress
        EXPECT_TRUE(message->promptVisible);
        Frame(c.input);
        EXPECT_EQ(message->text.keyWait == 0, c.closes) << c.mouseOperation;
        if (c.closes) {
            DrawWindows();
            Frame();
            Frame(c.input);
            EXPECT_FALSE(message->open);
        }
    }
}

TEST_F(MessageWindowTest, TheCloseCommandAndTheCloseCodeCloseTheMessageWithoutAKey) {
    // The first message is closed by the handshake request. The second ends in the close code,
    // which is stored as control bytes after the text, so the reveal must reach those bytes before
    // the window closes.
    Start(List({Line({101}, {"first"}), Line({101}, {"auto\\^"}), Line({kCount})}));
    Frame();
    ASSERT_TRUE(message->open);
    Handshake.message.closeRequest = true; // command 105 of a parallel event
    Frame();
    EXPECT_FALSE(message->open);
    Frame();
    ASSERT_TRUE(message->open);
    EXPECT_EQ(message->text.sourceText, "auto\x01\x02\x10");
    DrawWindows();
    Frame();
    EXPECT_TRUE(message->open); // the drawn reveal has not reached the code yet
    DrawWindows();
    Frame();
    EXPECT_FALSE(message->open);
    Frame();
    EXPECT_EQ(Counter, 1);
}

TEST_F(MessageWindowTest, TheCapturedOpenDelayHoldsTheTextBackForItsFrames) {
    SetSystemVariable(10, 20);
    Start(List({Line({101}, {"late"})}));
    Frame();
    // The delay stays at 20 after variable 10 is changed because the value was taken when the
    // command ran, and counting it down takes exactly 20 frames.
    SetSystemVariable(10, 2); // changed after the command ran: the captured value counts
    EXPECT_EQ(message->openDelay, 20);
    int frames = 0;
    while (message->openDelay > 0 && frames < 40) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 20);

    // Older data use the live setting.
    message->Clear();
    // Under data version 300 the window reads the live setting, now 2, rather than a captured
    // value.
    GameInfo.numbers[kNumberDataVersion] = 300;
    Start(List({Line({101}, {"late"})}));
    Frame();
    EXPECT_EQ(message->openDelay, 2);
}

TEST_F(MessageWindowTest, ThePromptAnimatesOverItsFramesFiveUpdatesEach) {
    // A 32 by 96 prompt image is split into 3 frames of 5 updates each, which is 15 steps. The
    // counter runs 1 to 14 and wraps to 0 on the 15th update.
    text_layer::WritePng(Path("System/prompt3.png"), 32, 96, 30);
    SetWindowImages("System/prompt3.png", 3, "", "", 1);
    message->Setup();
    EXPECT_TRUE(message->promptLoaded);
    EXPECT_EQ(message->promptWidth, 32);
    EXPECT_EQ(message->promptHeight, 96);
    std::vector<int32_t> counters;
    for (int k = 0; k < 16; ++k) {
        message->Update();
        counters.push_back(message->promptCounter);
    }
    EXPECT_EQ(counters.front(), 1);
    EXPECT_EQ(counters[13], 14);
    EXPECT_EQ(counters[14], 0);

    // A frame count below 1 counts as 1.
    SetWindowImages("System/prompt3.png", 0, "", "", 1);
    // Set up again with a frame count of 0, the prompt is raised to one frame.
    message->Setup();
    EXPECT_EQ(message->promptFrames, 1);
}

TEST_F(MessageWindowTest, AMissingPromptImageShowsTheBoxAndTheWindowWorksWithoutIt) {
    // The missing file leaves promptGraph at -1 and records one error box, yet the message still
    // opens, reveals and closes on decide.
    SetWindowImages("System/none.png", 1, "", "", 1);
    message->Setup();
    EXPECT_FALSE(message->promptLoaded);
    EXPECT_EQ(message->promptGraph, -1);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    Start(List({Line({101}, {"still"})}));
    Frame();
    Frame();
    DrawWindows();
    Frame(Decide());
    EXPECT_FALSE(message->open);
}

TEST_F(MessageWindowTest, DecideOnTheFrameTheTextCompletesClosesAtOnce) {
    GlobalSystemState.messageSpeeds[0] = 60; // two reveal units per frame
    Start(List({Line({101}, {"abcd"})}));
    Frame();
    // Decide counts only after all the text is out. It is checked after the same frame's reveal,
    // so the frame that shows the last two letters can also close the window.
    Frame(Decide()); // 2 of 4 shown: decide does nothing yet
    EXPECT_TRUE(message->open);
    Frame(Decide()); // the text completes on this frame and decide closes it
    EXPECT_FALSE(message->open);
}

TEST_F(MessageWindowTest, AMessageMatchesTheGoldenImage) {
    SetSystemVariable(2, 150);
    Start(List({Line({101}, {"\\c[1]Hello\\c[0] window\n二行目 \\c[3]blue"})}));
    Frame();
    Frame();
    ASSERT_TRUE(message->promptVisible);
    DrawWindows();
    const int differing = CompareWithGolden("message_window.png");
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace window_test

namespace window_test {
namespace {

TEST_F(MessageWindowTest, LayoutPlacesTheTextByDefaultOrFromSystemVariablesAtThePixelScale) {
    struct Case {
        int32_t scale, x, y;
        float left, top;
    };
    // A position of -1 gives the default placement (8, 152). Given positions are multiplied by the
    // pixel scale, so 30, 40 at scale 2 land at 60, 80.
    const Case cases[] = {{1, -1, -1, 8.0f, 152.0f}, {1, 30, 40, 30.0f, 40.0f}, {2, 30, 40, 60.0f, 80.0f}};
    for (const Case &c : cases) {
        PixelScale = c.scale;
        GlobalSystemState.windowPositionsAndSounds[0] = c.x;
        GlobalSystemState.windowPositionsAndSounds[1] = c.y;
        message->Layout();
        EXPECT_EQ(message->text.positionX, c.left) << c.scale << " " << c.x;
        EXPECT_EQ(message->text.positionY, c.top) << c.scale << " " << c.y;
    }
    // The pixel scale is a global, so it is set back for later tests.
    PixelScale = 1;
}

TEST_F(MessageWindowTest, AMessageWhoseInterpreterIsDestroyedClosesOnTheNextUpdate) {
    Start(List({Line({101}, {"orphan"})}));
    Frame();
    ASSERT_TRUE(message->open);
    // Destroying the interpreter leaves the window waiting for nothing. The next update closes it,
    // releases the busy flag and clears the waiter pointer.
    interpreter.reset();
    Frame();
    EXPECT_FALSE(message->open);
    EXPECT_FALSE(Handshake.windowBusy);
    EXPECT_EQ(Handshake.message.waiter, nullptr);
}

} // namespace
} // namespace window_test

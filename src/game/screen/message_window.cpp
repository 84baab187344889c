// The message window: reveal, key waits, the prompt, and the close handshake.
#include "game/screen/message_window.h"

#include <algorithm>

#include "game/data/database.h"
#include "game/interpreter/message_session.h"
#include "game/screen/window_values.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "game/text/layer_graphs.h"

namespace {

// Takes the text the interpreter leaves pending in the shared handshake and reveals it through the
// text object frame by frame. Update opens the window when text is pending, counts down an open
// delay before layout, handles key waits and closes on the close key, the text's close-at-end flag
// or a session close request. Draw then shows the animated prompt and the text. Clear releases the
// waiting interpreter and empties the pending text, so the next Update does not reopen the window
// at once.
constexpr int32_t kWindowImagesType = 10;
// From this window data version on, the open delay comes from the session; older data reads system
// variable 10.
constexpr int32_t kCapturedDelayDataVersion = 315;
// Updates per prompt frame: with promptFrames 4 the counter cycles 0..19 and counter / 5 picks
// frames 0..3.
constexpr int32_t kPromptFrameUpdates = 5;

} // namespace

Game_MessageWindow::~Game_MessageWindow() {
    if (promptGraph != -1) {
        DeleteGraphHandle(promptGraph);
    }
}

// The old prompt handle is deleted first so a repeated Setup does not leak it.
void Game_MessageWindow::Setup() {
    if (promptGraph != -1) {
        DeleteGraphHandle(promptGraph);
        promptGraph = -1;
    }
    open = false;
    promptVisible = false;
    laidOut = 0;
    openDelay = 0;
    promptCounter = 0;
    const std::string name = SystemDatabase.GetText(kWindowImagesType, 0, 0);
    // At least 1, because Update and Draw divide by promptFrames.
    promptFrames = std::max(1, SystemDatabase.GetNumber(kWindowImagesType, 0, 1));
    promptGraph = LoadDividedGraphic(1, 1, nullptr, false, name);
    promptLoaded = promptGraph != -1;
    GraphSize(promptGraph, &promptWidth, &promptHeight);
    text.reloadColors = 1;
}

void Game_MessageWindow::Clear() {
    promptVisible = false;
    text.sourceText.clear();
    open = false;
    ReleaseMessageWaiter();
    MessageSession &session = Handshake.message;
    // Resetting these flags and emptying pendingText keeps Update from reopening or closing again
    // on the next frame.
    session.closeRequest = false;
    session.pendingText.clear();
    Handshake.windowBusy = false;
    session.choiceFollows = false;
    session.closeAfterChoice = false;
}

void Game_MessageWindow::Layout() {
    const int32_t x = WindowSystemVariable(1);
    const int32_t y = WindowSystemVariable(2);
    const int32_t s = std::max(1, PixelScale);
    // -1 selects a default: screen width 640 gives x = 16, and height 480 gives y = 304; otherwise
    // the variable is multiplied by the pixel scale.
    text.positionX = static_cast<float>(x == -1 ? (ScreenWidth / 2) / 20 : x * s);
    text.positionY = static_cast<float>(y == -1 ? static_cast<int32_t>(ScreenHeight * 9.5 / 15) : y * s);
    laidOut = 1;
}

void Game_MessageWindow::Update() {
    MessageSession &session = Handshake.message;
    Handshake.messageComplete = false;
    GameRuntime.messageWindowOpen = open;
    // The prompt animation advances even while the window is closed or delayed.
    promptCounter = (promptCounter + 1) % (promptFrames * kPromptFrameUpdates);
    // During the delay the text neither advances nor reads input; layout happens when the count
    // reaches zero.
    if (openDelay > 0) {
        if (--openDelay == 0) {
            Layout();
        }
        return;
    }
    text.Advance();
    if (open) {
        // The session ended without the window (its interpreter is gone).
        if (session.pendingText.empty()) {
            Clear();
            return;
        }
        if (!session.choiceFollows && session.closeRequest) {
            Clear();
            return;
        }
        const WindowInput input = ReadWindowInput();
        if (text.keyWait != 0) {
            promptVisible = true;
            if (CloseKeyPressed(input)) {
                text.keyWait = 0;
            }
            return;
        }
        // Skipped bytes count as shown, so the message is complete once progress plus skips
        // reaches the laid-out length.
        if (static_cast<int64_t>(text.progress) + text.skippedBytes >= static_cast<int64_t>(text.layoutText.size())) {
            Handshake.messageComplete = true;
            promptVisible = true;
            if (!session.choiceFollows) {
                if (CloseKeyPressed(input) || text.closeAtEnd != 0) {
                    Clear();
                }
            } else {
                // A following choice hides the prompt and keeps the window until closeAfterChoice
                // is set.
                promptVisible = false;
                if (session.closeAfterChoice) {
                    Clear();
                }
            }
        }
    }
    if (!open && !session.pendingText.empty()) {
        open = true;
        Handshake.windowBusy = true;
        text.speed = static_cast<double>(static_cast<float>(WindowSystemVariable(9)));
        text.defaultSpeed = text.speed;
        text.lastSourceText.clear();
        text.sourceText = session.pendingText;
        text.mapEventId = session.location.mapEvent;
        text.commonEventId = session.location.commonEvent;
        text.lineNumber = session.location.line;
        openDelay = WindowDataVersion() >= kCapturedDelayDataVersion ? session.openDelay : WindowSystemVariable(10);
        text.Render(false, 0.0, 1.0, 1.0);
        Layout();
        laidOut = 1;
    }
    // After a close with nothing pending, windowBusy is released once and laidOut drops to 0.
    if (!open && session.pendingText.empty() && laidOut == 1) {
        laidOut = 0;
        Handshake.windowBusy = false;
    }
}

void Game_MessageWindow::Draw() {
    if (promptLoaded && promptVisible && promptGraph != -1) {
        if (SoftModeFlag != 0) {
            SetBlendModeParameter(1, 254);
        } else {
            SetBlendModeParameter(0, 255);
        }
        const int32_t s = std::max(1, PixelScale);
        const int32_t frameHeight = promptHeight / promptFrames;
        // Counter 13 with frame height 16 gives frame 2, so sourceY = 32.
        const int32_t sourceY = promptCounter / kPromptFrameUpdates * frameHeight;
        const int32_t centreX = WindowSystemVariable(5);
        const int32_t left = centreX - promptWidth / 2;
        const int32_t right = centreX + promptWidth - promptWidth / 2;
        const int32_t messageY = WindowSystemVariable(2);
        int32_t top = 0;
        int32_t bottom = 0;
        // With the default message position the prompt sits near the bottom of the screen.
        if (messageY == -1) {
            top = static_cast<int32_t>(ScreenHeight * 14.2 / 15);
            bottom = (frameHeight + static_cast<int32_t>(TileSize * 14.2)) * s;
        } else {
            top = std::max(
                0, std::min(static_cast<int32_t>(ScreenHeight * 14.5 / 15), messageY + WindowSystemVariable(6)));
            bottom = top * s + promptHeight * s / promptFrames;
            if (s >= 2) {
                top *= s;
            }
        }
        // At scale 2 or more the frame is cut to a temporary handle, stretched into the scaled box
        // and deleted again.
        if (s >= 2) {
            const int32_t part = GraphRect(0, sourceY, promptWidth, frameHeight, promptGraph);
            DrawGraphInBox(left * s, top, right * s, bottom, part);
            DeleteGraphHandle(part);
        } else {
            DrawGraphPartAt(left, top, 0, sourceY, promptWidth, frameHeight, promptGraph);
        }
    }
    // The text stays hidden until the open delay has run out.
    if (openDelay <= 0) {
        SetBlendModeParameter(0, 255);
        text.Render(true, 0.0, 1.0, 1.0);
    }
}

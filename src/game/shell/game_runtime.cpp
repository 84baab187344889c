/*
 * Manages the screen buffers, the mouse confinement and the screen transition of the running game.
 * SetTransitionGraphic loads a transition graphic. While a transition is active, DrawTransition
 * captures the drawn frame into heldScreen once, then each frame draws that capture over the new
 * screen, either faded or wiped through the active graphic. UpdateTransition counts the transition
 * down by FrameFactor. At the end the active graphic is released unless it is still the loaded
 * one.
 */
#include "game/shell/game_runtime.h"

#include <algorithm>

#include "game/data/database.h"
#include "game/shell/game_ini.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"

Game_Runtime GameRuntime;

namespace {

// System database type of the transition graphics: item 0 of datum n names graphic n.
constexpr int32_t kTransitionGraphicType = 11;

// Handles of the layer are positive; 0 and -1 stand for none.
void DeleteGraphIfAny(int32_t graph) {
    // Fields here use 0 and -1 for no graph, for example capturedScreen and a refused load, so
    // neither is passed to DeleteGraph.
    if (graph > 0) {
        Screen().DeleteGraph(graph);
    }
}

} // namespace

// Rounds down to a multiple of the pixel scale, with the scale at least 1: 645 at scale 2 gives
// 644, and a scale of 0 leaves 645 unchanged.
int32_t ScreenBufferSize(int32_t screenSize, int32_t pixelScale) {
    const int32_t scale = std::max(1, pixelScale);
    return screenSize / scale * scale;
}

void Game_Runtime::CreateScreenBuffers() {
    ScreenServices &screen = Screen();
    // The old buffers are released before new ones are made, so calling this again after a size
    // change does not leave the previous graphs allocated.
    DeleteGraphIfAny(heldScreen);
    DeleteGraphIfAny(screenBuffer2);
    capturedScreen = -1;
    const int32_t width = ScreenBufferSize(ScreenWidth, PixelScale);
    const int32_t height = ScreenBufferSize(ScreenHeight, PixelScale);
    heldScreen = screen.CreateBlankGraph(width, height);
    screenBuffer2 = screen.CreateBlankGraph(width, height);
}

void Game_Runtime::ClipMouse(int32_t mode) {
    // -1 reapplies the stored option; any other value is stored clamped to 0 or 1.
    if (mode != -1) {
        mouseClipOption = std::clamp(mode, 0, 1);
    }
    ScreenServices &screen = Screen();
    // The mouse is confined only in windowed mode with both the option and mouseClipActive set.
    // The rectangle is the game screen in window pixels, so 640 by 480 at factors of 1.5 becomes
    // 960 by 720.
    if (WindowModeFlag == 1 && mouseClipOption != 0 && mouseClipActive != 0) {
        double factorX = 1.0;
        double factorY = 1.0;
        screen.GetWindowScaleFactors(&factorX, &factorY);
        screen.ConfineMouse(true, 0, 0, static_cast<int32_t>(ScreenWidth * factorX),
                            static_cast<int32_t>(ScreenHeight * factorY));
    } else {
        screen.ConfineMouse(false, 0, 0, 0, 0);
    }
}

void Game_Runtime::SetTransitionGraphic(int32_t number, int32_t parameter, uint8_t option) {
    ScreenServices &screen = Screen();
    std::string &path = texts[3];
    // A running transition may still be drawing the active graphic, so only a loaded graphic that
    // is not also the active one is deleted.
    if (loadedTransitionGraphic != activeTransitionGraphic) {
        DeleteGraphIfAny(loadedTransitionGraphic);
    }
    loadedTransitionGraphic = 0;
    // -2 reloads the graphic from the stored path and keeps the parameter, option and no-graphic
    // flag as they were.
    if (number == -2) {
        if (!path.empty()) {
            loadedTransitionGraphic = screen.LoadGraph(path);
        }
        return;
    }
    // Any other negative number selects no graphic: the path is cleared and
    // loadedTransitionGraphic stays 0.
    if (number < 0) {
        path.clear();
        noTransitionGraphic = true;
    } else {
        // The name is item 0 of the datum with this number, in the system database's transition
        // graphic type.
        const std::string name = SystemDatabase.GetText(kTransitionGraphicType, number, 0);
        path = GameFolder + name;
        // A name from game data never leads outside the game folder: such a graphic fails to load.
        loadedTransitionGraphic = IsSafeRelativePath(name, 1) ? screen.LoadGraph(path) : -1;
        noTransitionGraphic = false;
    }
    transitionParameter = parameter;
    transitionOption = option;
}

void Game_Runtime::UpdateTransition() {
    // Both counters stop at -10, so DrawTransition sees them as negative once the transition has
    // run out.
    transitionCountdown = std::max(-10, transitionCountdown - FrameFactor);
    transitionCounter = std::max(-10, transitionCountdown - FrameFactor);
    // Confinement is refreshed with the stored option only while the window is active.
    if (Screen().IsMainWindowActive()) {
        ClipMouse(-1);
    }
}

void Game_Runtime::DrawTransition() {
    if (!transitionActive) {
        return;
    }
    ScreenServices &screen = Screen();
    screen.SetDrawBrightRGB(255, 255, 255);
    // passed falls from 255 to 0 as the counter runs down; a counter of 30 with a length of 60
    // gives 127.
    if (transitionCounter >= 0 && transitionLength > 0) {
        const int32_t passed = transitionCounter * 255 / transitionLength;
        if (transitionKind != 0) {
            // The old screen fades out over the new frame.
            screen.SetDrawBlendMode(1, passed);
            screen.DrawGraphAt(heldScreen, 0, 0);
        } else {
            // A wipe through the transition graphic.
            screen.SetDrawBlendMode(1, 255);
            screen.DrawGraphWithBlendGraph(heldScreen, activeTransitionGraphic, 255 - passed);
        }
        return;
    }
    // This point is reached only with a transition active whose counter has run out or which has
    // no length. A held screen is captured from what was drawn, drawing resumes, and the
    // transition restarts at full length.
    if (screenHeld) {
        screen.CaptureDrawScreenToGraph(ScreenWidth, ScreenHeight, heldScreen);
        screenHeld = false;
        drawingSuspended = false;
        transitionActive = true;
        transitionCountdown = transitionLength;
        transitionCounter = transitionLength;
        return;
    }
    // With nothing held, the transition ends. The active graphic is freed unless it is the same
    // handle as the loaded graphic, which is kept for the next transition.
    transitionActive = false;
    transitionKind = -1;
    if (activeTransitionGraphic != loadedTransitionGraphic) {
        DeleteGraphIfAny(activeTransitionGraphic);
        activeTransitionGraphic = -1;
    }
}

// The map scene: frame loop, per-frame update and draw order, map transfer.
#include "game/scene/game_scene.h"

#include <algorithm>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/layer_drawing.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/save_manager.h"
#include "game/map/background_layer.h"
#include "game/map/game_map.h"
#include "game/map/game_player.h"
#include "game/map/map_scene.h"
#include "game/scene/window_title.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_list.h"
#include "game/screen/string_input_box.h"
#include "game/screen/window_input.h"
#include "game/shell/debug_text.h"
#include "game/shell/download.h"
#include "game/shell/game_hooks.h"
#include "game/shell/game_input.h"
#include "game/shell/game_replay.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "rezov/base/clock.h"
#include "rezov/base/thread.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/window/library_start.h"

// Both hooks are called through Call, which skips a null pointer, so clearing one makes Reset or
// the map part of the draw do nothing.
void (*DrawMapSceneHook)() = DrawMapScene;
void (*ResetMapSceneHook)() = BuildMapScene;
Game_Scene *CurrentScene = nullptr;
Game_Player *ScenePlayer = nullptr;
// Kept within 0..2 by SetFrameSkipLevel, because it indexes kDrawFractions.
int32_t FrameSkipLevel = 0;
// Checked by FrameEndsEarly and cleared by the first UpdateAndDraw after it is set.
bool RestartReloadPending = false;

namespace {

// These three wrappers fit the layer's clock and wait calls to the function pointers of
// FrameClock.
int32_t LayerMilliseconds() {
    return GetMillisecondCount();
}
int64_t LayerMicroseconds() {
    return GetMicrosecondCount();
}
void LayerWait(int32_t ms) {
    WaitMilliseconds(ms);
}

// SetFrameClock(nullptr) restores kLayerClock. frameClock is the clock Run, CountFrameRate and
// UpdateAndDraw read.
const FrameClock kLayerClock{LayerMilliseconds, LayerMicroseconds, LayerWait};
FrameClock frameClock = kLayerClock;

// Set by the cancel key during a replay; the next pass returns to the title.
bool replayResetRequest = false;
// Set while the restart reload updates the map once (map events read it).
bool mapReloading = false;

// elapsedFrames counts 0..9999999 and then starts again at 0.
constexpr int32_t kFrameCounterWrap = 10000000;
// Each pass adds the fraction to drawAccumulator, and the pass draws once the sum reaches 1.0. At
// level 2, for example, the sums run 0.25, 0.5, 0.75, 1.0, so every fourth pass draws. Level 1
// draws every second pass and level 0 draws every pass.
constexpr float kDrawFractions[3] = {1.0f, 0.5f, 0.25f};

// Frames are counted per half second into two slots used in turn. measured is the sum of the last
// two, so about the passes of the last second. secondMark tracks whole seconds of play time.
struct FrameRateCount {
    bool started = false;
    int32_t halfSecondMark = 0;
    int32_t secondMark = 0;
    int32_t frames = 0;
    std::array<int32_t, 2> slots{};
    int32_t slot = 0;
    int32_t measured = 0;
} frameRate;

// Runs a hook only when it is set.
void Call(void (*hook)()) {
    if (hook != nullptr) {
        hook();
    }
}

void RunMainInterpreter() {
    // A load replaces the main interpreter while it runs the load command:
    // the running one lives until its pass ends.
    const std::shared_ptr<EventInterpreter> running = GlobalSystemState.mainInterpreter;
    if (running) {
        running->Run();
    }
}

// Each slot of the map's parallel common events that has an interpreter
// starts its common event when idle, then runs one step of it.
void RunParallelCommonEvents() {
    // Slots without an interpreter are skipped. An idle interpreter starts only when its common
    // event number is 0 or more and inside CommonEvents. Otherwise it is not started, but Run is
    // still called on it.
    for (auto &slot : GameMap.parallelCommonEvents) {
        if (!slot.interpreter) {
            continue;
        }
        if (slot.interpreter->commands == nullptr && slot.commonEvent >= 0 &&
            static_cast<size_t>(slot.commonEvent) < CommonEvents.size()) {
            slot.interpreter->Start(&CommonEvents[static_cast<size_t>(slot.commonEvent)].commands, -1,
                                    slot.commonEvent);
        }
        slot.interpreter->Run();
    }
}

// The BGM or BGS of a loaded game plays again (after a restart: nothing
// plays). A sound named by file is registered again under the first spare
// number of its list.
void ResumeSavedSound(int32_t kind) {
    // The stored number is set to -100 before Play. A stored number of -3, or one at or past the
    // list's spare start, is replayed by file name: an empty name gives -1, and any other name
    // takes the spare start number, while the spare counter moves on modulo kFileNameSlots.
    int32_t &stored = kind == kSoundBgm ? GlobalSystemState.bgmNumber : GlobalSystemState.bgsNumber;
    int32_t number = stored;
    stored = -100;
    const auto list = static_cast<size_t>(kind);
    const int32_t spare = GameRuntime.spareStarts[list];
    if (number == -3 || number >= spare) {
        const std::string &name = kind == kSoundBgm ? GlobalSystemState.bgmFileName : GlobalSystemState.bgsFileName;
        if (name.empty()) {
            number = -1;
        } else {
            GameSound.WriteBackFileName(kind);
            number = spare;
            GameRuntime.spareCounters[list] = (GameRuntime.spareCounters[list] + 1) % kFileNameSlots;
        }
    }
    GameSound.Play(kind, number, 20, 0, 0);
}

// Checked right after the interpreters run. A restart, a pending reload or a scene index of -1 set
// by an event then skips the hero, windows, pictures and drawing for the rest of the frame.
bool FrameEndsEarly() {
    return GameRuntime.restartFlag || RestartReloadPending || GameRuntime.sceneIndex == -1;
}

} // namespace

// The clock is copied, so the caller's struct does not need to outlive the call.
void SetFrameClock(const FrameClock *clock) {
    frameClock = clock != nullptr ? *clock : kLayerClock;
}
FrameClock &CurrentFrameClock() {
    return frameClock;
}

// For example, a level of 5 becomes 2 and sets the draw fraction to 0.25.
void SetFrameSkipLevel(int32_t level) {
    FrameSkipLevel = std::clamp(level, 0, 2);
    GlobalSystemState.drawFraction = kDrawFractions[FrameSkipLevel];
}

void ResetFrameRateCount() {
    frameRate = FrameRateCount{};
}

// The first call sets both marks to now. Passing count false only moves the play time on. If 2350
// ms have passed since secondMark, playTime gains 2, secondMark moves 2000 ms on and the remainder
// is 350, so partial seconds carry over. measured stays 0 until a half second has filled a slot.
int32_t CountFrameRate(bool count) {
    const int32_t now = frameClock.milliseconds();
    if (!frameRate.started) {
        frameRate.started = true;
        frameRate.halfSecondMark = now;
        frameRate.secondMark = now;
    }
    if (count) {
        ++frameRate.frames;
        if (now - frameRate.halfSecondMark >= 500) {
            frameRate.slots[frameRate.slot] = frameRate.frames;
            frameRate.slot = (frameRate.slot + 1) % 2;
            frameRate.frames = 0;
            frameRate.halfSecondMark = now;
        }
    }
    if (now - frameRate.secondMark >= 1000) {
        const int32_t seconds = (now - frameRate.secondMark) / 1000;
        GlobalSystemState.playTime += seconds;
        frameRate.secondMark += seconds * 1000;
    }
    GlobalSystemState.playSecondRemainder = now - frameRate.secondMark;
    GameRuntime.secondMark = frameRate.secondMark;
    SaveValidationSecond = frameRate.secondMark;
    frameRate.measured = frameRate.slots[0] + frameRate.slots[1];
    GlobalSystemState.measuredFrameRate = frameRate.measured;
    return frameRate.measured;
}

void SetFrameBudgets(FrameTiming &timing, int32_t frameFactor) {
    const double x = frameFactor * 16.6;
    timing.baseBudget = timing.frameBudget = static_cast<int32_t>(x + 0.5);
    timing.threeFrameBudget = static_cast<int32_t>(x * 3.0 + 0.5);
    timing.lastFrameTimes.fill(timing.baseBudget);
}

// late is how far the pass ran past its budget, and never below 0. Without earlySleep the sum is
// instead overwritten with the signed overrun. A late pass draws only on the second late pass in a
// row, which also clears the sum. Otherwise drawFlag stays false as Run set it. An on-time pass
// with earlySleep waits until the last three frame times fill threeFrameBudget. For example, a
// budget of 50 with times 10, 17 and 17 waits 6, and t[0] becomes 16.
int32_t PaceMillisecondMode(FrameTiming &timing, PacingState &pacing, int32_t now) {
    const int32_t late = std::max(0, now - timing.frameBudget - timing.frameStartMs);
    pacing.latenessSum += late;
    if (!timing.earlySleep) {
        pacing.latenessSum = now - timing.frameBudget - timing.frameStartMs;
    }
    auto &t = timing.lastFrameTimes;
    t[2] = t[1];
    t[1] = t[0];
    t[0] = now - timing.frameStartMs;
    int32_t wait = 0;
    if (pacing.latenessSum > 0) {
        ++pacing.lateCounter;
        if (pacing.lateCounter >= 2) {
            timing.drawFlag = timing.drawAccumulator >= 1.0f;
            pacing.lateCounter = 0;
            pacing.latenessSum = 0;
        }
    } else {
        if (timing.earlySleep) {
            wait = std::max(0, timing.threeFrameBudget - t[1] - t[2] - t[0]);
            t[0] += wait;
        }
        pacing.lateCounter = 0;
        timing.drawFlag = timing.drawAccumulator >= 1.0f;
    }
    return wait;
}

Game_Scene::Game_Scene() {
    // A size of 48 gives 4, not 48/8. Other sizes give an eighth, but at least 1: 16 gives 2 and 4
    // gives 1.
    tileStep = TileSize == 48 ? 4 : std::max(1, TileSize / 8);
    Reset();
}

void Game_Scene::Reset() {
    Call(ResetMapSceneHook);
}

// The frame start, a reset scene and budgets from FrameFactor are set before the first pass. A
// nonzero message result here means the window closed.
void Game_Scene::Run() {
    timing.drawAccumulator = 0.0f;
    timing.frameStartMs = frameClock.milliseconds();
    Reset();
    SetFrameBudgets(timing, FrameFactor);
    PacingState pacing;
    if (ProcessWindowMessages() != 0) {
        return;
    }
    GameInput.ProbePads();
    if (ProcessWindowMessages() != 0) {
        return;
    }
    for (;;) {
        timing.drawFlag = false;
        timing.drawAccumulator += GlobalSystemState.drawFraction;
        // At 54 or more measured passes per second the loop paces in microseconds. It waits until
        // 16 ms have passed since the frame start, then keeps processing messages until 16650 µs
        // have passed. Drawing then follows the accumulator alone.
        if (frameRate.measured >= 54) {
            auto &t = timing.lastFrameTimes;
            t[2] = t[1];
            t[1] = t[0];
            t[0] = frameClock.milliseconds() - timing.frameStartMs;
            frameClock.wait(std::max(0, 16 - t[0]));
            while (ProcessWindowMessages() == 0 && frameClock.microseconds() - timing.frameStartUs <= 16650) {
            }
            pacing.latenessSum = 0;
            timing.drawFlag = timing.drawAccumulator >= 1.0f;
        } else {
            const int32_t wait = PaceMillisecondMode(timing, pacing, frameClock.milliseconds());
            if (wait > 0) {
                frameClock.wait(wait);
            }
        }
        // The start stamps are taken after the wait, so the next pass's lateness is measured from
        // here.
        timing.frameStartMs = frameClock.milliseconds();
        timing.frameStartUs = frameClock.microseconds();
        // The frame drawn last pass is presented only now, after the pacing wait, so presents keep
        // the paced rhythm.
        if (timing.presentPending) {
            PresentScreen();
        }
        GameRuntime.perFrameCounter = 0;
        GameInput.Poll();
        // A replay that was cancelled or has played its whole record ends, and
        // the game returns to its title.
        if (ReplayPlayback != 0 && (replayResetRequest || ReplayEnded != 0)) {
            replayResetRequest = false;
            EndReplayPlayback();
            messageWindow.Clear();
            choiceWindow.Clear();
            return;
        }
        // Earlier entries move up one place. Index 0 holds this pass's start until UpdateAndDraw
        // reaches its timing step and turns it into the update's duration.
        auto &times = GameRuntime.updateTimes;
        std::copy_backward(times.begin(), times.end() - 1, times.end());
        times[0] = timing.frameStartUs;
        UpdateAndDraw();
        ++FramesRun;
        // A scene index of -1 leaves at once, before system keys and frame counting.
        if (GameRuntime.sceneIndex == -1) {
            return;
        }
        if (ShellHooks.handleSystemKeys != nullptr) {
            ShellHooks.handleSystemKeys();
        }
        CountFrameRate(true);
        // Leaving the map for any other scene clears both windows and the map's sound first.
        if (GameRuntime.sceneIndex != 1) {
            messageWindow.Clear();
            choiceWindow.Clear();
            LeaveMapSceneSound();
            return;
        }
        // The budget is restored each pass. During a replay, holding decide shortens it to 5 ms,
        // or to 1 ms with sub also held, which speeds playback. Cancel only sets the request, and
        // the next pass acts on it after its poll.
        timing.frameBudget = timing.baseBudget;
        if (ReplayPlayback != 0) {
            if (GameInput.liveDecide != 0) {
                timing.frameBudget = GameInput.liveSub != 0 ? 1 : 5;
            }
            if (GameInput.liveCancel != 0) {
                replayResetRequest = true;
            }
        }
        // The pending frame is presented before stopping, so the last drawn frame is shown.
        if (FrameLimitReached()) {
            if (timing.presentPending) {
                PresentScreen();
            }
            GameRuntime.sceneIndex = -1;
            return;
        }
        if (ProcessWindowMessages() != 0) {
            return;
        }
    }
}

// The pending flag is cleared first. A map is loaded only when its number differs, and a load that
// sets the scene index to -1 returns before any map sound plays. Graphics are released and the
// scene rebuilt only for a new map, after the player is placed, the camera centred and the map
// updated.
void Game_Scene::TransferMap() {
    GameRuntime.transferPending = false;
    bool newMap = false;
    if (GameMap.mapNumber != GameRuntime.targetMap) {
        GameSound.ReleaseSounds(false);
        GameMap.Load(GameRuntime.targetMap);
        if (GameRuntime.sceneIndex == -1) {
            return;
        }
        PlayMapSounds();
        newMap = true;
    }
    if (ScenePlayer != nullptr) {
        ScenePlayer->SetPosition(GameRuntime.targetX, GameRuntime.targetY, true);
    }
    CenterCameraOn(GameRuntime.targetX, GameRuntime.targetY);
    GameMap.Update();
    if (newMap) {
        ReleaseAllGraphics();
        Reset();
    }
    if (ScenePlayer != nullptr) {
        ScenePlayer->GatherFollowers();
    }
}

void Game_Scene::UpdateAndDraw() {
    // A map number of -1 means no map is loaded yet, so the transfer target is loaded before
    // anything else runs.
    if (GameMap.mapNumber == -1) {
        TransferMap();
    }
    if (GameRuntime.sceneIndex == -1) {
        return;
    }
    // Interpreters stopped by a load run again from this frame on.
    SaveLoadedThisFrame = false;
    // After a restart and after a load: the first frame finishes it.
    if (RestartReloadPending || GameRuntime.restartFlag) {
        // A common event reserved by the game that ended does not start in the loaded one.
        GameRuntime.interpreterStepCount = 0;
        GameRuntime.reservedCommonEvent = -1;
        // The pictures were read anew and the picture cache emptied, which
        // dropped the map capture's graph: the next draw takes a new capture
        // and the map screenshot pictures show it.
        GlobalSystemState.captureRequests[0] = 1;
        choiceWindow.Clear();
        ReleaseAllGraphics();
        Reset();
        choiceWindow.Setup();
        messageWindow.Clear();
        messageWindow.Setup();
        // Both flags are cleared here, so FrameEndsEarly lets this frame go on past the
        // interpreters.
        RestartReloadPending = false;
        GameRuntime.restartFlag = false;
        ResumeSavedSound(kSoundBgm);
        ResumeSavedSound(kSoundBgs);
        // The list gets at least one entry before the file is read into it.
        if (CommonEvents.empty()) {
            ResizeCommonEventList(1);
        }
        LoadCommonEventFile("BasicData/CommonEvent.dat");
        PrecompileCommonEvents();
        if (GlobalSystemState.mainInterpreter) {
            GlobalSystemState.mainInterpreter->Reset(true);
        }
        if (GameRuntime.mapDefinitionReload) {
            GameMap.ReloadDefinition(GameMap.mapNumber);
        }
        // mapReloading is true only for this one update.
        mapReloading = true;
        GameMap.Update();
        mapReloading = false;
        // When asked, the second draw target is cleared and shown at once, before this frame's own
        // draw.
        if (GameRuntime.clearScreenRequest != 0) {
            ClearDrawTarget2();
            PresentScreen();
            GameRuntime.clearScreenRequest = 0;
        }
    }
    GlobalSystemState.elapsedFrames = (GlobalSystemState.elapsedFrames + 1) % kFrameCounterWrap;
    if (GameRuntime.tilemapReload) {
        GameRuntime.tilemapReload = false;
        BuildMapScene();
    }
    // The hero is skipped while no player exists.
    auto hero = [](bool inputPhase, bool movePhase) {
        if (ScenePlayer != nullptr) {
            ScenePlayer->Update(inputPhase, movePhase);
        }
    };
    // With game setting 15 at 231 or more, the hero's move phase, scrolling and download polling
    // run before the interpreters. Below that they run after them, with the move phase joined to
    // the input phase.
    const bool newOrder = GameInfo.Number(15) >= 231;
    GameMap.Update();
    if (newOrder) {
        hero(false, true);
        UpdatePanoramaScroll();
        UpdateFogScroll();
        PollDownload();
    }
    RunMainInterpreter();
    RunParallelCommonEvents();
    if (FrameEndsEarly()) {
        return;
    }
    hero(true, !newOrder);
    // A pending transfer runs after the hero's input phase and before the windows and pictures
    // update.
    if (GameRuntime.transferPending) {
        TransferMap();
    }
    choiceWindow.Update();
    messageWindow.Update();
    UpdateAllPictures();
    UpdateGameSound();
    GameRuntime.UpdateTransition();
    GlobalSystemState.UpdateScreenTone();
    if (!newOrder) {
        UpdatePanoramaScroll();
        UpdateFogScroll();
        PollDownload();
    }
    if (ShellHooks.flushPendingSaveWrites != nullptr) {
        ShellHooks.flushPendingSaveWrites();
    }
    // This turns the start stamp in updateTimes[0] into the update's duration in µs.
    const int64_t now = frameClock.microseconds();
    GameRuntime.updateTimes[0] = now - GameRuntime.updateTimes[0];
    // The camera is a quarter of the scroll: a scrollX of 640 gives a cameraX of 160.
    cameraX = GameMap.scrollX / 4;
    cameraY = GameMap.scrollY / 4;
    // Sprites refresh every frame until a drawn frame clears spriteRefresh, so suspended drawing
    // keeps refreshing them.
    if (GameRuntime.spriteRefresh) {
        for (auto &sprite : MapSceneState.eventSprites) {
            if (sprite) {
                sprite->RefreshGraphic();
            }
        }
    }
    // This is set again only when this frame draws, so Run presents only drawn frames.
    timing.presentPending = false;
    if (timing.drawFlag) {
        // A prepared transition stops drawing, but not for a transition that
        // holds the screen or runs (a move with a transition after the
        // preparation): only drawing starts and ends it, and the interpreters
        // wait for its end.
        if (GameRuntime.drawingSuspended && !GameRuntime.screenHeld && !GameRuntime.transitionActive) {
            // While drawing is suspended, early sleep turns on only when game setting 15 is 331 or
            // more.
            if (GameInfo.Number(15) >= 331) {
                timing.earlySleep = true;
            }
        } else {
            timing.earlySleep = true;
            timing.presentPending = true;
            const int64_t drawStart = frameClock.microseconds();
            GlobalSystemState.DrawScreenEffect(0);
            ClearDrawTarget();
            // The accumulator starts over after each draw, so skipped passes do not pile up.
            timing.drawAccumulator = 0.0f;
            SetDrawSamplingMode(0);
            if (GameRuntime.screenHeld) {
                GameRuntime.DrawTransition();
            } else {
                // A channel of 0 or below dims brightness by its amount, and a channel above 0
                // keeps 255. A tone of -55 gives 200, for example. When all three channels are
                // above 0 the brightness is left alone.
                const auto &tone = GlobalSystemState.currentTone;
                if (!(tone[0] > 0 && tone[1] > 0 && tone[2] > 0)) {
                    SetDrawBrightRGB(tone[0] > 0 ? 255 : 255 + tone[0], tone[1] > 0 ? 255 : 255 + tone[1],
                                     tone[2] > 0 ? 255 : 255 + tone[2]);
                }
                // When the screen is not shown, the saved screenBuffer2 stands in for the map.
                if (GlobalSystemState.screenShown != 0) {
                    Call(DrawMapSceneHook);
                } else {
                    layer_drawing::SetBlend(0, 255);
                    layer_drawing::DrawGraphAtOrigin(GameRuntime.screenBuffer2);
                }
                // Brightness goes back to full after the tone, so pictures and windows are not
                // dimmed by it.
                GlobalSystemState.ApplyScreenTone(true, false, nullptr);
                SetDrawBrightRGB(255, 255, 255);
                SetDrawSamplingMode(GameInfo.Setting(18) == 1 ? 1 : 0);
                layer_drawing::SetBlend(0, 255);
                GlobalSystemState.DrawScreenEffect(1);
                if (GlobalSystemState.CaptureScreen(1) == 1) {
                    // Pictures of the map view show the new capture.
                    ReloadScreenshotPictures("<MAP_SCREENSHOT>");
                }
                // Class 0 pictures go under the windows and class 1 pictures over them. Flash,
                // transition and input boxes are drawn last, on top.
                DrawPictureClass(0);
                SetDrawBrightRGB(255, 255, 255);
                messageWindow.Draw();
                choiceWindow.Draw();
                DrawPictureClass(1);
                SetDrawSamplingMode(0);
                GlobalSystemState.DrawFlash();
                GameRuntime.DrawTransition();
                DrawStringInputBoxes();
            }
            UpdateWindowTitleInfo();
            GlobalSystemState.DrawScreenEffect(2);
            // This is the duration of this draw in µs.
            GameRuntime.drawTime = frameClock.microseconds() - drawStart;
            GameRuntime.spriteRefresh = false;
        }
    }
    // The debug window shows the text anew only when it changed this frame.
    if (DebugTextChanged && ShellHooks.refreshDebugWindow != nullptr) {
        ShellHooks.refreshDebugWindow();
    }
}

namespace {

// Up and down both come from the one vertical pulse value, so a single poll never sets both. Left
// and right are read separately.
WindowInput WindowInputFromGameInput() {
    WindowInput input;
    input.decide = GameInput.decidePressed != 0;
    input.cancel = GameInput.cancelPressed != 0;
    input.up = GameInput.verticalPulse == 8;
    input.down = GameInput.verticalPulse == 2;
    input.left = GameInput.leftPressed != 0;
    input.right = GameInput.rightPressed != 0;
    input.mouseLeft = GameInput.mouseLeftPressed != 0;
    input.mouseRight = GameInput.mouseRightPressed != 0;
    input.mouseX = GameInput.mouseX;
    input.mouseY = GameInput.mouseY;
    return input;
}

} // namespace

void InstallHeroInput() {
    SetHeroInput(nullptr); // the game's input
}

void InstallWindowInput() {
    // A reader installed before this call is kept.
    if (WindowHooks.readInput == nullptr) {
        WindowHooks.readInput = WindowInputFromGameInput;
    }
}

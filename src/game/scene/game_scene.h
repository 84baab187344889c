// Game_Scene: the map scene and its frame loop (pacing, frame skip, replay
// speed-up), one game frame's update and draw order, and the map transfer.
#pragma once

#include <array>
#include <cstdint>

#include "game/screen/choice_window.h"
#include "game/screen/message_window.h"

// The clocks and the wait of the frame loop; tests install their own.
struct FrameClock {
    int32_t (*milliseconds)() = nullptr;
    int64_t (*microseconds)() = nullptr;
    void (*wait)(int32_t milliseconds) = nullptr;
};
// Installs a clock (null restores the layer's clocks).
void SetFrameClock(const FrameClock *clock);
FrameClock &CurrentFrameClock();

// The map scene's drawing (tile map, panorama, fog and character sprites):
// DrawMapSceneHook draws it (DrawMapScene), ResetMapSceneHook rebuilds its
// sprites and tile map for the current map (BuildMapScene). Tests may swap
// them; null leaves the map as the clear colour.
extern void (*DrawMapSceneHook)();
extern void (*ResetMapSceneHook)();

// The frame-timing block of the scene.
struct FrameTiming {
    bool drawFlag = false;
    float drawAccumulator = 0.0f;
    int32_t frameStartMs = 0;
    int32_t frameBudget = 17;
    int32_t baseBudget = 17;
    int32_t threeFrameBudget = 50;
    std::array<int32_t, 3> lastFrameTimes{17, 17, 17};
    int64_t frameStartUs = 0;
    bool presentPending = false;
    bool earlySleep = false;
};

// The pacing of one pass, apart from the clocks: decides whether the pass
// draws and how long it waits. Kept separate so that it can be checked alone.
struct PacingState {
    int32_t lateCounter = 0;
    int32_t latenessSum = 0;
};
// The budgets for frame factor n: base int(16.6 n + 0.5), three-frame int(49.8 n + 0.5).
void SetFrameBudgets(FrameTiming &timing, int32_t frameFactor);
// Millisecond mode at time `now`: updates the last frame times and the draw
// flag; returns the milliseconds to wait.
int32_t PaceMillisecondMode(FrameTiming &timing, PacingState &pacing, int32_t now);

class Game_Scene {
public:
    Game_Scene();
    Game_Scene(const Game_Scene &) = delete;
    Game_Scene &operator=(const Game_Scene &) = delete;

    // Rebuilds what depends on the current map and characters.
    void Reset();
    // The frame loop: returns when the scene index is no longer 1, the window
    // has closed, a replay reset was asked for, or FrameLimit passes ran.
    void Run();
    // One game frame.
    void UpdateAndDraw();
    void TransferMap();

    Game_MessageWindow messageWindow;
    Game_ChoiceWindow choiceWindow;
    FrameTiming timing;
    int32_t tileStep = 4;
    int32_t cameraX = 0;
    int32_t cameraY = 0;
};

class Game_Player;
// The hero of the running game (null before the restart sequence makes one).
extern Game_Player *ScenePlayer;
// The scene of the running game (null before start-up builds it).
extern Game_Scene *CurrentScene;

// Clamps to 0..2, keeps it as the level in use and sets the draw fraction.
void SetFrameSkipLevel(int32_t level);
extern int32_t FrameSkipLevel;
// Counts this pass (when count) and returns the passes of the last second.
int32_t CountFrameRate(bool count);
// Forgets the frame counts (a fresh start of the counting).
void ResetFrameRateCount();
// Set by the restart sequence; the next frame finishes the restart.
extern bool RestartReloadPending;
// The windows read the game's input polled by the frame loop (unless another
// reader was installed).
void InstallWindowInput();
// The hero reads the game input polled by the frame loop.
void InstallHeroInput();

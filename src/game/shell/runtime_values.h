// Runtime values of the game shell that the game areas read. The shell's
// start-up and frame loop fill them; until then they hold their defaults.
#pragma once

#include <cstdint>
#include <string>

// The program's own version as major * 100 + minor / 10. There is no version
// resource to read it from, so it is a build constant, set above the authoring
// versions whose data this player reads (so their data never looks newer).
constexpr int32_t kRuntimeVersion = 399;
extern int32_t RuntimeVersion;

// Scene index of the runtime state (Game_Runtime): 1 map scene, 0 restart to
// the title, -1 quit. 0 until the map scene first runs.
extern int32_t &SceneIndex;
// Set while a restart to the title is pending (Game_Runtime's restart flag).
extern bool &RestartPending;

// 1 while the game runs as a test play from the authoring tool.
extern int32_t TestPlay;

// N >= 1: the number of 60-per-second frames one game frame stands for.
extern int32_t FrameFactor;
// Screen pixels per game pixel: 2 for a 320 x 240 game, else 1.
extern int32_t PixelScale;
// The screen size in pixels: the game's size times PixelScale.
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
// The game's screen size in game pixels: the screen size over PixelScale.
inline int32_t GameScreenWidth() {
    return ScreenWidth / (PixelScale > 1 ? PixelScale : 1);
}
inline int32_t GameScreenHeight() {
    return ScreenHeight / (PixelScale > 1 ? PixelScale : 1);
}
// Map tile size in pixels: 16, 32, 40 or 48 (32 until Game.dat says otherwise).
extern int32_t TileSize;
// The data folder relative to the executable's folder ("Data/" unless the
// command line names another), and the executable's folder followed by it.
extern std::string DataFolder;
extern std::string GameFolder;

// A run ends after this many frame passes (0: never); headless runs (tests,
// benchmarks) bound themselves with it. The frame loop counts its passes in
// FramesRun, and so does every loop that holds the game, so a run ends at its
// limit even while it is held.
extern int64_t FrameLimit;
extern int64_t FramesRun;
inline bool FrameLimitReached() {
    return FrameLimit > 0 && FramesRun >= FrameLimit;
}
// One pass of a loop that holds the game without running frames (an error box
// waiting for an answer, the screenshot notice, the debug views, the pause of
// an inactive window) counts as a frame. True when the run has reached its
// limit: the loop then ends the run as it does when the window closes (the
// pause ends, and the frame loop ends the run). Those loops run only where a
// person can answer; headless, none of them holds the game, but an error box
// that nobody can answer still counts its one pass. The platform's
// modal boxes cannot count passes, so a run with a limit opens none: their
// text goes to standard error (SetPlatformMessageBoxesMayWait).
inline bool HeldPassReachesFrameLimit() {
    ++FramesRun;
    return FrameLimitReached();
}

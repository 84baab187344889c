/*
 * Defines the shell's runtime values with their defaults. SceneIndex and RestartPending are
 * references bound to GameRuntime's fields, so writes through them change that state.
 */
#include "game/shell/runtime_values.h"

#include "game/shell/game_runtime.h"

int32_t RuntimeVersion = kRuntimeVersion;
int32_t &SceneIndex = GameRuntime.sceneIndex;
bool &RestartPending = GameRuntime.restartFlag;
int32_t TestPlay = 0;
int32_t FrameFactor = 1;
int32_t PixelScale = 1;
int32_t ScreenWidth = 640;
int32_t ScreenHeight = 480;
int32_t TileSize = 32;
std::string DataFolder = "Data/";
std::string GameFolder = "Data/";
int64_t FrameLimit = 0;
int64_t FramesRun = 0;

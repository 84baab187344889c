#include "game/scene/save_hooks.h"

#include <string>

#include "game/data/common_event.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/save_manager.h"
#include "game/map/map_scene.h"
#include "game/scene/game_scene.h"
#include "game/scene/layer_calls.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "rezov/base/clock.h"

namespace {

// The running game is about to be replaced: the sprites refer to its events,
// and every graphic and font is made again as at a restart.
void BeforeFullLoad() {
    ReleaseMapScene();
    ReleaseAllGraphics();
    ReleaseLayerGraphics();
    GameRuntime.CreateScreenBuffers();
    ReloadGameFontsAndIcons();
    // The level of Game.ini, as a fresh state has it; a loaded state may
    // bring its own.
    SetFrameSkipLevel(StartFrameSkipLevel);
}

void AfterFullLoad() {
    if (TestPlay != 0) {
        // Common events edited during test play take effect on loading.
        if (CommonEvents.empty()) {
            ResizeCommonEventList(1);
        }
        LoadCommonEventFile("BasicData/CommonEvent.dat");
    }
    ApplyGameFontNames(GlobalSystemState.gameFontNames);
    if (TestPlay == 0) {
        GameRuntime.titleLineMode = -10;
    }
}

void StartLoadTransition() {
    StartScreenTransition();
}

uint32_t TickMilliseconds() {
    return static_cast<uint32_t>(GetMillisecondCount());
}

} // namespace

void InstallSaveHooks() {
    SaveHooks.beforeFullApply = BeforeFullLoad;
    SaveHooks.afterFullApply = AfterFullLoad;
    SaveHooks.startLoadTransition = StartLoadTransition;
    SaveHooks.tickMilliseconds = TickMilliseconds;
}

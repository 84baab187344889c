// Graphics restore and reload.
#include "game/scene/graphics_restore.h"

#include <filesystem>
#include <system_error>

#include "game/scene/game_scene.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/text/game_fonts.h"
#include "game/text/graphic_cache.h"

namespace {

// Restore (full 0) and reload (full 1) share this path. The flag goes unchanged to the graphic
// cache and the picture list, and the screen buffers are made again only after those two.
void Restore(int32_t full) {
    std::error_code error;
    // Relative graphic paths resolve against the executable's folder again. A failed change is
    // held in error and not thrown.
    std::filesystem::current_path(GetExeFolder(), error);
    if (CurrentScene != nullptr) {
        CurrentScene->choiceWindow.Setup();
        CurrentScene->messageWindow.Setup();
    }
    ReLoadGraphic(full);
    ReloadAllPictures(full);
    LoadTextIcons();
    GameRuntime.CreateScreenBuffers();
    GameRuntime.SetTransitionGraphic(-2, 0, 0);
    GameRuntime.tilemapReload = true;
}

} // namespace

void RestoreGraphics() {
    Restore(0);
}
void ReloadGraphics() {
    Restore(1);
}
// Always 0 to the graphics core, whatever the restore met.
int RestoreGraphicsForLayer() {
    RestoreGraphics();
    return 0;
}

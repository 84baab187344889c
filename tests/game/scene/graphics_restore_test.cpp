/*
 * Checks that RestoreGraphics moves the current directory back to the executable folder and sets
 * GameRuntime.tilemapReload. The test starts in another folder with the flag cleared, and puts the
 * original directory back afterwards.
 */
#include "game/scene/graphics_restore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "support/temp_folder.h"

namespace {

TEST(GraphicsRestore, ReturnsToTheExecutableFolderAndAsksForTheTileMapReload) {
    const std::filesystem::path before = std::filesystem::current_path();
    TempFolder exe, elsewhere;
    SetExeFolder(exe.Path().string() + "/");
    std::filesystem::current_path(elsewhere.Path());
    GameRuntime.tilemapReload = false;
    RestoreGraphics();
    EXPECT_EQ(std::filesystem::current_path(), exe.Path());
    EXPECT_TRUE(GameRuntime.tilemapReload);
    std::filesystem::current_path(before);
}

} // namespace

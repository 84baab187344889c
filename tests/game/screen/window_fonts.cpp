/*
 * Sets up the game fonts for the window tests and resets their cache afterwards.
 */
#include "game/text/game_fonts.h"
#include "window_fixture.h"

namespace window_test {

void StartGameFonts() {
    SetupGameFonts();
}

void EndGameFonts() {
    GameFontCache = GameFontCacheData{};
}

} // namespace window_test

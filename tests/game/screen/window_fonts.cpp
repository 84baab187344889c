// The font cache header and the system state header both define
// kGameFontSlots (same value); the cache's constant takes another name here so
// this file also compiles in one unit with sources that read the system state.
#define kGameFontSlots kGameFontCacheSlots
#include "game/text/game_fonts.h"
#undef kGameFontSlots
#include "window_fixture.h"

namespace window_test {

void StartGameFonts() {
    SetupGameFonts();
}

void EndGameFonts() {
    GameFontCache = GameFontCacheData{};
}

} // namespace window_test

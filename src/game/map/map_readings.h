// What the extended variable command reads of the map and its characters: a
// character's screen position, tag, page, trigger, pattern, sprite and
// movement values, the queries on a map cell, and the event under the mouse.
#pragma once

#include <cstdint>

class Game_Character;

// Character information n (6, 7, 9, 11-26) of a character on the map.
int32_t ReadCharacterInformation(Game_Character &character, int32_t n);
// Map position query n (0-19) at (x, y): tiles, or the half-tile grid.
int32_t ReadMapPositionInformation(int32_t n, int32_t x, int32_t y, bool halfTile);
// The smallest id among the map events under the mouse (game pixels); -1 none.
int32_t ReadEventUnderMouse(int32_t mouseX, int32_t mouseY);

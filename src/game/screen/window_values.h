// Small helpers the two windows share: system variables, the data version and
// the close keys.
#pragma once

#include <cstdint>

#include "game/screen/window_input.h"

int32_t WindowSystemVariable(int32_t n);
void SetWindowSystemVariable(int32_t n, int32_t value);
int32_t WindowDataVersion();
// Decide or cancel newly pressed, or the left button with mouse operation on.
bool CloseKeyPressed(const WindowInput &input);

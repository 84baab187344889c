/*
 * The one process-wide hook table; each hook is null until installed.
 */
#include "game/shell/game_hooks.h"

GameHooks ShellHooks;

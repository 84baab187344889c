// The Direct3D 9 back end's operation table for the graphics platform
// dispatch: device start and end, the initial state and the screen flip.
#pragma once

#include "rezov/graphics/platform_dispatch.h"

const GraphicsBackend &Direct3D9Backend();
// Installs the table as graphics API 1.
void RegisterDirect3D9Backend();

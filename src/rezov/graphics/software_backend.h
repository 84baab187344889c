// The software side of the platform dispatch: the operations that do a small
// software step when no device is in use. Every other operation does nothing.
#pragma once

#include "rezov/graphics/platform_dispatch.h"

extern const GraphicsBackend SoftwareBackend;

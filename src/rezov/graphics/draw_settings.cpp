#include "rezov/graphics/draw_settings.h"

// Zero until ResetDrawSettings runs at graphics start-up.
DrawSettingsRecord DrawSettings{};

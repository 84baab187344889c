#include "rezov/graphics/software_backend.h"

#include "rezov/graphics/display_present.h"

const GraphicsBackend SoftwareBackend = [] {
    GraphicsBackend table{};
    table.ScreenFlip = SoftwareScreenFlip;
    table.SetFrontScreenTimer = SoftwareSetFrontScreenTimer;
    return table;
}();

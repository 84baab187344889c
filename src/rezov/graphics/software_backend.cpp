/*
 * Builds the software dispatch table once: value-initialised, with only the flip, front-screen
 * timer and two filter entries filled in.
 */
#include "rezov/graphics/software_backend.h"

#include "rezov/graphics/display_present.h"
#include "rezov/graphics/image_filter.h"

const GraphicsBackend SoftwareBackend = [] {
    GraphicsBackend table{};
    table.ScreenFlip = SoftwareScreenFlip;
    table.SetFrontScreenTimer = SoftwareSetFrontScreenTimer;
    table.FilterPlanPasses = SoftwareFilterPlanPasses;
    table.FilterPassTarget = SoftwareFilterPassTarget;
    return table;
}();

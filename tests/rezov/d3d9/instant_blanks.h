// A blank source that never blocks: each wait moves its clock by one frame.
#pragma once

#include <cstdint>

#include "rezov/graphics/vblank.h"

namespace d3d9_test {

inline int64_t gInstantBlankClock = 0;
inline const VBlankSource kInstantBlanks = {
    [] { return gInstantBlankClock; },
    [] { gInstantBlankClock += 16'666'667; },
    [](int) {},
};

} // namespace d3d9_test

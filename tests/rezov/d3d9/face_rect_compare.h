// Rectangle equality for the present-rectangle tests.
#pragma once

#include "rezov/d3d9/d3d9_present.h"

namespace d3d9_test {

inline bool Same(const FaceRect &a, const FaceRect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace d3d9_test

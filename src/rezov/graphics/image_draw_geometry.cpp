#include "rezov/graphics/image_draw_geometry.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "rezov/graphics/draw_settings.h"
#include "rezov/soft/fixed_point.h"

// Nearest sampling picks, like the software renderer, the texel under each
// pixel's top-left corner rather than under its centre: the picture moves
// half a pixel right and down, less a hair so that a corner exactly on a
// texel border takes the texel after it.
// A scale whose step in 16.16 fixed point is not whole makes the software
// walk fall behind by the dropped fraction, so its samples land a hair before
// the texel borders instead: the lead follows.
float NearestSamplingLead(double scale) {
    if (DrawSettings.samplingMode != 0) {
        return 0.0f;
    }
    const double step = 65536.0 / std::fabs(scale);
    return step == std::floor(step) ? 0.5f - 1.0f / 256.0f : 0.5f + 1.0f / 256.0f;
}

// The lead of the texture coordinates over the walk's position along u (or
// v), in fixed-point steps. The device's float interpolation is a few steps
// off, which moves a pick where the walk falls within those steps of a texel
// border. Such samples are rare, except along the rows and columns through
// the pivot, where the walk starts on a texel border and, at small angles,
// stays near one: the lead keeps the samples there clear of the borders on
// the walk's side.
double RotatedWalkLead(const MemImgRotatedWalk &plan, bool alongU, int cx, int cy, int size) {
    constexpr int64_t kStep = int64_t{1} << kFixedBits;
    constexpr int64_t kMargin = 6;
    const int64_t start = static_cast<int32_t>(alongU ? plan.uStart : plan.vStart);
    const int64_t perCol = static_cast<int32_t>(alongU ? plan.du : plan.dv);
    const int64_t perRow = static_cast<int32_t>(alongU ? plan.duRow : plan.dvRow);
    const int64_t limit = int64_t{size} * kStep;
    int misses[81] = {};
    const auto sample = [&](int64_t col, int64_t row) {
        const int64_t p = start + col * perCol + row * perRow;
        if (p < 0 || p >= limit) {
            return;
        }
        const int64_t r = p % kStep;
        for (int lead = -40; lead <= 40; ++lead) {
            misses[lead + 40] += r + lead - kMargin < 0 || r + lead + kMargin >= kStep ? 1 : 0;
        }
    };
    const int cols = plan.right - plan.left, rows = plan.bottom - plan.top;
    for (int d = -1; d <= 1; ++d) {
        const int64_t row = int64_t{cy} + d - plan.top;
        const int64_t col = int64_t{cx} + d - plan.left;
        for (int c = 0; row >= 0 && row < rows && c < cols; ++c) {
            sample(c, row);
        }
        for (int r = 0; col >= 0 && col < cols && r < rows; ++r) {
            sample(col, r);
        }
    }
    int best = 4; // just past the device's usual error, on the side after a border
    for (int lead = -40; lead <= 40; ++lead) {
        const int a = misses[lead + 40], b = misses[best + 40];
        if (a < b || (a == b && std::abs(lead - 4) < std::abs(best - 4))) {
            best = lead;
        }
    }
    return best;
}

bool QuadIsParallelogram(const float q[8]) {
    const auto off = [](float a) { return std::fabs(a) >= 1.0f; };
    return !(off((q[2] - q[0]) - (q[6] - q[4])) || off((q[3] - q[1]) - (q[7] - q[5])) ||
             off((q[4] - q[0]) - (q[6] - q[2])) || off((q[5] - q[1]) - (q[7] - q[3])));
}

void VertexGridStrips(int w, int h, void (*draw)(void *, const uint16_t *, int), void *context) {
    std::vector<uint16_t> list;
    list.reserve(1000);
    const auto send = [&] {
        if (!list.empty()) {
            draw(context, list.data(), static_cast<int>(list.size()));
            list.clear();
        }
    };
    for (int r = 0; r + 1 < h; ++r) {
        if (list.size() + static_cast<size_t>(2 * (w + 1)) > 1000) {
            send();
        } else if (!list.empty()) {
            list.push_back(static_cast<uint16_t>((r + 1) * w));
        }
        for (int c = 0; c < w; ++c) {
            list.push_back(static_cast<uint16_t>((r + 1) * w + c));
            list.push_back(static_cast<uint16_t>(r * w + c));
        }
        if (r + 2 < h) {
            list.push_back(list.back());
        }
    }
    send();
}

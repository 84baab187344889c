/*
 * Draws a source image turned and scaled about a pivot pixel onto a target. MemImg_PlanRotatedWalk
 * works in 14.18 fixed point. It finds the clipped box of target pixels the turned source can
 * cover, the source position at the box's top-left pixel, and that position's steps per column and
 * per row. MemImg_DrawImageRotated checks both images, copies the plan into a RotatedWalk with
 * source, graph and target pointers, and runs RunRotated through the op WithPixelOp picks.
 * RunRotated steps the position across each row and skips any pixel whose position falls outside
 * the source.
 */
#include "rezov/soft/rotated_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rezov/base/base_math.h"
#include "rezov/base/float_to_int.h"
#include "rezov/soft/fixed_point.h"
#include "rezov/soft/pixel_ops.h"

namespace {

// 2^18, one pixel in the 14.18 fixed point used here for positions and for the cosine and sine
// values that FixedOf makes.
constexpr float kOne = 262144.0f;
// Sources reach w << 18, which must stay below 2^31.
constexpr int32_t kMaxSourceSize = 8191;

// A single-precision value times 2^18, truncated toward zero.
int32_t FixedOf(float value) {
    return TruncateToInt(value * kOne);
}

// Everything RunRotated reads: pointers with byte pitches, the box size as cols and rows, and the
// plan's fixed start, steps and limits.
struct RotatedWalk {
    const uint8_t *source;
    ptrdiff_t sourcePitch;
    const uint8_t *graph;
    ptrdiff_t graphPitch;
    uint8_t *target;
    ptrdiff_t targetPitch;
    int cols;
    int rows;
    uint32_t uStart, vStart;
    uint32_t du, dv;
    uint32_t duRow, dvRow;
    // uLimit and vLimit are the source width and height shifted into fixed point; a position at or
    // past them is outside.
    uint32_t uLimit, vLimit;
};

// Each row starts from the row position, which grows by duRow and dvRow per row, and each column
// adds du and dv. The sums wrap as unsigned values, so no step can overflow.
template <class Op> void RunRotated(const Op &op, const RotatedWalk &w) {
    uint32_t uRow = w.uStart;
    uint32_t vRow = w.vStart;
    uint8_t *targetRow = w.target;
    for (int row = 0; row < w.rows; ++row) {
        uint32_t u = uRow;
        uint32_t v = vRow;
        uint8_t *target = targetRow;
        for (int col = 0; col < w.cols; ++col, u += w.du, v += w.dv, target += Op::kTargetStep) {
            // Unsigned bounds: a negative position lies outside as well.
            if (u >= w.uLimit || v >= w.vLimit) {
                continue;
            }
            // The integer part of each position picks the source pixel, so sampling is
            // nearest-neighbour by truncation.
            const ptrdiff_t x = u >> kFixedBits;
            const ptrdiff_t y = v >> kFixedBits;
            const uint8_t *source = w.source + y * w.sourcePitch + x * Op::kSourceStep;
            // The graph pointer is dereferenced only when the op uses a graph, since it stays null
            // otherwise.
            const uint32_t graphByte = Op::kHasGraph ? w.graph[y * w.graphPitch + x] : 0;
            // op combines the source pixel, the graph byte and the current target pixel, and the
            // result replaces the target pixel.
            Op::StoreTarget(target, op(source, graphByte, Op::LoadTarget(target)));
        }
        uRow += w.duRow;
        vRow += w.dvRow;
        targetRow += w.targetPitch;
    }
}

} // namespace

// c and s turn target offsets back into source space, while C and S turn the source's half-extents
// to place its four corners on the target.
bool MemImg_PlanRotatedWalk(int32_t w, int32_t h, int centerX, int centerY, float angle, float scaleX, float scaleY,
                            const IntRect &area, MemImgRotatedWalk *plan) {
    // A size above 8191 would overflow w << 18 in the walk limits.
    if (w <= 0 || h <= 0 || w > kMaxSourceSize || h > kMaxSourceSize) {
        return false;
    }
    // A zero scale would divide by zero in the positions below, and NaN or infinity would make
    // every position meaningless.
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0.0f || scaleY == 0.0f) {
        return false;
    }
    // Fixed-point cosine and sine of the negated angle (c, s) and of the angle (C, S).
    float sine;
    float cosine;
    SinCosF(&sine, &cosine, -angle);
    const int32_t c = FixedOf(cosine);
    const int32_t s = FixedOf(sine);
    SinCosF(&sine, &cosine, angle);
    const int32_t bigC = FixedOf(cosine);
    const int32_t bigS = FixedOf(sine);

    // Half the scaled width and height, in pixels; times the fixed cosine and sine, they give
    // corner offsets already in 14.18.
    const float hw = (static_cast<float>(static_cast<uint32_t>(w)) * scaleX) * 0.5f;
    const float hh = (static_cast<float>(static_cast<uint32_t>(h)) * scaleY) * 0.5f;
    const float cf = static_cast<float>(bigC);
    const float sf = static_cast<float>(bigS);
    const float a = cf * hw;
    const float b = sf * hh;
    const float e = sf * hw;
    const float f = cf * hh;
    const int32_t centerXFixed = ToFixed(centerX);
    const int32_t centerYFixed = ToFixed(centerY);
    // Example: angle 0, scale 1 and w 100 give C 2^18 and S 0, so offsetsX are -50, -50, 50 and 50
    // pixels in fixed point.
    const float offsetsX[4] = {b - a, -a - b, a - b, a + b};
    const float offsetsY[4] = {-e - f, f - e, f + e, e - f};
    int32_t cornerX[4];
    int32_t cornerY[4];
    for (int i = 0; i < 4; ++i) {
        cornerX[i] = WrapAdd(TruncateToInt(offsetsX[i]), centerXFixed);
        cornerY[i] = WrapAdd(TruncateToInt(offsetsY[i]), centerYFixed);
    }
    const auto [minX, maxX] = std::minmax_element(cornerX, cornerX + 4);
    const auto [minY, maxY] = std::minmax_element(cornerY, cornerY + 4);
    // The box, widened by 2 pixels left and above and 4 right and below.
    const int64_t boxLeft = FixedTruncate(*minX) - 2;
    const int64_t boxTop = FixedTruncate(*minY) - 2;
    const int64_t boxRight = FixedTruncate(*maxX) + 4;
    const int64_t boxBottom = FixedTruncate(*maxY) + 4;
    // The widened edges are clamped to area in 64 bits, so the -2 and +4 cannot overflow before
    // the clamp.
    const int32_t left = static_cast<int32_t>(std::clamp<int64_t>(boxLeft, area.left, area.right));
    const int32_t right = static_cast<int32_t>(std::clamp<int64_t>(boxRight, area.left, area.right));
    const int32_t top = static_cast<int32_t>(std::clamp<int64_t>(boxTop, area.top, area.bottom));
    const int32_t bottom = static_cast<int32_t>(std::clamp<int64_t>(boxBottom, area.top, area.bottom));
    // Besides an empty clipped box, corners that all share one row also draw nothing.
    if (right <= left || bottom <= top || *minY == *maxY) {
        return false;
    }

    // dx and the row offsets are whole pixels, so their products with the fixed c and s are fixed;
    // dividing by the scale then undoes the scaling.
    const int32_t dx = WrapSub(left, centerX);
    const int32_t rows = bottom - top;
    // The u offset from the pivot for target offset (dx, r) is dx·c − r·s over scaleX, and
    // positionV gives r·c + dx·s over scaleY.
    const auto positionU = [&](int32_t r) {
        const int32_t value = WrapSub(WrapMul(dx, c), WrapMul(r, s));
        return TruncateToInt(static_cast<float>(value) / scaleX);
    };
    const auto positionV = [&](int32_t r) {
        const int32_t value = WrapAdd(WrapMul(r, c), WrapMul(dx, s));
        return TruncateToInt(static_cast<float>(value) / scaleY);
    };
    const int32_t topOffset = WrapSub(top, centerY);
    const int32_t bottomOffset = WrapSub(bottom, centerY);
    const int32_t uTop = positionU(topOffset);
    const int32_t vTop = positionV(topOffset);
    plan->left = left;
    plan->top = top;
    plan->right = right;
    plan->bottom = bottom;
    // Adding the pivot turns offsets into source positions; for example, w 100 puts offset 0 at
    // column 50.
    plan->uStart = static_cast<uint32_t>(WrapAdd(uTop, ToFixed(w >> 1)));
    plan->vStart = static_cast<uint32_t>(WrapAdd(vTop, ToFixed(h >> 1)));
    // The column steps are the derivatives of positionU and positionV in dx; bigC equals c because
    // cosine is even.
    plan->du = static_cast<uint32_t>(TruncateToInt(static_cast<float>(bigC) / scaleX));
    plan->dv = static_cast<uint32_t>(TruncateToInt(static_cast<float>(s) / scaleY));
    // The row steps are the difference between the bottom and top positions divided by rows, which
    // is positive after the box check.
    plan->duRow = static_cast<uint32_t>(WrapSub(positionU(bottomOffset), uTop) / rows);
    plan->dvRow = static_cast<uint32_t>(WrapSub(positionV(bottomOffset), vTop) / rows);
    return true;
}

void MemImg_DrawImageRotated(MEMIMG *target, const MEMIMG *source, int centerX, int centerY, float angle, float scaleX,
                             float scaleY, int, int, int, const MEMIMG *blendGraph) {
    if (!MemImg_IsValid(target) || !MemImg_IsValid(source)) {
        return;
    }
    const MemImgBase *targetBase = target->Base;
    const MemImgBase *sourceBase = source->Base;
    if (sourceBase->ColorType != targetBase->ColorType || targetBase->UsePalette == 1 || targetBase->UseAlpha == 1) {
        return;
    }
    const int32_t w = source->Width;
    const int32_t h = source->Height;
    MemImgRotatedWalk plan{};
    if (!MemImg_PlanRotatedWalk(w, h, centerX, centerY, angle, scaleX, scaleY,
                                DrawAreaWithin(target->Width, target->Height), &plan)) {
        return;
    }
    const bool graph = blendGraph != nullptr;
    // The blend graph is read at any source pixel the rotation reaches.
    if (graph && (!MemImg_IsValid(blendGraph) || blendGraph->Width < w || blendGraph->Height < h)) {
        return;
    }

    RotatedWalk walk = {};
    walk.uStart = plan.uStart;
    walk.vStart = plan.vStart;
    walk.du = plan.du;
    walk.dv = plan.dv;
    walk.duRow = plan.duRow;
    walk.dvRow = plan.dvRow;
    // These limits match the planner's, which already kept w and h at or below 8191, so the shift
    // fits.
    walk.uLimit = static_cast<uint32_t>(w) << kFixedBits;
    walk.vLimit = static_cast<uint32_t>(h) << kFixedBits;
    // Rows are found by a multiplication with the pitch: no table, so no limit on the row count.
    walk.source = source->Pixels;
    walk.sourcePitch = sourceBase->Pitch;
    if (graph) {
        walk.graph = blendGraph->Pixels;
        walk.graphPitch = blendGraph->Base->Pitch;
    }
    // The walk starts at the box's top-left pixel; the ptrdiff_t products keep the byte offset
    // from overflowing int.
    walk.target =
        target->Pixels + ptrdiff_t{plan.top} * targetBase->Pitch + ptrdiff_t{plan.left} * MemImgBytesPerPixel(target);
    walk.targetPitch = targetBase->Pitch;
    walk.cols = plan.right - plan.left;
    walk.rows = plan.bottom - plan.top;
    // The source's own key switch alone decides whether the colour key is used.
    const bool key = sourceBase->UseColorKey != 0;
    WithPixelOp<PixelRules::Transformed>(sourceBase, graph, key, [&](const auto &op) { RunRotated(op, walk); });
}

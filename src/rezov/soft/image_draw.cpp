/*
 * Draws a source image unscaled onto a target. The placement is clipped against the draw area in
 * 64-bit arithmetic, and the clipped rectangle becomes row cursors for the source, the target and
 * an optional blend graph. WithPixelOp then chooses one pixel operation for the whole call.
 * RunRows walks the rows, hands each one to BlendSpan and advances every cursor by its own pitch.
 */
#include "rezov/soft/image_draw.h"

#include <algorithm>

#include "rezov/soft/pixel_ops.h"

namespace {

// Cursors and sizes of one clipped draw.
struct DrawRows {
    const uint8_t *source;
    ptrdiff_t sourcePitch;
    // Only operations with a graph read this cursor; without a graph it stays null and is never
    // advanced.
    const uint8_t *graph;
    ptrdiff_t graphPitch;
    uint8_t *target;
    ptrdiff_t targetPitch;
    int width;
    int height;
};

// Each row is its own BlendSpan call of width pixels, so a plain copy or a lane loop starts again
// at every row.
template <class Op> void RunRows(const Op &op, const DrawRows &rows) {
    const uint8_t *source = rows.source;
    const uint8_t *graph = rows.graph;
    uint8_t *target = rows.target;
    for (int y = 0; y < rows.height; ++y) {
        BlendSpan(op, source, graph, target, rows.width);
        source += rows.sourcePitch;
        target += rows.targetPitch;
        if constexpr (Op::kHasGraph) {
            graph += rows.graphPitch;
        }
    }
}

} // namespace

void MemImg_DrawImage(MEMIMG *target, const MEMIMG *source, int x, int y, int keyFlag, const MEMIMG *blendGraph) {
    if (!MemImg_IsValid(target) || !MemImg_IsValid(source)) {
        return;
    }
    const MemImgBase *targetBase = target->Base;
    const MemImgBase *sourceBase = source->Base;
    // The key applies only when the caller asks for it and the source's own key switch is on.
    const bool key = keyFlag != 0 && sourceBase->UseColorKey != 0;
    // The pixel operations store 16- or 32-bit words of the source's colour type, so targets of
    // another colour type, with a palette or with alpha are left untouched.
    if (sourceBase->ColorType != targetBase->ColorType || targetBase->UsePalette == 1 || targetBase->UseAlpha == 1) {
        return;
    }
    // 64-bit edges: a source placed near the int32 limits must not wrap.
    const IntRect area = DrawAreaWithin(target->Width, target->Height);
    const int64_t left = std::max<int64_t>(x, area.left);
    const int64_t top = std::max<int64_t>(y, area.top);
    const int64_t right = std::min<int64_t>(int64_t{x} + source->Width, area.right);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + source->Height, area.bottom);
    if (right <= left || bottom <= top) {
        return;
    }
    // Both edges lie inside the draw area, so the narrowing fits int. Example: x = -5, a 20-wide
    // source and an area 0..100 give left 0, right 15, width 15, sx 5.
    const int width = static_cast<int>(right - left);
    const int height = static_cast<int>(bottom - top);
    const int64_t sx = left - x;
    const int64_t sy = top - y;
    const bool graph = blendGraph != nullptr;
    // The graph is read at the same offsets as the source, so it must cover the source rectangle
    // from (sx, sy) onward; otherwise nothing is drawn.
    if (graph && (!MemImg_IsValid(blendGraph) || blendGraph->Width < sx + width || blendGraph->Height < sy + height)) {
        return;
    }
    const int sourceStep = MemImgBytesPerPixel(source);
    const int targetStep = MemImgBytesPerPixel(target);
    DrawRows rows = {};
    rows.source = source->Pixels + sy * sourceBase->Pitch + sx * sourceStep;
    rows.sourcePitch = sourceBase->Pitch;
    rows.target = target->Pixels + top * targetBase->Pitch + left * targetStep;
    rows.targetPitch = targetBase->Pitch;
    if (graph) {
        // The graph holds one byte per pixel, hence sx without a pixel size.
        rows.graph = blendGraph->Pixels + sy * blendGraph->Base->Pitch + sx;
        rows.graphPitch = blendGraph->Base->Pitch;
    }
    rows.width = width;
    rows.height = height;
    // When the mode, parameter or colour type draws nothing, WithPixelOp returns without calling
    // the lambda.
    WithPixelOp<PixelRules::Unscaled>(sourceBase, graph, key, [&](const auto &op) { RunRows(op, rows); });
}

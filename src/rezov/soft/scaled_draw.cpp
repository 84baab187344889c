#include "rezov/soft/scaled_draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rezov/soft/image_draw.h"
#include "rezov/soft/pixel_ops.h"

namespace {

constexpr int64_t kOne = 65536; // one target pixel in 16.16

// Source start, steps and error terms of one axis of a clipped draw.
struct AxisWalk {
    int64_t step;   // target pixels covered by one source pixel, in 16.16
    int64_t first;  // source index under the first visible target pixel, counted from the start side
    int64_t last;   // the same for the last visible target pixel
    int64_t error0; // what is left of the first source pixel from there on
};

// extent: target pixels of the whole rectangle; clipStart/clipEnd: the visible
// part, relative to the rectangle's start. False when a step would be 0.
bool WalkAxis(int64_t extent, int64_t sourceSize, int64_t clipStart, int64_t clipEnd, AxisWalk *walk) {
    walk->step = extent * kOne / sourceSize;
    if (walk->step == 0) {
        return false;
    }
    const int64_t offset = clipStart * kOne;
    walk->first = offset / walk->step;
    walk->error0 = walk->step - offset % walk->step;
    walk->last = (clipEnd - 1) * kOne / walk->step;
    return true;
}

struct ScaledRows {
    const uint8_t *source;
    ptrdiff_t sourceStepY;
    const uint8_t *graph;
    ptrdiff_t graphStepY;
    uint8_t *target;
    ptrdiff_t targetPitch;
    int cols;
    int rows;
    AxisWalk x;
    AxisWalk y;
};

// Each row's source pixels (and blend-graph bytes) are gathered into a
// contiguous span of up to this many pixels, then blended as the unscaled draw
// blends a row.
constexpr int kSpan = 256;

template <class Op> void RunScaled(const Op &op, const ScaledRows &w, const int32_t *columns) {
    alignas(16) uint8_t sourceSpan[kSpan * Op::kSourceStep];
    alignas(16) uint8_t graphSpan[kSpan];
    const uint8_t *sourceRow = w.source;
    const uint8_t *graphRow = w.graph;
    uint8_t *targetRow = w.target;
    int64_t ey = w.y.error0;
    for (int row = 0; row < w.rows; ++row) {
        uint8_t *target = targetRow;
        if constexpr (Op::kIsPlainCopy) {
            // Copies need no blending: gather straight into the target row.
            for (int i = 0; i < w.cols; ++i) {
                std::memcpy(target + i * Op::kTargetStep, sourceRow + ptrdiff_t{columns[i]} * Op::kSourceStep,
                            Op::kSourceStep);
            }
        } else {
            for (int done = 0; done < w.cols; done += kSpan) {
                const int count = std::min(kSpan, w.cols - done);
                for (int i = 0; i < count; ++i) {
                    const ptrdiff_t column = columns[done + i];
                    std::memcpy(sourceSpan + i * Op::kSourceStep, sourceRow + column * Op::kSourceStep,
                                Op::kSourceStep);
                    if constexpr (Op::kHasGraph) {
                        graphSpan[i] = graphRow[column];
                    }
                }
                BlendSpan(op, sourceSpan, graphSpan, target, count);
                target += static_cast<ptrdiff_t>(count) * Op::kTargetStep;
            }
        }
        if (row + 1 == w.rows) {
            break;
        }
        targetRow += w.targetPitch;
        for (ey -= kOne; ey <= 0; ey += w.y.step) {
            sourceRow += w.sourceStepY;
            if constexpr (Op::kHasGraph) {
                graphRow += w.graphStepY;
            }
        }
    }
}

// The source column of each visible target column, relative to the first
// one's, by the 16.16 error stepping: when shrinking, several source columns
// pass for one target pixel.
void MapColumns(const AxisWalk &x, bool mirror, int cols, int32_t *columns) {
    int64_t ex = x.error0;
    int32_t column = 0;
    const int32_t step = mirror ? -1 : 1;
    for (int i = 0; i < cols; ++i) {
        columns[i] = column;
        for (ex -= kOne; ex <= 0; ex += x.step) {
            column += step;
        }
    }
}

} // namespace

void MemImg_DrawImageScaled(MEMIMG *target, const MEMIMG *source, const IntRect *rect, int keyFlag,
                            const MEMIMG *blendGraph) {
    if (rect == nullptr || !MemImg_IsValid(target) || !MemImg_IsValid(source)) {
        return;
    }
    const MemImgBase *targetBase = target->Base;
    const MemImgBase *sourceBase = source->Base;
    const bool key = keyFlag != 0 && sourceBase->UseColorKey != 0;
    const int64_t left = std::min(rect->left, rect->right);
    const int64_t right = std::max(rect->left, rect->right);
    const int64_t top = std::min(rect->top, rect->bottom);
    const int64_t bottom = std::max(rect->top, rect->bottom);
    const int64_t width = right - left;
    const int64_t height = bottom - top;
    if (width == 0 || height == 0 || source->Width <= 0 || source->Height <= 0) {
        return;
    }
    const bool mirrorX = rect->left > rect->right;
    const bool mirrorY = rect->top > rect->bottom;
    if (width == source->Width && height == source->Height && !mirrorX && !mirrorY) {
        MemImg_DrawImage(target, source, static_cast<int>(left), static_cast<int>(top), key ? 1 : 0, blendGraph);
        return;
    }
    if (sourceBase->ColorType != targetBase->ColorType || targetBase->UsePalette == 1 || targetBase->UseAlpha == 1) {
        return;
    }
    const IntRect area = DrawAreaWithin(target->Width, target->Height);
    const int64_t cl = std::clamp<int64_t>(left, area.left, area.right);
    const int64_t cr = std::clamp<int64_t>(right, area.left, area.right);
    const int64_t ct = std::clamp<int64_t>(top, area.top, area.bottom);
    const int64_t cb = std::clamp<int64_t>(bottom, area.top, area.bottom);
    if (cr <= cl || cb <= ct) {
        return;
    }
    ScaledRows w = {};
    if (!WalkAxis(width, source->Width, cl - left, cr - left, &w.x) ||
        !WalkAxis(height, source->Height, ct - top, cb - top, &w.y)) {
        return;
    }
    // Source column and row of the first visible pixel, and the extent read.
    const int64_t column = mirrorX ? source->Width - 1 - w.x.first : w.x.first;
    const int64_t row = mirrorY ? source->Height - 1 - w.y.first : w.y.first;
    const int64_t columnsRead = (mirrorX ? source->Width - w.x.first : w.x.last + 1);
    const int64_t rowsRead = (mirrorY ? source->Height - w.y.first : w.y.last + 1);
    const bool graph = blendGraph != nullptr;
    if (graph && (!MemImg_IsValid(blendGraph) || blendGraph->Width < columnsRead || blendGraph->Height < rowsRead)) {
        return;
    }
    const int sourceBytes = MemImgBytesPerPixel(source);
    w.source = source->Pixels + row * sourceBase->Pitch + column * sourceBytes;
    w.sourceStepY = mirrorY ? -ptrdiff_t{sourceBase->Pitch} : ptrdiff_t{sourceBase->Pitch};
    if (graph) {
        const ptrdiff_t graphPitch = blendGraph->Base->Pitch;
        w.graph = blendGraph->Pixels + row * graphPitch + column;
        w.graphStepY = mirrorY ? -graphPitch : graphPitch;
    }
    w.target = target->Pixels + ct * targetBase->Pitch + cl * MemImgBytesPerPixel(target);
    w.targetPitch = targetBase->Pitch;
    w.cols = static_cast<int>(cr - cl);
    w.rows = static_cast<int>(cb - ct);
    std::vector<int32_t> columns(static_cast<size_t>(w.cols));
    MapColumns(w.x, mirrorX, w.cols, columns.data());
    WithPixelOp<PixelRules::Transformed>(sourceBase, graph, key,
                                         [&](const auto &op) { RunScaled(op, w, columns.data()); });
}

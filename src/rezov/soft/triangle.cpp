/*
 * Rasterizes a triangle onto a target, either filled with one colour or textured from another
 * image, and offers the same span walk to outside callers. SetUp moves the vertices to 14.18 fixed
 * point at pixel centres and sorts them by row and by column. It then anchors the texture
 * gradients at the left vertex and builds each side from one or two edge segments. Walk steps both
 * sides down row by row and hands each clipped span to a callback. DrawFlat blends a prepared
 * colour over the spans, DrawTextured samples texels at each pixel's gradient position, and
 * MemImg_TriangleSpans forwards the spans to a function pointer.
 */
#include "rezov/soft/triangle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "rezov/base/float_to_int.h"
#include "rezov/soft/fixed_point.h"
#include "rezov/soft/pixel_ops.h"

namespace {

// Vertex rows must stay in 14.18 range and close enough together that every
// row count below fits a signed 32-bit value.
constexpr int32_t kMinCoordinate = -8192;
constexpr int32_t kMaxCoordinate = 8191;
// Textures reach w << 18, which must stay below 2^31.
constexpr int32_t kMaxTextureSize = 8191;

// A straight edge from its start point: step is the fixed X change per row, and rows is the edge's
// height in whole pixels.
struct Segment {
    int32_t startX;
    int32_t startY;
    int32_t step; // X per row
    int32_t rows;
};

Segment MakeSegment(int32_t startX, int32_t startY, int32_t endX, int32_t endY) {
    // rows is the floored fixed row difference. For example, X moving 10 pixels over Y moving 5
    // pixels gives rows 5 and step 2 pixels in fixed point.
    Segment segment = {startX, startY, 0, FixedFloor(WrapSub(endY, startY))};
    segment.step = WrapSub(endX, startX) / segment.rows;
    return segment;
}

// One side of the triangle: an optional upper segment, then its lower one.
struct Side {
    Segment upper;
    Segment lower;
    bool hasUpper;
    bool inLower;
    // x, step and remaining hold the current edge position, its step per row and the rows left in
    // the current segment; Start and SwitchToLower load them.
    int32_t x;
    int32_t step;
    int32_t remaining;

    void Start() {
        inLower = !hasUpper;
        const Segment &segment = inLower ? lower : upper;
        x = segment.startX;
        step = segment.step;
        remaining = segment.rows;
    }
    void SwitchToLower() {
        inLower = true;
        x = lower.startX;
        step = lower.step;
        remaining = lower.rows;
    }
};

// Texture position of pixel (x, y): U0 + (x - x0) dU/dx + (y - y0) dU/dy, and V likewise.
struct Gradients {
    // (x0, y0) is the left vertex's floored pixel, (u0, v0) is its fixed texture position, and the
    // four gradients are fixed changes per pixel.
    int32_t x0, y0;
    int32_t u0, v0;
    int32_t dudx, dudy, dvdx, dvdy;
};

struct Setup {
    Side left;
    Side right;
    Gradients g;
};

// The vertex numbers in order of key, by the exchange sort of the set-up: the
// lowest-numbered of equal smallest keys comes first.
void SortByKey(const int32_t key[3], int order[3]) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    // Each pass swaps any smaller key forward into place j, so after both passes order is
    // ascending.
    for (int j = 0; j < 2; ++j) {
        for (int k = j + 1; k < 3; ++k) {
            if (key[order[j]] > key[order[k]]) {
                std::swap(order[j], order[k]);
            }
        }
    }
}

// Computes (a·b − c·d) / area times 2^18. The deltas are whole pixels, so the result is a fixed
// gradient, and the double keeps the scaled numerator from overflowing.
int32_t Gradient(int32_t a, int32_t b, int32_t c, int32_t d, int32_t area) {
    const int32_t numerator = WrapSub(WrapMul(a, b), WrapMul(c, d));
    return TruncateToInt(static_cast<double>(numerator) * 262144.0 / static_cast<double>(area));
}

// Gradients and edge segments; false for a degenerate triangle.
bool SetUp(const MemImgTriangleVertex *vertices, Setup *setup) {
    int32_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        // Half a pixel is added to the positions so that edges are sampled at pixel centres; U and
        // V get no offset.
        X[i] = WrapAdd(ToFixed(vertices[i].x), kFixedOne / 2);
        Y[i] = WrapAdd(ToFixed(vertices[i].y), kFixedOne / 2);
        U[i] = ToFixed(vertices[i].u);
        V[i] = ToFixed(vertices[i].v);
    }
    int byY[3];
    int byX[3];
    SortByKey(Y, byY);
    SortByKey(X, byX);
    // T, M and B are the top, middle and bottom vertices by row; L, C and R are the left, middle
    // and right vertices by column.
    const int T = byY[0], M = byY[1], B = byY[2];
    const int L = byX[0], C = byX[1], R = byX[2];

    const int32_t dxR = FixedFloor(WrapSub(X[R], X[L])), dyR = FixedFloor(WrapSub(Y[R], Y[L]));
    const int32_t duR = FixedFloor(WrapSub(U[R], U[L])), dvR = FixedFloor(WrapSub(V[R], V[L]));
    const int32_t dxC = FixedFloor(WrapSub(X[C], X[L])), dyC = FixedFloor(WrapSub(Y[C], Y[L]));
    const int32_t duC = FixedFloor(WrapSub(U[C], U[L])), dvC = FixedFloor(WrapSub(V[C], V[L]));
    // This is the cross product of the edges from L, in floored pixels, and is zero for collinear
    // vertices. Example: L(0,0), C(0,4) and R(4,0) give dxR 4, dyC 4, dxC 0, dyR 0 and area 16.
    const int32_t area = WrapSub(WrapMul(dxR, dyC), WrapMul(dxC, dyR));
    if (area == 0) {
        return false;
    }
    Gradients &g = setup->g;
    // Continuing the example with duR 8 and duC 0, dudx is 8·4/16, so 2 pixels per pixel, stored
    // as 2·2^18.
    g.dudx = Gradient(duR, dyC, duC, dyR, area);
    g.dudy = Gradient(duC, dxR, duR, dxC, area);
    g.dvdx = Gradient(dvR, dyC, dvC, dyR, area);
    g.dvdy = Gradient(dvC, dxR, dvR, dxC, area);
    g.x0 = FixedFloor(X[L]);
    g.y0 = FixedFloor(Y[L]);
    g.u0 = U[L];
    g.v0 = V[L];

    Side &left = setup->left;
    Side &right = setup->right;
    left.hasUpper = right.hasUpper = false;
    if (Y[T] == Y[M]) {
        // Flat top: both sides run down to B.
        const int leftStart = X[T] <= X[M] ? T : M;
        const int rightStart = leftStart == T ? M : T;
        left.lower = MakeSegment(X[leftStart], Y[leftStart], X[B], Y[B]);
        right.lower = MakeSegment(X[rightStart], Y[rightStart], X[B], Y[B]);
    } else if (Y[M] == Y[B]) {
        // Flat bottom: both sides start at T.
        const int leftEnd = X[M] > X[B] ? B : M;
        const int rightEnd = leftEnd == B ? M : B;
        left.lower = MakeSegment(X[T], Y[T], X[leftEnd], Y[leftEnd]);
        right.lower = MakeSegment(X[T], Y[T], X[rightEnd], Y[rightEnd]);
    } else {
        // These are the X changes per row of the edges T–M and T–B. The rows are nonzero here
        // because the sorted T, M and B lie on three different rows.
        const double slopeM = WrapSub(X[M], X[T]) / (WrapSub(Y[M], Y[T]) / 262144.0);
        const double slopeB = WrapSub(X[B], X[T]) / (WrapSub(Y[B], Y[T]) / 262144.0);
        // When T–B leans further right than T–M, M lies left of the long edge, so the left side
        // bends at M.
        if (slopeB > slopeM) {
            // M on the left.
            left.hasUpper = true;
            left.upper = MakeSegment(X[T], Y[T], X[M], Y[M]);
            left.lower = MakeSegment(X[M], Y[M], X[B], Y[B]);
            right.lower = MakeSegment(X[T], Y[T], X[B], Y[B]);
        } else {
            // M on the right; its lower segment starts 2^-18 pixel right of M.
            left.lower = MakeSegment(X[T], Y[T], X[B], Y[B]);
            right.hasUpper = true;
            right.upper = MakeSegment(X[T], Y[T], X[M], Y[M]);
            right.lower = MakeSegment(WrapAdd(X[M], 1), Y[M], X[B], Y[B]);
        }
    }
    // Both sides must be loaded before Walk reads their x, step and remaining.
    left.Start();
    right.Start();
    return true;
}

// Walks the rows from the top, calling span(y, x, count) for the part of each
// row's span inside the clip rectangle. Rows outside it are walked, not drawn.
template <class Span> void Walk(Setup setup, const IntRect &clip, Span &&span) {
    // setup is taken by value, so the stepping below leaves the caller's setup unchanged.
    Side &left = setup.left;
    Side &right = setup.right;
    // The first row is the start row of whichever segment the left side begins on.
    int32_t y = FixedFloor(left.inLower ? left.lower.startY : left.upper.startY);
    int32_t xs = FixedFloor(left.x);
    int32_t n = FixedFloor(right.x) - xs;
    for (;;) {
        int32_t x = xs;
        int32_t count = n;
        // Left clipping shortens the span; the right end is cut by the min at the call.
        if (x < clip.left) {
            count -= clip.left - x;
            x = clip.left;
        }
        count += 1; // both ends of the span
        if (clip.top <= y && y < clip.bottom && x < clip.right && count > 0) {
            // Example: xs 3 with the right edge at 7 gives n 4 and count 5 for pixels 3 to 7; with
            // clip.right 6, min cuts this to 3.
            span(y, x, std::min(count, clip.right - x));
        }
        // Both edges advance one row before the segment counts are checked.
        right.x = WrapAdd(right.x, right.step);
        left.x = WrapAdd(left.x, left.step);
        xs = FixedFloor(left.x);
        n = FixedFloor(right.x) - xs;
        ++y;
        --left.remaining;
        --right.remaining;
        // When the left side ends its upper segment, it restarts at the lower segment's X and row;
        // when it ends its lower segment, the walk ends.
        if (left.remaining == 0) {
            if (left.inLower) {
                return;
            }
            left.SwitchToLower();
            xs = FixedFloor(left.x);
            y = FixedFloor(left.lower.startY);
            n = FixedFloor(right.x) - xs;
        }
        // When the right side switches, y stays the same and only the span width is recomputed.
        if (right.remaining == 0) {
            if (right.inLower) {
                return;
            }
            right.SwitchToLower();
            n = FixedFloor(right.x) - xs;
        }
    }
}

// Rows of every vertex in 14.18 range and at most 8191 apart, so that no
// segment's row count wraps (a wrapped count would walk for ever).
bool RowsInRange(const MemImgTriangleVertex *vertices) {
    int32_t low = vertices[0].y;
    int32_t high = vertices[0].y;
    for (int i = 1; i < 3; ++i) {
        low = std::min(low, vertices[i].y);
        high = std::max(high, vertices[i].y);
    }
    // The spread is taken in 64 bits, so rows at opposite extremes cannot overflow the
    // subtraction.
    return low >= kMinCoordinate && high <= kMaxCoordinate && int64_t{high} - low <= kMaxCoordinate;
}

struct TexturedWalk {
    const uint8_t *texels;
    ptrdiff_t texelPitch;
    const uint8_t *graph;
    ptrdiff_t graphPitch;
    uint32_t uLimit;
    uint32_t vLimit;
    uint8_t *target;
    ptrdiff_t targetPitch;
};

// Each span's start position comes from the gradients at (x, y), and every later pixel in the span
// adds dudx and dvdx.
template <class Op> void DrawTextured(const Op &op, const Setup &setup, const IntRect &clip, const TexturedWalk &w) {
    const Gradients &g = setup.g;
    Walk(setup, clip, [&](int32_t y, int32_t x, int32_t count) {
        // dx and dy are whole-pixel offsets from the anchor, so their products with the fixed
        // gradients are fixed offsets.
        const int32_t dx = WrapSub(x, g.x0);
        const int32_t dy = WrapSub(y, g.y0);
        uint32_t u = static_cast<uint32_t>(WrapAdd(WrapAdd(WrapMul(dx, g.dudx), WrapMul(dy, g.dudy)), g.u0));
        uint32_t v = static_cast<uint32_t>(WrapAdd(WrapAdd(WrapMul(dx, g.dvdx), WrapMul(dy, g.dvdy)), g.v0));
        uint8_t *target = w.target + ptrdiff_t{y} * w.targetPitch + ptrdiff_t{x} * Op::kTargetStep;
        for (int32_t i = 0; i < count; ++i, u += g.dudx, v += g.dvdx, target += Op::kTargetStep) {
            // Texture positions are neither wrapped nor clamped: outside, the pixel is left alone.
            if (u >= w.uLimit || v >= w.vLimit) {
                continue;
            }
            // The integer part of the position picks the texel, so sampling is nearest-neighbour.
            const ptrdiff_t column = u >> kFixedBits;
            const ptrdiff_t row = v >> kFixedBits;
            const uint32_t graphByte = Op::kHasGraph ? w.graph[row * w.graphPitch + column] : 0;
            Op::StoreTarget(target, op(w.texels + row * w.texelPitch + column * Op::kSourceStep, graphByte,
                                       Op::LoadTarget(target)));
        }
    });
}

// The fill colour with the bright colour applied through the multiply table,
// which leaves it unchanged when the bright colour is off.
uint32_t PrepareFlatColor(int32_t colorType, uint32_t color) {
    // Each channel of the bright colour picks the row of MemImgMulTable that maps the matching
    // colour channel.
    const uint32_t bright = MemImgDrawState.Bright;
    const int32_t *red = MemImgMulTable[(bright >> 16) & 0xFF];
    const int32_t *green = MemImgMulTable[(bright >> 8) & 0xFF];
    const int32_t *blue = MemImgMulTable[bright & 0xFF];
    // Colour type 0 is 16-bit 5:6:5: red is the top 5 bits, green the middle 6 and blue the low 5,
    // each mapped through its own table.
    if (colorType == 0) {
        const uint32_t c = color & 0xFFFF;
        return JoinRgb16<uint32_t>(red[c >> 11], green[(c >> 5) & 0x3F], blue[c & 0x1F]);
    }
    // Other colour types keep the top byte and map the three low bytes.
    return (color & 0xFF000000) |
           JoinRgb32<uint32_t>(red[(color >> 16) & 0xFF], green[(color >> 8) & 0xFF], blue[color & 0xFF]);
}

// The flat fill blends each span as a row of the same source pixel.
constexpr int kFlatSpan = 256;

template <class Op>
void DrawFlat(const Op &op, const Setup &setup, const IntRect &clip, uint8_t *pixels, ptrdiff_t pitch, uint32_t color) {
    // The prepared colour is written into this buffer once and reused as the source row for every
    // span.
    alignas(16) uint8_t colors[kFlatSpan * Op::kSourceStep];
    for (int i = 0; i < kFlatSpan; ++i) {
        Op::StoreTarget(colors + i * Op::kSourceStep, color);
    }
    Walk(setup, clip, [&](int32_t y, int32_t x, int32_t count) {
        uint8_t *target = pixels + ptrdiff_t{y} * pitch + ptrdiff_t{x} * Op::kTargetStep;
        // Spans longer than kFlatSpan are blended in pieces of kFlatSpan pixels, with no graph.
        for (int32_t done = 0; done < count; done += kFlatSpan) {
            BlendSpan(op, colors, nullptr, target + ptrdiff_t{done} * Op::kTargetStep,
                      std::min(kFlatSpan, count - done));
        }
    });
}

} // namespace

// Sets up the triangle, copies its texture mapping to map when map is given, and passes each
// clipped span to span with context. Returns false when the rows are out of range, the clip is
// empty or the triangle is degenerate.
bool MemImg_TriangleSpans(const MemImgTriangleVertex *vertices, const IntRect &clip, MemImgTriangleMap *map,
                          void (*span)(void *, int32_t, int32_t, int32_t), void *context) {
    if (vertices == nullptr || !RowsInRange(vertices) || clip.right <= clip.left || clip.bottom <= clip.top) {
        return false;
    }
    Setup setup;
    if (!SetUp(vertices, &setup)) {
        return false;
    }
    if (map != nullptr) {
        *map = {setup.g.x0, setup.g.y0, setup.g.u0, setup.g.v0, setup.g.dudx, setup.g.dudy, setup.g.dvdx, setup.g.dvdy};
    }
    Walk(setup, clip, [&](int32_t y, int32_t x, int32_t count) { span(context, y, x, count); });
    return true;
}

void MemImg_DrawTriangle(MEMIMG *target, const MEMIMG *texture, const MemImgTriangleVertex *vertices, int keyFlag,
                         const MEMIMG *blendGraph, uint32_t color) {
    if (vertices == nullptr || !MemImg_IsValid(target) || (texture != nullptr && !MemImg_IsValid(texture))) {
        return;
    }
    const MemImgBase *targetBase = target->Base;
    // For a texture, the key needs both keyFlag and the texture's own key switch.
    bool key = keyFlag != 0;
    if (texture != nullptr) {
        key = key && texture->Base->UseColorKey != 0;
        if (texture->Base->ColorType != targetBase->ColorType) {
            return;
        }
    }
    if (targetBase->UsePalette == 1 || targetBase->UseAlpha == 1) {
        return;
    }
    if (!RowsInRange(vertices)) {
        return;
    }
    // A blend graph applies only to textured draws; a flat fill ignores blendGraph.
    const bool graph = texture != nullptr && blendGraph != nullptr;
    if (texture != nullptr) {
        if (texture->Width > kMaxTextureSize || texture->Height > kMaxTextureSize) {
            return;
        }
        // The blend graph is read at any texel the triangle reaches.
        if (graph && (!MemImg_IsValid(blendGraph) || blendGraph->Width < texture->Width ||
                      blendGraph->Height < texture->Height)) {
            return;
        }
    }
    Setup setup;
    if (!SetUp(vertices, &setup)) {
        return;
    }
    const IntRect clip = DrawAreaWithin(target->Width, target->Height);
    if (clip.right <= clip.left || clip.bottom <= clip.top) {
        return;
    }
    // With no texture, the fill colour is put through the bright colour first and then drawn with
    // the plain op for the target's colour type.
    if (texture == nullptr) {
        const uint32_t prepared = PrepareFlatColor(targetBase->ColorType, color);
        WithPlainPixelOp(targetBase->ColorType, [&](const auto &op) {
            DrawFlat(op, setup, clip, target->Pixels, targetBase->Pitch, prepared);
        });
        return;
    }
    TexturedWalk walk = {};
    walk.texels = texture->Pixels;
    walk.texelPitch = texture->Base->Pitch;
    if (graph) {
        walk.graph = blendGraph->Pixels;
        walk.graphPitch = blendGraph->Base->Pitch;
    }
    // The max with 0 keeps a negative size from wrapping into a huge limit.
    walk.uLimit = static_cast<uint32_t>(std::max(texture->Width, 0)) << kFixedBits;
    walk.vLimit = static_cast<uint32_t>(std::max(texture->Height, 0)) << kFixedBits;
    walk.target = target->Pixels;
    walk.targetPitch = targetBase->Pitch;
    WithPixelOp<PixelRules::Transformed>(texture->Base, graph, key,
                                         [&](const auto &op) { DrawTextured(op, setup, clip, walk); });
}

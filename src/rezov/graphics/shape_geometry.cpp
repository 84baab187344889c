/*
 * Turns the software renderer's one-colour shapes into geometry the hardware back ends can batch.
 * Boxes become six clamped vertices, frames become four side boxes and straight lines become a cut
 * pixel range. Slanted lines become runs along the major axis, and quadrilaterals become two
 * truncated triangles. Circles and ovals are walked with integer steppers that call back with
 * spans or points, and CutShapeSpan uses a per-row flag vector so a caller can clip each span and
 * drop rows reported twice. ShapeBoxPoints, CutStraightLine and SlantedLineRuns read
 * DrawSettings.drawArea as it stands when called.
 */
#include "rezov/graphics/shape_geometry.h"

#include <algorithm>
#include <cstdlib>

#include "rezov/base/float_to_int.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/soft/lines.h"

namespace {

// Cuts a straight run of pixels from a toward b (b itself not drawn) to the
// pixels low <= p < high, keeping its direction; false when nothing is left.
bool CutRun(int64_t &a, int64_t &b, int64_t low, int64_t high) {
    // Forward run: the start is clamped up to low and the end down to high. Example: a = -5, b =
    // 10, low = 0, high = 8 gives 0..8, so pixels 0 to 7.
    if (a < b) {
        a = std::max(a, low);
        b = std::min(b, high);
        return a < b;
    }
    // Backward run (a >= b): the first pixel is at most high - 1 and the excluded end at least low
    // - 1. Example: a = 10, b = -5, low = 0, high = 8 gives a = 7, b = -1, so pixels 7 down to 0.
    // Equal ends fail the final test and draw nothing.
    a = std::min(a, high - 1);
    b = std::max(b, low - 1);
    return a > b;
}

// The oval walk's state: a along the larger radius, b along the other.
struct OvalStepper {
    int64_t a, b, q, d, e, r, big;
    // One step; answers whether b moved on (carried) and sets decreased when a moved.
    bool Step(bool *decreased) {
        bool carried = false;
        *decreased = false;
        // Fractional stepping of b: each call adds r to q, and b moves on by one whenever q
        // reaches big, with the surplus kept. So b advances about r times per big calls.
        const auto carry = [&] {
            q += r;
            if (q >= big) {
                ++b;
                q -= big;
                carried = true;
            }
        };
        if (d < 0) {
            carry();
            e += 4 * b;
            d += 4 * b + 2;
        } else {
            --a;
            *decreased = true;
            if (e < 0) {
                carry();
                d += 4 * (b - a) + 2;
                e += 4 * (b - a) + 2;
            } else {
                d -= 4 * a;
                e += 2 - 4 * a;
            }
        }
        return carried;
    }
};

} // namespace

// The box is two triangles, (0,1,2) and (3,4,5), sharing the diagonal from (l,b) to (r,t).
// Clamping to the area edges collapses a box lying wholly off one side to zero width or height.
void ShapeBoxPoints(ShapePoint out[6], int64_t l, int64_t t, int64_t r, int64_t b) {
    const IntRect &area = DrawSettings.drawArea;
    const auto x = [&](int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, area.left, area.right)); };
    const auto y = [&](int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, area.top, area.bottom)); };
    const float fl = x(l), ft = y(t), fr = x(r), fb = y(b);
    out[0] = {fl, ft};
    out[1] = {fr, ft};
    out[2] = {fl, fb};
    out[3] = {fr, fb};
    out[4] = {fl, fb};
    out[5] = {fr, ft};
}

void BoxFrameSides(int x1, int y1, int x2, int y2, int64_t sides[4][4]) {
    // Corners may come in either order: the covered columns are x1 and x2 - 1, sorted, worked in
    // 64 bits so x2 - 1 cannot overflow. Example: x1 = 10, x2 = 3 gives left 2, right 11; x1 = 3,
    // x2 = 10 gives left 3, right 10.
    const int64_t left = std::min<int64_t>(x1, int64_t{x2} - 1), right = std::max<int64_t>(x1, int64_t{x2} - 1) + 1;
    const int64_t top = std::min<int64_t>(y1, int64_t{y2} - 1), bottom = std::max<int64_t>(y1, int64_t{y2} - 1) + 1;
    // The left and right sides start below the top row and the bottom side runs between them. So
    // in a frame at least two pixels wide and tall, no pixel is in two boxes.
    const int64_t boxes[4][4] = {{left, top, right, top + 1},
                                 {right - 1, top + 1, right, bottom},
                                 {left, top + 1, left + 1, bottom},
                                 {left + 1, bottom - 1, right - 1, bottom}};
    std::copy(&boxes[0][0], &boxes[0][0] + 16, &sides[0][0]);
}

bool CutStraightLine(int x1, int y1, int x2, int y2, int64_t *a, int64_t *b) {
    const IntRect &area = DrawSettings.drawArea;
    // Equal x picks the vertical case, where a and b are y values; otherwise only y1 is used, as
    // the row.
    const bool vertical = x1 == x2;
    *a = vertical ? y1 : x1;
    *b = vertical ? y2 : x2;
    const int64_t across = vertical ? x1 : y1;
    if (vertical ? across < area.left || across >= area.right : across < area.top || across >= area.bottom) {
        return false;
    }
    return CutRun(*a, *b, vertical ? area.top : area.left, vertical ? area.bottom : area.right);
}

void SlantedLineRuns(int x1, int y1, int x2, int y2, void (*run)(void *, bool xMajor, const SlantedRun &),
                     void *context) {
    // Pixels join the open run while their row (x major) or column stays the same; any change
    // reports that run and starts a new one. Example: x-major pixels (0,0), (1,0), (2,1) give runs
    // {0, 0, 1} and {1, 2, 2}.
    struct Runs {
        bool xMajor;
        void (*run)(void *, bool, const SlantedRun &);
        void *context;
        bool open = false;
        int fixed = 0, from = 0, to = 0; // the run's row (or column) and its ends
        void Close() {
            if (!open) {
                return;
            }
            // from and to are ordered here because a line walked toward smaller coordinates leaves
            // to below from.
            run(context, xMajor, {fixed, std::min(from, to), std::max(from, to)});
            open = false;
        }
        static void Pixel(void *self, int x, int y) {
            Runs &r = *static_cast<Runs *>(self);
            const int fixed = r.xMajor ? y : x;
            const int along = r.xMajor ? x : y;
            if (r.open && fixed == r.fixed) {
                r.to = along;
                return;
            }
            r.Close();
            r.open = true;
            r.fixed = fixed;
            r.from = r.to = along;
        }
    } runs{std::abs(x2 - x1) >= std::abs(y2 - y1), run, context};
    MemImg_LinePixels(DrawSettings.drawArea, x1, y1, x2, y2, Runs::Pixel, &runs);
    // The last run is still open after the walk and is reported here.
    runs.Close();
}

void QuadColourTriangles(const float corners[8], MemImgTriangleVertex first[3], MemImgTriangleVertex second[3]) {
    int x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = TruncateToInt(corners[k * 2]);
        y[k] = TruncateToInt(corners[k * 2 + 1]);
    }
    first[0] = {x[0], y[0], 0, 0};
    first[1] = {x[1], y[1], 0, 0};
    first[2] = {x[3], y[3], 0, 0};
    second[0] = {x[2], y[2], 0, 0};
    second[1] = {x[3], y[3], 0, 0};
    second[2] = {x[1], y[1], 0, 0};
}

void CircleSpans(int cx, int cy, int r, void (*span)(void *, int, int, int), void *context) {
    // Integer walk of one octant. Rows cy ± x get the full width ± y on each step, while rows cy ±
    // y get width ± x only when y is about to drop, so at their widest. Rows can repeat, so
    // CutShapeSpan's flags let a caller skip them. Example r = 1: row cy spans cx - 1..cx + 1
    // twice, rows cy ± 1 span cx..cx, then y = 0 < x = 1 ends the walk.
    int x = 0, y = r, d = 3 - 2 * r;
    while (y >= x) {
        span(context, cy + x, cx - y, cx + y);
        span(context, cy - x, cx - y, cx + y);
        if (d >= 0) {
            span(context, cy + y, cx - x, cx + x);
            span(context, cy - y, cx - x, cx + x);
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
        ++x;
    }
}

void OvalWalk(int cx, int cy, int rx, int ry, bool fill, void (*span)(void *, int, int, int),
              void (*point)(void *, int, int), void *context) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    const bool wide = rx >= ry;
    const int64_t big = wide ? rx : ry;
    const int64_t small = wide ? ry : rx;
    // Starts at a = big, b = 0 with r = small and the carry limit big * big / small, worked in 64
    // bits so the square of an int radius cannot overflow.
    OvalStepper w{big, 0, 0, 3 - 2 * big, 3 - 4 * big, small, big * big / small};
    const auto X = [](int64_t v) { return static_cast<int>(v); };
    bool decreased = false;
    // Filled wide: the middle row is drawn first at full width, then a row pair each time b moves
    // on, at the current a. On the first step, a drop of a also counts.
    if (fill && wide) {
        span(context, cy, X(cx - big), X(cx + big));
        bool carried = w.Step(&decreased) || decreased;
        while (w.a >= 0) {
            if (carried) {
                span(context, X(cy + w.b), X(cx - w.a), X(cx + w.a));
                span(context, X(cy - w.b), X(cx - w.a), X(cx + w.a));
            }
            carried = w.Step(&decreased);
        }
    } else if (fill) {
        w.Step(&decreased);
        while (w.a >= 0) {
            if (w.d >= 0) {
                span(context, X(cy - w.a), X(cx - w.b), X(cx + w.b));
                span(context, X(cy + w.a), X(cx - w.b), X(cx + w.b));
            }
            w.Step(&decreased);
        }
    } else if (wide) {
        point(context, X(cx - big), cy);
        point(context, X(cx + big), cy);
        bool moved = w.Step(&decreased) || decreased;
        while (w.a > 0) {
            if (moved) {
                point(context, X(cx - w.a), X(cy + w.b));
                point(context, X(cx + w.a), X(cy + w.b));
                point(context, X(cx - w.a), X(cy - w.b));
                point(context, X(cx + w.a), X(cy - w.b));
            }
            moved = w.Step(&decreased) || decreased;
        }
        point(context, cx, X(cy - w.b));
        point(context, cx, X(cy + w.b));
    } else {
        point(context, cx, X(cy - big));
        point(context, cx, X(cy + big));
        bool moved = w.Step(&decreased) || decreased;
        while (w.a > 0) {
            if (moved) {
                point(context, X(cx + w.b), X(cy - w.a));
                point(context, X(cx + w.b), X(cy + w.a));
                point(context, X(cx - w.b), X(cy - w.a));
                point(context, X(cx - w.b), X(cy + w.a));
            }
            moved = w.Step(&decreased) || decreased;
        }
        point(context, X(cx - w.b), cy);
        point(context, X(cx + w.b), cy);
    }
}

// rows is indexed by the row number itself. A row outside the area, a row already marked, or a
// span that misses the area in x returns false without marking. Otherwise the span is clamped,
// with right inclusive (hence area.right - 1), and the row is marked. Example: left = -5, right =
// 3 in area 0..10 gives 0..3.
bool CutShapeSpan(const IntRect &area, std::vector<uint8_t> &rows, int row, int *left, int *right) {
    if (row < area.top || row >= area.bottom || rows[static_cast<size_t>(row)] != 0 || *right < area.left ||
        *left >= area.right) {
        return false;
    }
    *left = std::max(*left, area.left);
    *right = std::min(*right, area.right - 1);
    rows[static_cast<size_t>(row)] = 1;
    return true;
}

#include "rezov/soft/lines.h"

#include <algorithm>
#include <cstdlib>

#include "rezov/base/float_to_int.h"
#include "rezov/soft/blend_rules.h"

namespace {

struct LineEnds {
    int32_t x1, y1, x2, y2;
};

// Clips the end points to area: the first ends inside it, the second at most
// one pixel beyond it. False when the area is empty or the line's bounding box
// misses it.
bool ClipLineEnds(LineEnds *line, const IntRect &area) {
    const int32_t l = area.left;
    const int32_t t = area.top;
    const int32_t r = area.right;
    const int32_t b = area.bottom;
    int32_t x1 = line->x1;
    int32_t y1 = line->y1;
    int32_t x2 = line->x2;
    int32_t y2 = line->y2;
    if (l >= r || t >= b) {
        return false;
    }
    if (std::max(x1, x2) < l || std::max(y1, y2) < t || std::min(x1, x2) > r - 1 || std::min(y1, y2) > b - 1) {
        return false;
    }
    // Slopes and intercepts from the unclipped end points.
    const double dxd = static_cast<double>(x2) - static_cast<double>(x1);
    const double dyd = static_cast<double>(y2) - static_cast<double>(y1);
    const double m = y1 == y2 ? 0.0 : dxd / dyd;
    const double k = x1 == x2 ? 0.0 : dyd / dxd;
    const double bx = x1 - y1 * m;
    const double by = y1 - x1 * k;

    if (x1 < l || x1 >= r) {
        x1 = x1 < l ? l : r - 1;
        y1 = TruncateToInt(x1 * k + by);
    }
    if (x2 < l || x2 >= r) {
        x2 = x2 < l ? l - 1 : r;
        y2 = TruncateToInt(x2 * k + by);
    }
    if (y1 < t || y1 >= b) {
        y1 = y1 < t ? t : b - 1;
        x1 = TruncateToInt(y1 * m + bx);
    }
    if (y2 < t || y2 >= b) {
        y2 = y2 < t ? t - 1 : b;
        x2 = TruncateToInt(y2 * m + bx);
    }
    line->x1 = std::clamp(x1, l, r - 1);
    line->y1 = std::clamp(y1, t, b - 1);
    line->x2 = std::clamp(x2, l - 1, r);
    line->y2 = std::clamp(y2, t - 1, b);
    return true;
}

// Steps `count` pixels along the major axis, moving one minor step whenever the
// error reaches `count`. The minor coordinate can end one step outside the draw
// area at the clipped second end point; the line stops before reaching
// `minorStop` so that no pixel outside the area is written.
template <class Rule>
void StepLine(uint8_t *at, int count, int minorDelta, ptrdiff_t majorStep, ptrdiff_t minorStep, int32_t minor,
              int32_t minorDir, int32_t minorStop, const Rule &rule) {
    int error = count / 2;
    for (int i = 0; i < count; ++i) {
        BlendPixel(at, rule);
        at += majorStep;
        error += minorDelta;
        if (error >= count) {
            error -= count;
            at += minorStep;
            minor += minorDir;
            if (minor == minorStop) {
                return;
            }
        }
    }
}

} // namespace

void MemImg_DrawLine(MEMIMG *target, int x1, int y1, int x2, int y2, uint32_t color) {
    if (!MemImg_IsValid(target)) {
        return;
    }
    const MemImgBase *base = target->Base;
    // The rules write 16- or 32-bit pixels; palette pixels are one byte.
    if (base->UsePalette == 1) {
        return;
    }
    const IntRect area = DrawAreaWithin(target->Width, target->Height);
    LineEnds line = {x1, y1, x2, y2};
    if (!ClipLineEnds(&line, area)) {
        return;
    }
    const int32_t dx = line.x2 - line.x1;
    const int32_t dy = line.y2 - line.y1;
    if (dx == 0 && dy == 0) {
        return;
    }
    const int bytesPerPixel = MemImgBytesPerPixel(target);
    const ptrdiff_t stepX = dx < 0 ? -bytesPerPixel : bytesPerPixel;
    const ptrdiff_t stepY = dy < 0 ? -ptrdiff_t{base->Pitch} : ptrdiff_t{base->Pitch};
    const int32_t dirX = dx < 0 ? -1 : 1;
    const int32_t dirY = dy < 0 ? -1 : 1;
    const int adx = std::abs(dx);
    const int ady = std::abs(dy);
    uint8_t *start = target->Pixels + ptrdiff_t{line.y1} * base->Pitch + ptrdiff_t{line.x1} * bytesPerPixel;
    // The major axis stays inside the area by construction; only the minor axis
    // can reach the second end point when that lies outside.
    const bool xMajor = adx >= ady;
    const int32_t minor = xMajor ? line.y1 : line.x1;
    const int32_t minorEnd = xMajor ? line.y2 : line.x2;
    const int32_t minorLow = xMajor ? area.top : area.left;
    const int32_t minorHigh = xMajor ? area.bottom : area.right;
    const int32_t minorDir = xMajor ? dirY : dirX;
    // A stop value that stepping never reaches when the end point lies inside.
    const int32_t minorStop = (minorEnd < minorLow || minorEnd >= minorHigh) ? minorEnd : minorEnd + minorDir;
    WithColorRule(base->ColorType, color, [&](const auto &rule) {
        if (xMajor) {
            StepLine(start, adx, ady, stepX, stepY, minor, minorDir, minorStop, rule);
        } else {
            StepLine(start, ady, adx, stepY, stepX, minor, minorDir, minorStop, rule);
        }
    });
}

void MemImg_LinePixels(const IntRect &area, int x1, int y1, int x2, int y2, void (*pixel)(void *, int, int),
                       void *context) {
    LineEnds line = {x1, y1, x2, y2};
    if (!ClipLineEnds(&line, area)) {
        return;
    }
    const int32_t dx = line.x2 - line.x1;
    const int32_t dy = line.y2 - line.y1;
    if (dx == 0 && dy == 0) {
        return;
    }
    // The stepping of StepLine over coordinates instead of pixel addresses.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int count = xMajor ? std::abs(dx) : std::abs(dy);
    const int minorDelta = xMajor ? std::abs(dy) : std::abs(dx);
    const int32_t dirX = dx < 0 ? -1 : 1;
    const int32_t dirY = dy < 0 ? -1 : 1;
    const int32_t minorEnd = xMajor ? line.y2 : line.x2;
    const int32_t minorLow = xMajor ? area.top : area.left;
    const int32_t minorHigh = xMajor ? area.bottom : area.right;
    const int32_t minorDir = xMajor ? dirY : dirX;
    const int32_t minorStop = (minorEnd < minorLow || minorEnd >= minorHigh) ? minorEnd : minorEnd + minorDir;
    int32_t x = line.x1;
    int32_t y = line.y1;
    int32_t &major = xMajor ? x : y;
    int32_t &minor = xMajor ? y : x;
    const int32_t majorDir = xMajor ? dirX : dirY;
    int error = count / 2;
    for (int i = 0; i < count; ++i) {
        pixel(context, x, y);
        major += majorDir;
        error += minorDelta;
        if (error >= count) {
            error -= count;
            minor += minorDir;
            if (minor == minorStop) {
                return;
            }
        }
    }
}

void MemImg_DrawLineList(MEMIMG *target, const MemImgLineRecord *records, int count) {
    for (int i = 0; i < count; ++i) {
        const MemImgLineRecord &record = records[i];
        MemImg_DrawLine(target, record.x1, record.y1, record.x2, record.y2, record.color);
    }
}

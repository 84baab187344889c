#include "rezov/soft/circle_oval.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "rezov/base/memory.h"
#include "rezov/soft/blend_rules.h"

namespace {

// Targets whose pixels the colour rules can address: colour type 0 or 1
// without palette, and no 16-bit image with alpha (4 bytes a pixel).
bool DrawableTarget(const MEMIMG *target) {
    if (!MemImg_IsValid(target)) {
        return false;
    }
    const MemImgBase *base = target->Base;
    return base->UsePalette != 1 && !(base->ColorType == 0 && base->UseAlpha == 1);
}

// False when the rectangle [left, right] x [top, bottom] (inclusive) misses the area.
bool Touches(const IntRect &area, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return area.left < area.right && area.top < area.bottom && right >= area.left && left < area.right &&
           bottom >= area.top && top < area.bottom;
}

// Fills spans of whole rows, each row at most once per call: a row table of
// one byte per row up to the draw area's bottom, taken from the layer's heap.
class RowFiller {
public:
    RowFiller(MEMIMG *target, const IntRect &area) : target_(target), area_(area) {
        rows_ = static_cast<uint8_t *>(DXCALLOC(static_cast<size_t>(area.bottom)));
    }
    ~RowFiller() { DXFREE(rows_); }
    RowFiller(const RowFiller &) = delete;
    RowFiller &operator=(const RowFiller &) = delete;

    bool Allocated() const { return rows_ != nullptr; }

    // Blends columns xl to xr (inclusive) of row y, clipped to the draw area,
    // unless the row lies outside it or was filled before.
    template <class Rule> void Fill(int64_t y, int64_t xl, int64_t xr, const Rule &rule) {
        if (y < area_.top || y >= area_.bottom || xr < area_.left || xl >= area_.right || rows_[y] != 0) {
            return;
        }
        rows_[y] = 1;
        const int64_t first = std::max<int64_t>(xl, area_.left);
        const int64_t last = std::min<int64_t>(xr, area_.right - 1);
        uint8_t *at = target_->Pixels + y * target_->Base->Pitch + first * (Rule::kBits / 8);
        BlendRow(at, static_cast<int>(last - first + 1), rule);
    }

private:
    MEMIMG *target_;
    IntRect area_;
    uint8_t *rows_ = nullptr;
};

// The stepping of the ovals along the longer radius R: L falls from R, S
// rises from 0 as the fraction F reaches K = R * R / r. 64-bit, so radii of
// any int32 size step exactly as smaller ones do.
struct OvalStepper {
    int64_t r;
    int64_t k;
    int64_t l;
    int64_t s = 0;
    int64_t f = 0;
    int64_t e1;
    int64_t e2;

    OvalStepper(int64_t longRadius, int64_t shortRadius)
        : r(shortRadius), k(longRadius * longRadius / shortRadius), l(longRadius), e1(3 - 2 * longRadius),
          e2(3 - 4 * longRadius) {}

    // One step; true when it raised S.
    bool Step() {
        if (e1 < 0) {
            const bool raised = Advance();
            e1 += 4 * s + 2;
            e2 += 4 * s;
            return raised;
        }
        --l;
        if (e2 >= 0) {
            e1 -= 4 * l;
            e2 += 2 - 4 * l;
            return false;
        }
        const bool raised = Advance();
        e1 += 4 * (s - l) + 2;
        e2 += 4 * (s - l) + 2;
        return raised;
    }

private:
    bool Advance() {
        f += r;
        if (f < k) {
            return false;
        }
        f -= k;
        ++s;
        return true;
    }
};

template <class Rule>
void OvalOutline(MEMIMG *target, const IntRect &area, int64_t x, int64_t y, int64_t a, int64_t b, const Rule &rule) {
    const bool wide = a >= b;
    const int64_t bytes = Rule::kBits / 8;
    const auto plot = [&](int64_t px, int64_t py) {
        if (px >= area.left && px < area.right && py >= area.top && py < area.bottom) {
            BlendPixel(target->Pixels + py * target->Base->Pitch + px * bytes, rule);
        }
    };
    // A point (long, short) of the stepping, as offsets from the centre.
    const auto point = [&](int64_t along, int64_t across) {
        if (wide) {
            plot(x + along, y + across);
        } else {
            plot(x + across, y + along);
        }
    };
    OvalStepper step(wide ? a : b, wide ? b : a);
    point(-step.l, 0);
    point(step.l, 0);
    const auto stepMoved = [&] {
        const int64_t before = step.l;
        return step.Step() || step.l != before;
    };
    for (bool moved = stepMoved(); step.l > 0; moved = stepMoved()) {
        if (!moved) {
            continue;
        }
        if (step.s == 0) {
            point(-step.l, 0);
            point(step.l, 0);
        } else if (wide) {
            point(-step.l, step.s);
            point(step.l, step.s);
            point(-step.l, -step.s);
            point(step.l, -step.s);
        } else {
            point(step.l, -step.s);
            point(step.l, step.s);
            point(-step.l, -step.s);
            point(-step.l, step.s);
        }
    }
    point(0, -step.s);
    point(0, step.s);
}

template <class Rule> void OvalFilled(RowFiller &rows, int64_t x, int64_t y, int64_t a, int64_t b, const Rule &rule) {
    if (a >= b) {
        // Wide: rows from the centre outward, L the half-width.
        OvalStepper step(a, b);
        rows.Fill(y, x - a, x + a, rule);
        for (;;) {
            const bool raised = step.Step();
            if (step.l < 0) {
                return;
            }
            if (raised) {
                rows.Fill(y + step.s, x - step.l, x + step.l, rule);
                rows.Fill(y - step.s, x - step.l, x + step.l, rule);
            }
        }
    }
    // Tall: rows from both ends inward, S the half-width; the centre row comes
    // twice at the end and the row table drops the second.
    OvalStepper step(b, a);
    while (step.l >= 0) {
        if (step.e1 >= 0) {
            rows.Fill(y - step.l, x - step.s, x + step.s, rule);
            rows.Fill(y + step.l, x - step.s, x + step.s, rule);
        }
        step.Step();
    }
}

} // namespace

int MemImg_FillFixedCircle(MEMIMG *target, int cx, int cy, int radius, uint32_t color, int, int, int) {
    if (!DrawableTarget(target)) {
        return 0;
    }
    const IntRect area = DrawAreaWithin(target->Width, target->Height);
    if (!Touches(area, int64_t{cx} - radius, int64_t{cy} - radius, int64_t{cx} + radius, int64_t{cy} + radius)) {
        return 0;
    }
    RowFiller rows(target, area);
    if (!rows.Allocated()) {
        return 0;
    }
    WithColorRule(target->Base->ColorType, color, [&](const auto &rule) {
        // Bresenham's circle: each step gives whole rows; a row reached twice is filled once.
        int64_t a = 0;
        int64_t b = radius;
        int64_t d = 3 - 2 * b;
        while (b >= a) {
            rows.Fill(cy + a, cx - b, cx + b, rule);
            rows.Fill(cy - a, cx - b, cx + b, rule);
            if (d >= 0) {
                rows.Fill(cy + b, cx - a, cx + a, rule);
                rows.Fill(cy - b, cx - a, cx + a, rule);
                d += 4 - 4 * b;
                --b;
            }
            d += 4 * a + 6;
            ++a;
        }
    });
    return 0;
}

void MemImg_DrawOval(MEMIMG *target, int x, int y, int rx, int ry, uint32_t color, int fillFlag, int, int) {
    if (rx == 0 || ry == 0 || !DrawableTarget(target)) {
        return;
    }
    const int64_t a = std::abs(int64_t{rx});
    const int64_t b = std::abs(int64_t{ry});
    const IntRect area = DrawAreaWithin(target->Width, target->Height);
    if (!Touches(area, x - a, y - b, x + a, y + b)) {
        return;
    }
    if (fillFlag == 0) {
        WithColorRule(target->Base->ColorType, color,
                      [&](const auto &rule) { OvalOutline(target, area, x, y, a, b, rule); });
        return;
    }
    RowFiller rows(target, area);
    if (!rows.Allocated()) {
        return;
    }
    WithColorRule(target->Base->ColorType, color, [&](const auto &rule) { OvalFilled(rows, x, y, a, b, rule); });
}

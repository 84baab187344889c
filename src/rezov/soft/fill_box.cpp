/*
 * Fills a rectangle of a 16- or 32-bit target with one colour under the current blend rule. The
 * box is put in corner order, clipped to the draw area, and then blended one row at a time with
 * the rule that WithColorRule picks.
 */
#include "rezov/soft/fill_box.h"

#include <algorithm>

#include "rezov/soft/blend_rules.h"

void MemImg_FillBox(MEMIMG *target, const IntRect *rect, uint32_t color) {
    if (!MemImg_IsValid(target)) {
        return;
    }
    const MemImgBase *base = target->Base;
    if (base->UsePalette == 1 || base->UseAlpha == 1) {
        return;
    }
    IntRect box = {0, 0, target->Width, target->Height};
    if (rect != nullptr) {
        // Swapped corners are reordered, so left 10 and right 2 become the span 2 to 10, with the
        // right edge exclusive.
        box = {std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
               std::max(rect->top, rect->bottom)};
    }
    const IntRect area = DrawAreaWithin(target->Width, target->Height);
    ClipRect(&box, &area);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    if (width == 0 || height == 0) {
        return;
    }
    const int step = MemImgBytesPerPixel(target);
    // The products are taken in ptrdiff_t so that large pitches or coordinates cannot overflow
    // int.
    uint8_t *row = target->Pixels + ptrdiff_t{box.top} * base->Pitch + ptrdiff_t{box.left} * step;
    // When the colour type or the blend mode draws nothing, the lambda is never called and no
    // pixel changes.
    WithColorRule(base->ColorType, color, [&](const auto &rule) {
        for (int y = 0; y < height; ++y, row += base->Pitch) {
            BlendRow(row, width, rule);
        }
    });
}

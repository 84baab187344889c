// Drawing one picture: the values in force between start and target, the
// effects' offsets, the anchor, the map tie and loop wrap, the point zoom,
// culling, the draw state and the draw calls with an additive second pass.
#include <algorithm>
#include <cmath>

#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_layer.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "game/text/layer_graphs.h"
#include "game/text/text_values.h"

using namespace picture_layer;

namespace {

// Angles are held in tenths of a degree; 1800 tenths make pi radians, so an angle of 900 becomes
// about 1.5708.
constexpr double kTenthsToRadians = 3.1415926535 / 1800;
// The layer's blend mode of each picture blend kind.
constexpr int32_t kBlendModes[15] = {1, 2, 3, 11, 10, 1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
// Anchor fractions of the drawn size, in halves.
constexpr int32_t kAnchorHalvesX[7] = {0, 1, 0, 2, 2, 1, 1};
// Each anchor 0 to 6 picks how many halves of the drawn width and height are subtracted from the
// position. Anchor 1 subtracts half of each, so the position is the centre; anchor 3 subtracts the
// whole width and no height, so the position is the top-right corner.
constexpr int32_t kAnchorHalvesY[7] = {0, 1, 2, 0, 2, 0, 2};

// An anchor outside 0 to 6 subtracts nothing, so the position is the top-left corner.
double AnchorFraction(const int32_t (&halves)[7], int32_t anchor) {
    return anchor >= 0 && anchor <= 6 ? halves[anchor] / 2.0 : 0.0;
}

// The value of a running effect.
double Current(int32_t target, int32_t start, int32_t framesLeft, int32_t frames) {
    // The value moves linearly from start to target as framesLeft counts down. With target 200,
    // start 100, frames 10 and framesLeft 4: 200 - 4 * 100 / 10 = 160. A frame count below 1
    // counts as 1, and the division is done in double, so fractions are kept.
    return target - static_cast<double>(framesLeft) * (static_cast<double>(target) - start) / std::max(frames, 1);
}

// Shifts of 16, 8 and 0 give the three channels, in the order the offset arrays use.
int32_t Channel(int32_t packed, int shift) {
    return (packed >> shift) & 0xFF;
}

// Per-channel colour offsets of the flash, second flash, tint and blink.
std::array<int32_t, 3> EffectColourOffsets(const Game_Picture &p) {
    // A channel of 100 is neutral. (channel - 100) * 2.55 turns the difference into steps of 0 to
    // 255, so a channel of 150 is worth 127.5 before doubling.
    std::array<int32_t, 3> offsets{};
    for (size_t c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * static_cast<int>(c);
        double sum = 0;
        if (p.flashFramesLeft >= 1) {
            // The flash starts at double strength when framesLeft equals flashFrames and fades to
            // zero. With channel 150, 20 frames and 10 left: 2.55 * 50 * 2 * 10 / 20 = 127.5,
            // truncated to 127.
            sum += std::trunc(2.55 * (Channel(p.flashColour, shift) - 100) * 2 * p.flashFramesLeft /
                              std::max(p.flashFrames, 1));
        }
        if (p.flash2FramesLeft >= 1) {
            // A flash of one frame has no half-length: it adds nothing.
            const int32_t h = p.flash2Frames / 2;
            // g rises from 0 to 1 and falls back over the second flash. With 20 frames, h is 10:
            // 20 or 0 frames left give 0, 10 left gives 1, and 15 left gives 0.5.
            const double g = h > 0 ? static_cast<double>(h - std::abs(p.flash2FramesLeft - h)) / h : 0.0;
            sum += 2.55 * (Channel(p.flash2Colour, shift) - 100) * g;
        }
        const int32_t tintChannel = Channel(p.tint, shift);
        // A finished tint adds its full target offset at double scale, so a channel of 150 adds
        // 255.
        if (p.tintFramesLeft < 1) {
            sum += 2.55 * 2 * (tintChannel - 100);
        } else {
            // While the tint runs, change is the part of the step from tintStart to tint still to
            // come. With tint 150, start 100, 10 frames and 5 left: change is 25, and the sum
            // gains 5.1 * (50 - 25) = 127.5.
            const float change = static_cast<float>(p.tintFramesLeft) *
                                 static_cast<float>(tintChannel - Channel(p.tintStart, shift)) /
                                 static_cast<float>(std::max(p.tintFrames, 1));
            sum += 2.55f * 2.0f * (static_cast<float>(tintChannel - 100) - change);
        }
        // The flash, the second flash and the tint are summed before a single truncation. The
        // blink is truncated on its own and added afterwards.
        int32_t offset = static_cast<int32_t>(std::trunc(sum));
        if (p.blinkPeriod >= 1) {
            // In mode 0, g is |counter - period|, so it is full at counter 0 and zero at counter
            // equal to the period. Other modes fall as period - counter. With period 10 and
            // counter 3, both modes give 7.
            const int32_t g =
                p.blinkMode == 0 ? std::abs(p.blinkCounter - p.blinkPeriod) : p.blinkPeriod - p.blinkCounter;
            offset +=
                static_cast<int32_t>(std::trunc(2.55 * 2 * (Channel(p.blinkColour, shift) - 100) * g / p.blinkPeriod));
        }
        offsets[c] = offset;
    }
    return offsets;
}

double Clamp(double value, double limit) {
    return std::clamp(value, -limit, limit);
}

} // namespace

// With draw false, the method still updates text.positionX/Y, drawnBounds, drawnCorners,
// drawOffsetX/Y and the frame guard. It leaves before changing any draw state, and it also leaves
// early when the cell, the opacity or the screen test fails.
void Game_Picture::Draw(bool draw) {
    if (erased || hidden) {
        return;
    }
    // While erasing, the start values are pinned to their targets, so corners, position, zoom and
    // angle stop moving. Opacity keeps fading through the erase branch below.
    if (erasing) {
        cornerXStart = cornerX;
        cornerYStart = cornerY;
        xStart = x;
        yStart = y;
        zoomXStart = zoomX;
        zoomYStart = zoomY;
        angleStart = angle;
    }
    // This writes the member, so nowI and nowD and the later divisions by dur never divide by
    // zero.
    if (frames < 1) {
        frames = 1;
    }
    // A negative framesLeft counts as 0, so every value rests at its target. nowI truncates:
    // target 10, start 0, rem 1, dur 3 gives 10 + (-10) * 1 / 3 = 7.
    const int64_t rem = std::max(framesLeft, 0);
    const int64_t dur = frames;
    const auto nowI = [rem, dur](int64_t target, int64_t start) { return target + (start - target) * rem / dur; };
    const auto nowD = [rem, dur](double target, double start) {
        return target + (start - target) * static_cast<double>(rem) / static_cast<double>(dur);
    };
    // s converts game pixels to screen pixels. Geometry is worked out in game pixels and
    // multiplied by s at the draw calls, except the text origin, which is scaled early.
    const int32_t s = std::max(PixelScale, 1);

    // Effects: colour offsets, shift, shake and point zoom.
    const std::array<int32_t, 3> off = EffectColourOffsets(*this);
    double sx = Current(shiftX, shiftXStart, shiftFramesLeft, shiftFrames);
    double sy = Current(shiftY, shiftYStart, shiftFramesLeft, shiftFrames);
    // The parity of shakeCount sets the direction of each swing. Within a swing the offset ramps
    // up to the shake size over the half period, then back down. With shakeX 8 and half 4, counter
    // 2 gives 4 and counter 6 gives 8 - 8 * 2 / 4 = 4, in integer math.
    if (shakeCount >= 1) {
        const int64_t sign = shakeCount % 2 == 1 ? 1 : -1;
        const int64_t k = shakeCounter;
        const int64_t half = std::max(shakeHalfPeriod, 1);
        if (k < half) {
            sx += static_cast<double>(sign * (k * shakeX / half));
            sy += static_cast<double>(sign * (k * shakeY / half));
        } else {
            sx += static_cast<double>(sign * (shakeX - shakeX * (k - half) / half));
            sy += static_cast<double>(sign * (shakeY - shakeY * (k - half) / half));
        }
    }
    int32_t pointPx = 0, pointPy = 0, pp = 100;
    // When both the percent and its start are 100, pp stays 100 and the point zoom below has no
    // effect.
    if (pointPercent != 100 || pointPercent != pointPercentStart) {
        pointPx = static_cast<int32_t>(Current(pointX, pointXStart, pointFramesLeft, pointFrames));
        pointPy = static_cast<int32_t>(Current(pointY, pointYStart, pointFramesLeft, pointFrames));
        pp = static_cast<int32_t>(Current(pointPercent, pointPercentStart, pointFramesLeft, pointFrames));
    }

    // Zoom, angle, opacity and position in force.
    double zxT = zoomX, zxS = zoomXStart, zyT = zoomY, zyS = zoomYStart;
    // The extra zoom multiplies start and target alike, so it does not disturb the main zoom's own
    // timing. An extra zoom of 50 halves both.
    if (extraZoomActive) {
        const double ex = Current(extraZoomX, extraZoomXStart, extraZoomFramesLeft, extraZoomFrames) / 100;
        const double ey = Current(extraZoomY, extraZoomYStart, extraZoomFramesLeft, extraZoomFrames) / 100;
        zxT *= ex;
        zxS *= ex;
        zyT *= ey;
        zyS *= ey;
    }
    // q is a triangle wave: 0 at counter 0, pulsePeriod at counter equal to the period, then
    // falling again. The pulse adds pulseX * q / period percentage points to the zoom.
    if (pulsePeriod != 0 && pulseCounter >= 0) {
        const double q = pulsePeriod - std::abs(pulseCounter - pulsePeriod);
        zxT += pulseX * q / pulsePeriod;
        zxS += pulseX * q / pulsePeriod;
        zyT += pulseY * q / pulsePeriod;
        zyS += pulseY * q / pulsePeriod;
    }
    int64_t aT = angle, aS = angleStart, oT = opacity, oS = opacityStart;
    // Adding the offsets to both ends shifts the whole angle and opacity moves without changing
    // their timing.
    if (offsetEffectsActive) {
        const auto angleOff =
            static_cast<int64_t>(Current(angleOffset, angleOffsetStart, angleOffsetFramesLeft, angleOffsetFrames));
        const auto opacityOff = static_cast<int64_t>(
            Current(opacityOffset, opacityOffsetStart, opacityOffsetFramesLeft, opacityOffsetFrames));
        aT += angleOff;
        aS += angleOff;
        oT += opacityOff;
        oS += opacityOff;
    }
    const double zx = nowD(zxT, zxS);
    const double zy = nowD(zyT, zyS);
    // The angle is interpolated as an integer in tenths of a degree and then converted to radians.
    const double angleNow = static_cast<double>(nowI(aT, aS)) * kTenthsToRadians;
    int64_t xT = static_cast<int64_t>(x), xS = static_cast<int64_t>(xStart);
    int64_t yT = static_cast<int64_t>(y), yS = static_cast<int64_t>(yStart);
    int64_t pivotDx = 0, pivotDy = 0;
    // The pivot shift (u, v) is turned by the current angle and scaled by the zoom percent, then
    // added to the position and to every corner. At angle 0 with u 10, v 0 and zoom 200, pivotDx
    // is 20.
    if (pivotShiftActive) {
        const double a = nowD(static_cast<double>(aT), static_cast<double>(aS)) * kTenthsToRadians;
        const double u = Current(pivotShiftX, pivotShiftXStart, pivotShiftFramesLeft, pivotShiftFrames);
        const double v = Current(pivotShiftY, pivotShiftYStart, pivotShiftFramesLeft, pivotShiftFrames);
        pivotDx = static_cast<int64_t>((std::cos(a) * u * zx - std::sin(a) * v * zy) / 100);
        pivotDy = static_cast<int64_t>((std::sin(a) * u * zx + std::cos(a) * v * zy) / 100);
        xT += pivotDx;
        xS += pivotDx;
        yT += pivotDy;
        yS += pivotDy;
    }

    // Placement.
    const bool rotated = !(aT == aS && aT % 3600 == 0);
    const bool plainImage = !isText && !isWindow && cornerMode == 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::array<double, 8> corners{}; // x, y pairs: top-left, top-right, bottom-left, bottom-right
    // Window pictures take their size from the division counts; images take it from their cell
    // size.
    int32_t w = isWindow ? divisionX : cellWidth;
    int32_t h = isWindow ? divisionY : cellHeight;
    // Each of the four corners is interpolated on its own, turned about their average, and then
    // scaled about that average by the zoom percent.
    if (cornerMode == 1 && !isText && !isWindow) {
        int64_t cx = 0, cy = 0;
        std::array<int64_t, 8> c{};
        for (size_t k = 0; k < 4; ++k) {
            c[k * 2] =
                nowI(static_cast<int64_t>(cornerX[k]) + pivotDx, static_cast<int64_t>(cornerXStart[k]) + pivotDx);
            c[k * 2 + 1] =
                nowI(static_cast<int64_t>(cornerY[k]) + pivotDy, static_cast<int64_t>(cornerYStart[k]) + pivotDy);
            cx += c[k * 2];
            cy += c[k * 2 + 1];
        }
        // The average uses integer division, so it truncates toward zero.
        cx /= 4;
        cy /= 4;
        const double cosA = std::cos(angleNow), sinA = std::sin(angleNow);
        for (size_t k = 0; k < 4; ++k) {
            const double dx = static_cast<double>(c[k * 2] - cx), dy = static_cast<double>(c[k * 2 + 1] - cy);
            // The turned point is truncated to whole pixels before the zoom scales it.
            const double turnedX = std::trunc(cx + cosA * dx - sinA * dy);
            const double turnedY = std::trunc(cy + sinA * dx + cosA * dy);
            corners[k * 2] = cx + (turnedX - cx) * zx / 100;
            corners[k * 2 + 1] = cy + (turnedY - cy) * zy / 100;
        }
    } else {
        // The start rectangle uses the previous cell size and the previous anchor, so a change of
        // image or anchor slides from the old placement. With x 100, anchor 1, width 64 and zoom
        // 100, targetLeft is 68.
        const int32_t ws = isWindow ? divisionX : previousCellWidth;
        const int32_t hs = isWindow ? divisionY : previousCellHeight;
        const int64_t targetLeft = xT - static_cast<int64_t>(AnchorFraction(kAnchorHalvesX, anchor) * w * zxT / 100);
        const int64_t startLeft =
            xS - static_cast<int64_t>(AnchorFraction(kAnchorHalvesX, previousAnchor) * ws * zxS / 100);
        const int64_t targetTop = yT - static_cast<int64_t>(AnchorFraction(kAnchorHalvesY, anchor) * h * zyT / 100);
        const int64_t startTop =
            yS - static_cast<int64_t>(AnchorFraction(kAnchorHalvesY, previousAnchor) * hs * zyS / 100);
        x1 = static_cast<double>(targetLeft + rem * (startLeft - targetLeft) / dur);
        y1 = static_cast<double>(targetTop + rem * (startTop - targetTop) / dur);
        // The size comes from the interpolated zoom, not from an interpolation between the two
        // anchored sizes.
        x2 = x1 + w * zx / 100;
        y2 = y1 + h * zy / 100;
    }
    // The unrotated rectangle as anchored, for text and turned images.
    const std::array<double, 4> anchored{x1 + sx, x2 + sx, y1 + sy, y2 + sy};
    double originX = 0, originY = 0; // a string picture's origin, screen pixels
    // The origin is the top-left corner. When turned, it is that corner rotated about the
    // rectangle's centre: hw and hh are the negative half sizes. It is then kept in screen pixels.
    if (isText) {
        originX = x1;
        originY = y1;
        if (angleNow != 0) {
            const double cx = x1 + (x2 - x1) / 2, cy = y1 + (y2 - y1) / 2;
            const double hw = -(x2 - x1) / 2, hh = -(y2 - y1) / 2;
            originX = cx + hw * std::cos(angleNow) - hh * std::sin(angleNow);
            originY = cy + hw * std::sin(angleNow) + hh * std::cos(angleNow);
        }
        originX *= s;
        originY *= s;
    }

    // Map tie and loop wrap.
    const auto shiftAxis = [&](bool xAxis, double delta) {
        if (isText) {
            (xAxis ? originX : originY) += delta * s;
        } else if (cornerMode == 1 && !isWindow) {
            for (size_t k = 0; k < 4; ++k) {
                corners[k * 2 + (xAxis ? 0 : 1)] += delta;
            }
        } else {
            (xAxis ? x1 : y1) += delta;
            (xAxis ? x2 : y2) += delta;
        }
    };
    // Gives, in game pixels, the coordinate tested for wrapping: the text origin, the average of
    // the corners, or the left or top edge.
    const auto leading = [&](bool xAxis) {
        if (isText) {
            return (xAxis ? originX : originY) / s;
        }
        if (cornerMode == 1 && !isWindow) {
            const size_t o = xAxis ? 0 : 1;
            return (corners[o] + corners[2 + o] + corners[4 + o] + corners[6 + o]) / 4;
        }
        return xAxis ? x1 : y1;
    };
    // Only read by wrap, which runs only after followsMap has filled this from the map scroll.
    MapScrollState scroll;
    const auto wrap = [&](bool xAxis) {
        if (!(xAxis ? scroll.loopX : scroll.loopY)) {
            return;
        }
        // m is the map's length in pixels. With a 640-pixel screen and m of 320, g is 320 and the
        // lower limit is -160; when the map is longer than the screen, the limit is 0.
        const double m = static_cast<double>(xAxis ? scroll.width : scroll.height) * TileSize;
        const double screen = xAxis ? ScreenWidth : ScreenHeight;
        const int64_t g = static_cast<int64_t>(screen - m);
        const double lower = g / 2 >= 0 ? -static_cast<double>(g / 2) : 0.0;
        // Each pass moves the picture at most one map length toward the range from lower to the
        // screen edge. drawOffsetX/Y keep the total moved.
        for (int pass = 0; pass < 2; ++pass) {
            int32_t &count = xAxis ? drawOffsetX : drawOffsetY;
            if (leading(xAxis) < lower) {
                shiftAxis(xAxis, m);
                count += static_cast<int32_t>(m);
            } else if (leading(xAxis) > screen) {
                shiftAxis(xAxis, -m);
                count -= static_cast<int32_t>(m);
            }
        }
    };
    // The offsets restart from zero on each draw. The picture moves against the map scroll, and
    // corner images wrap later, after the point zoom.
    if (followsMap) {
        drawOffsetX = drawOffsetY = 0;
        scroll = Services().MapScroll();
        shiftAxis(true, -(scroll.scrollX / 4));
        shiftAxis(false, -(scroll.scrollY / 4));
        if (!(cornerMode == 1 && !isWindow && !isText)) {
            wrap(true);
            wrap(false);
        }
    }

    // Point zoom and shift.
    const auto zoomX = [&](double p, double scale) {
        return sx * scale + p + (pp - 100) * (p - pointPx * scale) / 100;
    };
    const auto zoomY = [&](double p, double scale) {
        return sy * scale + p + (pp - 100) * (p - pointPy * scale) / 100;
    };
    if (isText) {
        originX = zoomX(originX, s);
        originY = zoomY(originY, s);
        text.positionX = static_cast<float>(originX);
        text.positionY = static_cast<float>(originY);
        drawnBounds = anchored;
    } else if (cornerMode == 1 && !isWindow) {
        for (size_t k = 0; k < 4; ++k) {
            corners[k * 2] = zoomX(corners[k * 2], 1);
            corners[k * 2 + 1] = zoomY(corners[k * 2 + 1], 1);
        }
        if (followsMap) {
            wrap(true);
            wrap(false);
        }
        // Outline order: top-left, top-right, bottom-right, bottom-left.
        drawnCorners = {corners[0], corners[1], corners[2], corners[3], corners[6], corners[7], corners[4], corners[5]};
        drawnBounds = {std::min({corners[0], corners[2], corners[4], corners[6]}),
                       std::max({corners[0], corners[2], corners[4], corners[6]}),
                       std::min({corners[1], corners[3], corners[5], corners[7]}),
                       std::max({corners[1], corners[3], corners[5], corners[7]})};
    } else {
        x1 = zoomX(x1, 1);
        x2 = zoomX(x2, 1);
        y1 = zoomY(y1, 1);
        y2 = zoomY(y2, 1);
        // For turned images the bounds are the unturned anchored rectangle, without the map tie or
        // the point zoom.
        drawnBounds = rotated && !isWindow ? anchored : std::array<double, 4>{x1, x2, y1, y2};
    }

    // Tests: the cell, the opacity, the software limits and the screen.
    int64_t cell = 0;
    // Cells are numbered from 1. A number past the end becomes the last cell, and 0 or below draws
    // nothing.
    if (!isText && !isWindow) {
        cell = animStep > 0 ? animPattern : pattern;
        const uint64_t cells = cellGraphs.size();
        if (static_cast<uint64_t>(cell) >= cells) {
            cell = static_cast<int64_t>(cells);
        }
        if (cell < 1) {
            return;
        }
    }
    // Nothing is drawn below opacity 1, but the bounds and positions above are already updated.
    if (nowI(oT, oS) < 1) {
        return;
    }
    // In this mode, coordinates are held within ±20000 across and ±16000 down.
    if (SoftModeFlag == 1) {
        x1 = Clamp(x1, 20000);
        x2 = Clamp(x2, 20000);
        y1 = Clamp(y1, 16000);
        y2 = Clamp(y2, 16000);
        for (size_t k = 0; k < 4; ++k) {
            corners[k * 2] = Clamp(corners[k * 2], 20000);
            corners[k * 2 + 1] = Clamp(corners[k * 2 + 1], 16000);
        }
    }
    // Only plain, unturned images are culled: those wholly right of or below the screen in game
    // pixels, left of 0, or above -10. Text, windows, corner images and turned images always pass
    // this test.
    if (plainImage && !rotated &&
        (std::min(x1, x2) > ScreenWidth / s || std::min(y1, y2) > ScreenHeight / s || std::max(x1, x2) < 0 ||
         std::max(y1, y2) < -10)) {
        return;
    }
    if (!draw) {
        return;
    }

    // Draw state.
    if (ScreenMaskLayer.created == 1) {
        SetScreenMaskEnabled(useMask);
    }
    // Restored from the game's sampling mode after the draw.
    if (nearestSampling == 1) {
        SetSamplingMode(0);
    }
    // Blend kinds outside 0 to 14 are clamped to the table's ends.
    const int32_t blend = kBlendModes[std::clamp(blendMode, 0, 14)];
    // drawnOpacity records the interpolated opacity before any erase fade replaces it.
    int32_t o = static_cast<int32_t>(std::trunc(nowD(static_cast<double>(oT), static_cast<double>(oS))));
    SetBlendModeParameter(blend, o);
    drawnOpacity = o;
    // An erase fades from the target opacity to 0 as rem counts down: 255 with 5 of 10 frames left
    // gives 127.
    if (erasing && !erased) {
        o = static_cast<int32_t>(oT * rem / dur);
        SetBlendModeParameter(blend, o);
    }
    std::array<int32_t, 3> base{255, 255, 255};
    // Negative ids under data version 306 or later are darkened by negative screen tone channels:
    // a tone of -55 gives a base of 200, and a positive tone leaves 255.
    if (id < 0 && GameInfo.numbers[kNumberDataVersion] >= 306) {
        for (size_t c = 0; c < 3; ++c) {
            const int32_t tone = GlobalSystemState.currentTone[c];
            if (tone <= 0) {
                base[c] = 255 + tone;
            }
        }
    }
    const std::array<int64_t, 3> colourNow{nowI(colourR, colourRStart), nowI(colourG, colourGStart),
                                           nowI(colourB, colourBStart)};
    std::array<int32_t, 3> bright{};
    for (size_t c = 0; c < 3; ++c) {
        // The colour plus the effect offset is capped at 255 and then scaled by the base. Colour
        // -100 with base 200 gives 155 * 200 / 255 = 121.
        const int64_t v = std::min<int64_t>(255, 255 + colourNow[c] + off[c]);
        bright[c] = static_cast<int32_t>(v * base[c] / 255);
    }
    SetDrawBright(bright[0], bright[1], bright[2]);

    // The draw itself, once or twice.
    const int32_t version = GameInfo.numbers[kNumberDataVersion];
    // Both passes draw the same geometry; only brightness and blend change between them.
    const auto drawOnce = [&] {
        if (isWindow) {
            DrawWindowPicture(x1, y1, x2, y2, angleNow);
            return;
        }
        if (isText) {
            text.Render(true, angleNow, zx * 0.01 * pp / 100, zy * 0.01 * pp / 100);
            return;
        }
        // Cells are numbered from 1. A cut graph is made for each pass and deleted at its end.
        int32_t handle = cellGraphs[static_cast<size_t>(cell - 1)];
        const bool cut = cutEnabled != 0;
        if (cut) {
            handle = GraphRect(cutX, cutY, cutWidth, cutHeight, handle);
        }
        if (cornerMode == 1) {
            // drawnCorners are in game pixels, so each is multiplied by s.
            const float quad[8] = {static_cast<float>(drawnCorners[0] * s), static_cast<float>(drawnCorners[1] * s),
                                   static_cast<float>(drawnCorners[2] * s), static_cast<float>(drawnCorners[3] * s),
                                   static_cast<float>(drawnCorners[4] * s), static_cast<float>(drawnCorners[5] * s),
                                   static_cast<float>(drawnCorners[6] * s), static_cast<float>(drawnCorners[7] * s)};
            DrawQuad(quad, handle);
        } else if (std::abs(x2 - x1) < 1 || std::abs(y2 - y1) < 1) {
            // Under one game pixel: nothing to draw.
        } else if (!rotated) {
            DrawStretched(static_cast<int32_t>(x1 * s), static_cast<int32_t>(y1 * s), static_cast<int32_t>(x2 * s),
                          static_cast<int32_t>(y2 * s), handle);
        } else {
            const double centreX = (x1 + (x2 - x1) / 2) * s;
            const double centreY = (y1 + (y2 - y1) / 2) * s;
            // Version 230 and later pass separate x and y zooms about half the cell size. Older
            // versions use one zoom: zoomX unless it is exactly 100, in which case zoomY; for
            // example target zooms 100 and 150 give 150.
            if (version >= 230) {
                DrawTransformed(static_cast<float>(centreX), static_cast<float>(centreY), static_cast<float>(w / 2),
                                static_cast<float>(h / 2), static_cast<float>(zx * 0.01 * s * pp / 100),
                                static_cast<float>(zy * 0.01 * s * pp / 100), static_cast<float>(angleNow), handle);
            } else {
                const double zT = (zxT == 100.0 ? zyT : zxT) * pp / 100;
                const double zS = (zxS == 100.0 ? zyS : zxS) * pp / 100;
                DrawRotated(static_cast<float>(centreX), static_cast<float>(centreY), nowD(zT, zS) * 0.01 * s, angleNow,
                            handle);
            }
        }
        if (cut) {
            DeleteGraphHandle(handle);
        }
    };
    drawOnce();
    // A second pass runs when any channel's colour plus offset is above 0 at the start or the
    // target. It draws with the excess over 100 percent as the brightness, in blend mode 2, at the
    // same opacity.
    if (colourR + off[0] > 0 || colourRStart + off[0] > 0 || colourG + off[1] > 0 || colourGStart + off[1] > 0 ||
        colourB + off[2] > 0 || colourBStart + off[2] > 0) {
        // A colour above 100 percent brightens by adding.
        SetDrawBright(static_cast<int32_t>(std::max<int64_t>(0, colourNow[0] + off[0])),
                      static_cast<int32_t>(std::max<int64_t>(0, colourNow[1] + off[1])),
                      static_cast<int32_t>(std::max<int64_t>(0, colourNow[2] + off[2])));
        SetBlendModeParameter(2, o);
        drawOnce();
    }
    // Blend, brightness and sampling are reset so that later draws are unaffected.
    SetBlendModeParameter(0, 255);
    SetDrawBright(255, 255, 255);
    if (nearestSampling == 1) {
        SetSamplingMode(GetTextValueSource().GameSamplingMode());
    }
}

// A figure of 0 or more draws a shape in white. Otherwise the picture draws as a nine-cell window.
// Lines skip the size test, so flat lines still draw.
void Game_Picture::DrawWindowPicture(double x1, double y1, double x2, double y2, double angleNow) const {
    const int32_t s = std::max(PixelScale, 1);
    if (figure != 1 && (std::abs(x2 - x1) < 1 || std::abs(y2 - y1) < 1)) {
        return;
    }
    if (figure >= 0) {
        const int32_t X1 = static_cast<int32_t>(x1 * s), X2 = static_cast<int32_t>(x2 * s);
        const int32_t Y1 = static_cast<int32_t>(y1 * s), Y2 = static_cast<int32_t>(y2 * s);
        const uint32_t white = ScreenColour(255, 255, 255);
        switch (figure) {
        case 0:
            DrawBox(X1, Y1, X2, Y2, white, figureFilled);
            break;
        case 1:
            DrawLine(X1, Y1, X2, Y2, white, figureFilled);
            break;
        case 2:
            DrawOval((X1 + X2) / 2, (Y1 + Y2) / 2, std::abs(X2 - X1) / 2, std::abs(Y2 - Y1) / 2, white, figureFilled);
            break;
        // figureParam 1 draws a top edge with its point at the bottom centre, 2 a right edge
        // pointing left, 3 a left edge pointing right, and 4 a bottom edge pointing up. Any other
        // value draws nothing.
        case 3: {
            const int32_t m = (X1 + X2) / 2, n = (Y1 + Y2) / 2;
            switch (figureParam) {
            case 1:
                DrawTriangle(X1, Y1, X2, Y1, m, Y2, white, figureFilled);
                break;
            case 2:
                DrawTriangle(X2, Y1, X2, Y2, X1, n, white, figureFilled);
                break;
            case 3:
                DrawTriangle(X1, Y1, X1, Y2, X2, n, white, figureFilled);
                break;
            case 4:
                DrawTriangle(X1, Y2, X2, Y2, m, Y1, white, figureFilled);
                break;
            default:
                break;
            }
            break;
        }
        case 4:
        case 5: {
            // Digits ABCDEF: the first colour ABC, the second DEF, 29 per step.
            std::array<int32_t, 6> digits{};
            // The last six decimal digits are taken, the last digit going to the last slot. Each
            // is multiplied by 29 and capped at 255, so 900009 gives a first colour of (255, 0, 0)
            // and a second of (0, 0, 255).
            int32_t rest = figureParam;
            for (size_t i = 6; i-- > 0;) {
                digits[i] = std::min(255, 29 * std::abs(rest % 10));
                rest /= 10;
            }
            const bool across = figure == 4;
            const int32_t from = across ? X1 : Y1;
            const int32_t to = across ? X2 : Y2;
            // Draws one band per game pixel of span, stepping linearly from the first colour
            // toward the second. The remainder past n * s is filled with the second colour; when n
            // is 0, that fills the whole shape.
            const int32_t n = std::abs(to - from) / s;
            for (int32_t i = 0; i < n; ++i) {
                const auto mix = [&](size_t c) { return digits[c] - i * (digits[c] - digits[c + 3]) / n; };
                const uint32_t colour = ScreenColour(mix(0), mix(1), mix(2));
                const int32_t a = from + i * s, b = from + (i + 1) * s;
                if (across) {
                    DrawBox(a, Y1, b, Y2, colour, 1);
                } else {
                    DrawBox(X1, a, X2, b, colour, 1);
                }
            }
            const uint32_t last = ScreenColour(digits[3], digits[4], digits[5]);
            if (across) {
                DrawBox(X1 + n * s, Y1, X2, Y2, last, 1);
            } else {
                DrawBox(X1, Y1 + n * s, X2, Y2, last, 1);
            }
            break;
        }
        default:
            break;
        }
        return;
    }
    // Window cells run row by row in a 3-by-3 grid, from 0 at top-left to 8 at bottom-right.
    if (cellGraphs.size() < 9) {
        return;
    }
    // Nine cells: the corners at their size, the edges and centre over the rest.
    const int32_t l = static_cast<int32_t>(x1), t = static_cast<int32_t>(y1);
    const int32_t r = static_cast<int32_t>(x2), b = static_cast<int32_t>(y2);
    const int32_t cw = cellWidth, ch = cellHeight;
    const int32_t W = r - l, H = b - t;
    const auto stretch = [&](size_t cell, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        DrawStretched(ax * s, ay * s, bx * s, by * s, cellGraphs[cell]);
    };
    stretch(0, l, t, l + cw, t + ch);
    stretch(2, r - cw, t, r, t + ch);
    stretch(6, l, b - ch, l + cw, b);
    stretch(8, r - cw, b - ch, r, b);
    // Option 0 stretches the edges and the centre over the space between the corners.
    if (windowEdgeOption == 0) {
        stretch(3, l, t + ch, l + cw, b - ch);
        stretch(5, r - cw, t + ch, r, b - ch);
        stretch(1, l + cw, t, r - cw, t + ch);
        stretch(4, l + cw, t + ch, r - cw, b - ch);
        stretch(7, l + cw, b - ch, r - cw, b);
        return;
    }
    // The tile offset is half of (span - cell) modulo two cells: W 100 with cw 16 gives 84 % 32 /
    // 2 = 10. Only the centre tile turns with the angle.
    const int32_t ox = cw > 0 ? ((W - cw) % (2 * cw)) / 2 : 0;
    const int32_t oy = ch > 0 ? ((H - ch) % (2 * ch)) / 2 : 0;
    const auto tile = [&](size_t cell, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t offX, int32_t offY,
                          double turn) {
        DrawTiled(ax * s, ay * s, bx * s, by * s, offX, offY, s, turn, cellGraphs[cell]);
    };
    tile(3, l, t + ch, l + cw, b - ch, 0, oy, 0);
    tile(5, r - cw, t + ch, r, b - ch, 0, oy, 0);
    tile(1, l + cw, t, r - cw, t + ch, ox, 0, 0);
    tile(4, l + cw, t + ch, r - cw, b - ch, ox, oy, angleNow);
    tile(7, l + cw, b - ch, r - cw, b, ox, 0, 0);
}

// Moving and erasing pictures, and the values a picture reports.
#include <algorithm>
#include <cmath>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_layer.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"

using namespace picture_layer;

namespace {

// Angles count tenths of a degree, so an angle of 900 times this constant is about π/2 radians.
constexpr double kTenthsToRadians = 3.1415926535 / 1800;

// Packs one deferred command. numbers starts with the delay and a command code (2 from Move, 6
// from MoveCorners, 3 from Erase). texts[0] stays empty because a move or erase carries no name. A
// second text holds the watch line, added only when BuildWatchLine returns one.
void QueueMove(Game_Picture &p, std::vector<int32_t> numbers, int32_t watchKind) {
    PictureDelayEntry entry;
    entry.numbers = std::move(numbers);
    entry.texts.emplace_back();
    const std::string watch = p.BuildWatchLine(watchKind);
    if (!watch.empty()) {
        entry.texts.push_back(watch);
    }
    p.delayQueue.push_back(std::move(entry));
}

// The value in force t frames before the end of a transition of total frames: the target at t = 0
// and the start at t = total. The 64-bit product keeps t × (start − target) from overflowing, and
// the division truncates toward zero. Example: target 100, start 0, t 3, total 10 gives 100 + 3 ×
// (−100) / 10 = 70.
int32_t Settled(int32_t target, int32_t start, int64_t t, int64_t total) {
    return static_cast<int32_t>(target + t * (static_cast<int64_t>(start) - target) / total);
}

// The same straight-line mix as Settled, in doubles and without truncation, for positions and
// zooms.
double SettledReal(double target, double start, int64_t t, int64_t total) {
    return target + (start - target) * static_cast<double>(t) / static_cast<double>(total);
}

// Settles corners, zoom, angle and colour (and the opacity once run out).
void SettleCornerPicture(Game_Picture &p) {
    // total is raised to at least 1, so an instant transition never divides by zero.
    const int64_t t = p.framesLeft;
    const int64_t total = std::max(p.frames, 1);
    // A finished transition (framesLeft 0 or −1) takes its targets as the next starts.
    if (t < 1) {
        p.cornerXStart = p.cornerX;
        p.cornerYStart = p.cornerY;
        p.opacityStart = p.opacity;
        p.zoomXStart = p.zoomX;
        p.zoomYStart = p.zoomY;
        p.angleStart = p.angle;
        p.colourRStart = p.colourR;
        p.colourGStart = p.colourG;
        p.colourBStart = p.colourB;
        return;
    }
    // While a transition runs, each corner start becomes its in-force value truncated toward zero.
    // The next transition therefore continues from where the corner is drawn now.
    for (size_t k = 0; k < 4; ++k) {
        p.cornerXStart[k] = std::trunc(SettledReal(p.cornerX[k], p.cornerXStart[k], t, total));
        p.cornerYStart[k] = std::trunc(SettledReal(p.cornerY[k], p.cornerYStart[k], t, total));
    }
    p.zoomXStart = SettledReal(p.zoomX, p.zoomXStart, t, total);
    p.zoomYStart = SettledReal(p.zoomY, p.zoomYStart, t, total);
    p.angleStart = Settled(p.angle, p.angleStart, t, total);
    p.colourRStart = Settled(p.colourR, p.colourRStart, t, total);
    p.colourGStart = Settled(p.colourG, p.colourGStart, t, total);
    p.colourBStart = Settled(p.colourB, p.colourBStart, t, total);
}

// Each argument equal to its keep sentinel leaves that field as it was. The colour is kept when
// its kKeepColour bit is set.
void SetMoveTargets(Game_Picture &p, int32_t pattern, int32_t opacity, int32_t blend, int32_t zoomX, int32_t zoomY,
                    int32_t angle, int32_t colour) {
    if (pattern != kKeepValue) {
        p.pattern = pattern;
    }
    if (opacity != kKeepValue) {
        p.opacity = opacity;
    }
    if (blend != kKeepBlend) {
        p.blendMode = blend;
    }
    // Zoom changes only when both axes are given. A keep value on either axis leaves both zooms
    // unchanged.
    if (zoomX != kKeepValue && zoomY != kKeepValue) {
        p.zoomX = zoomX;
        p.zoomY = zoomY;
    }
    if (angle != kKeepValue) {
        p.angle = angle;
    }
    if (!(colour & kKeepColour)) {
        const std::array<int32_t, 3> offsets = PackedColourOffsets(colour);
        p.colourR = offsets[0];
        p.colourG = offsets[1];
        p.colourB = offsets[2];
    }
}

// Measures a string picture again; false after box 6 for an image picture
// whose pattern names a missing cell.
bool AfterMoveTargets(Game_Picture &p) {
    // A string picture takes its cell size from the measured text, so a later anchor or hit test
    // uses the current text size.
    if (p.isText) {
        int32_t width = 0;
        int32_t height = 0;
        p.text.Measure(&width, &height);
        p.cellWidth = width;
        p.cellHeight = height;
        return true;
    }
    // Window pictures, pictures without cells, and patterns not above the cell count pass. With 4
    // cells, pattern 4 passes and pattern 5 shows the box.
    if (p.isWindow || p.cellGraphs.empty() || static_cast<int64_t>(p.cellGraphs.size()) >= p.pattern) {
        return true;
    }
    ShowErrorBox(false,
                 FormatText(GetLocalizedText(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                            p.id, p.pattern, static_cast<int32_t>(p.cellGraphs.size()))
                     .c_str(),
                 GetLocalizedText(u"※ディレイが設定されていた場合は、↓の位置とは異なります"),
                 GetProcessingLocationText().c_str());
    // On false the callers return before the frame count is renewed. The new targets stay set, but
    // the transition keeps its old length.
    return false;
}

// Horizontal and vertical offsets of an anchor in a cell at a zoom.
double AnchorX(int32_t anchor, double width, double zoom) {
    // Anchor codes 1, 5 and 6 sit at half the width, codes 3 and 4 at the full width, and any
    // other code at 0, all scaled by the zoom percent. Example: width 64, zoom 200, anchor 1 gives
    // 64.
    switch (anchor) {
    case 1:
    case 5:
    case 6:
        return width / 2 * zoom / 100;
    case 3:
    case 4:
        return width * zoom / 100;
    default:
        return 0;
    }
}

// Vertical counterpart of AnchorX: code 1 sits at half the height, codes 2, 4 and 6 at the full
// height, and any other code at 0.
double AnchorY(int32_t anchor, double height, double zoom) {
    switch (anchor) {
    case 1:
        return height / 2 * zoom / 100;
    case 2:
    case 4:
    case 6:
        return height * zoom / 100;
    default:
        return 0;
    }
}

// True when point (px, py) lies inside the polygon: the angles it sees
// between consecutive vertices add up to a full turn.
bool InsidePolygon(double px, double py, const std::vector<std::array<double, 2>> &vertices) {
    double sum = 0;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const auto &a = vertices[i];
        const auto &b = vertices[(i + 1) % vertices.size()];
        const double ax = a[0] - px, ay = a[1] - py, bx = b[0] - px, by = b[1] - py;
        // Both vector lengths are truncated to whole numbers before they are multiplied. A point
        // less than one unit from a vertex gives a zero product and adds no angle for that edge.
        const double lengths = std::trunc(std::hypot(ax, ay)) * std::trunc(std::hypot(bx, by));
        // The clamp keeps acos inside its domain when rounding or the truncated lengths push the
        // quotient past ±1.
        const double quotient = lengths != 0 ? std::clamp((ax * bx + ay * by) / lengths, -1.0, 1.0) : 1.0;
        sum += std::acos(quotient);
    }
    // The threshold is 2π less 0.05, so rounding loss does not reject a point inside the triangles
    // and rectangles tested here.
    return sum > 6.233185307;
}

} // namespace

void Game_Picture::Move(int32_t px, int32_t py, int32_t newPattern, int32_t newOpacity, int32_t blend,
                        int32_t newFrames, int32_t newZoomX, int32_t newZoomY, int32_t newAngle, int32_t colour,
                        int32_t delay, int32_t relative) {
    // A delayed move queues every argument under code 2, with relative reduced to 0 or 1. Nothing
    // about the picture changes now.
    if (delay >= 1) {
        QueueMove(*this,
                  {delay, 2, px, py, newPattern, newOpacity, blend, newFrames, newZoomX, newZoomY, newAngle, colour,
                   relative != 0 ? 1 : 0},
                  1);
        return;
    }
    // One update advances the transition by FrameFactor frames, never below −1. MoveCorners treats
    // −1 as a finished transition.
    framesLeft = std::max(framesLeft - FrameFactor, -1);
    const int64_t t = framesLeft;
    const int64_t total = std::max(frames, 1);
    // A corner picture moves all four corners by one shift. With relative set, px and py are
    // added. Otherwise the corners' mean lands on px and py. Example: x corners 0, 100, 0, 100
    // have mean 50, and px 200 gives 150, 250, 150, 250.
    if (cornerMode == 1) {
        SettleCornerPicture(*this);
        // A move keeps the anchor, so start and target geometry use the same anchor when
        // MoveCorners later rebuilds the start rectangle.
        previousAnchor = anchor;
        const double meanX = std::trunc((cornerXStart[0] + cornerXStart[1] + cornerXStart[2] + cornerXStart[3]) / 4);
        const double meanY = std::trunc((cornerYStart[0] + cornerYStart[1] + cornerYStart[2] + cornerYStart[3]) / 4);
        for (size_t k = 0; k < 4; ++k) {
            cornerX[k] = cornerXStart[k] + (relative != 0 ? px : px - meanX);
            cornerY[k] = cornerYStart[k] + (relative != 0 ? py : py - meanY);
        }
    } else {
        if (t < 1) {
            xStart = x;
            yStart = y;
            opacityStart = opacity;
            zoomXStart = zoomX;
            zoomYStart = zoomY;
            angleStart = angle;
            colourRStart = colourR;
            colourGStart = colourG;
            colourBStart = colourB;
        } else {
            // A move that interrupts a running one starts from the values in force now, so the
            // picture does not jump back to the old start.
            xStart = std::trunc(SettledReal(x, xStart, t, total));
            yStart = std::trunc(SettledReal(y, yStart, t, total));
            angleStart = Settled(angle, angleStart, t, total);
            opacityStart = Settled(opacity, opacityStart, t, total);
            zoomXStart = SettledReal(zoomX, zoomXStart, t, total);
            zoomYStart = SettledReal(zoomY, zoomYStart, t, total);
            colourRStart = Settled(colourR, colourRStart, t, total);
            colourGStart = Settled(colourG, colourGStart, t, total);
            colourBStart = Settled(colourB, colourBStart, t, total);
        }
        previousAnchor = anchor;
        // A relative move is added to the settled start, which is the position drawn at this
        // moment.
        x = px + (relative != 0 ? xStart : 0.0);
        y = py + (relative != 0 ? yStart : 0.0);
    }
    SetMoveTargets(*this, newPattern, newOpacity, blend, newZoomX, newZoomY, newAngle, colour);
    if (!AfterMoveTargets(*this)) {
        return;
    }
    // The transition length is renewed only after the pattern check passes.
    framesLeft = frames = newFrames;
}

void Game_Picture::MoveCorners(const std::array<int32_t, 8> &corners, int32_t newPattern, int32_t newOpacity,
                               int32_t blend, int32_t newFrames, int32_t newZoomX, int32_t newZoomY, int32_t newAngle,
                               int32_t colour, int32_t delay, int32_t relative) {
    // The queued numbers are the delay, code 6, the eight corner values, and then the nine
    // remaining arguments, with relative reduced to 0 or 1.
    if (delay >= 1) {
        std::vector<int32_t> numbers{delay, 6};
        numbers.insert(numbers.end(), corners.begin(), corners.end());
        numbers.insert(numbers.end(),
                       {newPattern, newOpacity, blend, newFrames, newZoomX, newZoomY, newAngle, colour, relative});
        numbers.back() = relative != 0 ? 1 : 0;
        QueueMove(*this, std::move(numbers), 1);
        return;
    }
    // Text and window pictures have no corners. They take a plain move to the first corner, with
    // no delay because any delay was handled above.
    if (isText || isWindow) {
        Move(corners[0], corners[1], newPattern, newOpacity, blend, newFrames, newZoomX, newZoomY, newAngle, colour, 0,
             relative);
        return;
    }
    if (cornerMode == 0) {
        // The corners start from the rectangle the picture covers now.
        const double endLeft = x - AnchorX(anchor, cellWidth, zoomX);
        const double endTop = y - AnchorY(anchor, cellHeight, zoomY);
        const double endRight = endLeft + cellWidth * zoomX / 100;
        const double endBottom = endTop + cellHeight * zoomY / 100;
        // Start rectangle: built from the previous anchor, the previous cell size and the start
        // zoom, so a running transition is caught where it is.
        const double startLeft = xStart - AnchorX(previousAnchor, previousCellWidth, zoomXStart);
        const double startTop = yStart - AnchorY(previousAnchor, previousCellHeight, zoomYStart);
        const double startRight = startLeft + previousCellWidth * zoomXStart / 100;
        const double startBottom = startTop + previousCellHeight * zoomYStart / 100;
        const int64_t t = std::max(framesLeft, 0);
        const int64_t total = std::max(frames, 1);
        // At a PixelScale of 1, half a pixel is added to the right and bottom edges before they
        // are truncated.
        const double half = PixelScale == 1 ? 0.5 : 0.0;
        // A finished transition (framesLeft −1) uses the end edge. Otherwise the edge in force now
        // is used.
        const auto edge = [&](double end, double start, double extra) {
            return framesLeft == -1 ? std::trunc(end + extra) : std::trunc(SettledReal(end, start, t, total) + extra);
        };
        drawnBounds = {edge(endLeft, startLeft, 0), edge(endRight, startRight, half), edge(endTop, startTop, 0),
                       edge(endBottom, startBottom, half)};
        // drawnBounds holds left, right, top and bottom. The corners are therefore top-left,
        // top-right, bottom-left and bottom-right.
        cornerX = {drawnBounds[0], drawnBounds[1], drawnBounds[0], drawnBounds[1]};
        cornerY = {drawnBounds[2], drawnBounds[2], drawnBounds[3], drawnBounds[3]};
        // Until now the corners had no transition of their own.
        cornerXStart = cornerX;
        cornerYStart = cornerY;
    }
    framesLeft = std::max(framesLeft - FrameFactor, -1);
    SettleCornerPicture(*this);
    previousAnchor = anchor;
    for (size_t k = 0; k < 4; ++k) {
        // Corners are given as x,y pairs. With relative set, each pair is added to that corner's
        // settled start.
        cornerX[k] = corners[k * 2] + (relative != 0 ? cornerXStart[k] : 0.0);
        cornerY[k] = corners[k * 2 + 1] + (relative != 0 ? cornerYStart[k] : 0.0);
    }
    SetMoveTargets(*this, newPattern, newOpacity, blend, newZoomX, newZoomY, newAngle, colour);
    if (!AfterMoveTargets(*this)) {
        return;
    }
    framesLeft = frames = newFrames;
    // The picture becomes a corner picture only after the pattern check passes.
    cornerMode = 1;
}

void Game_Picture::Erase(int32_t newFrames, int32_t delay, int32_t colour) {
    if (delay >= 1) {
        // A delayed erase queues code 3 with the frame count and colour, and uses the Delete watch
        // label.
        QueueMove(*this, {delay, 3, newFrames, colour}, 2);
        return;
    }
    // A second erase while one is already running is ignored.
    if (erasing) {
        return;
    }
    framesLeft = frames = newFrames;
    // The colour fade starts from the current colour targets.
    colourRStart = colourR;
    colourGStart = colourG;
    colourBStart = colourB;
    if (!(colour & kKeepColour)) {
        const std::array<int32_t, 3> offsets = PackedColourOffsets(colour);
        colourR = offsets[0];
        colourG = offsets[1];
        colourB = offsets[2];
    }
    erasing = 1;
    // With frames left, the picture stays and fades. GetCurrentValue kind 9 reports 0 once that
    // count reaches 0.
    if (newFrames > 0) {
        return;
    }
    // An instant erase drops the filtered copy and both graph handles. UpdateAllPictures then
    // removes the picture once its delay queue is empty.
    ReleaseFilteredCopy();
    erased = 1;
    graph = previousGraph = 0;
    if (GameInfo.numbers[kNumberDataVersion] >= 330) {
        ApplyEffect(25, 0, 0, 0, 0);
        drawOrderKey = 0;
    }
}

int32_t Game_Picture::GetCurrentValue(int32_t kind) {
    // Every in-force value below uses frames left clamped at 0 and a total of at least 1.
    const int64_t t = std::max(framesLeft, 0);
    const int64_t total = std::max(frames, 1);
    int32_t sX = 0;
    int32_t sY = 0;
    // A picture that follows the map reports screen values: a quarter of the map scroll is
    // subtracted.
    if (followsMap == 1) {
        const MapScrollState scroll = Services().MapScroll();
        sX = scroll.scrollX / 4;
        sY = scroll.scrollY / 4;
    }
    const auto real = [t, total](double target, double start) { return SettledReal(target, start, t, total); };
    // The value is clamped to the int32 range before conversion, so an overly large double cannot
    // overflow the cast.
    const auto truncated = [](double value) {
        return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
    };
    // Corner queries answer −1 for a picture that is not in corner mode.
    const auto corner = [&](size_t k, bool xAxis) {
        if (cornerMode != 1) {
            return -1;
        }
        return xAxis ? truncated(real(cornerX[k], cornerXStart[k])) - sX
                     : truncated(real(cornerY[k], cornerYStart[k])) - sY;
    };
    switch (kind) {
    case 0:
    // A corner picture reports the mean of its four truncated in-force corners, using 64-bit
    // integer division. Example: 10, 20, 30 and 41 give 101 / 4 = 25.
    case 1: {
        const bool xAxis = kind == 0;
        if (cornerMode == 1) {
            int64_t sum = 0;
            for (size_t k = 0; k < 4; ++k) {
                sum += truncated(xAxis ? real(cornerX[k], cornerXStart[k]) : real(cornerY[k], cornerYStart[k]));
            }
            return static_cast<int32_t>(sum / 4 + (xAxis ? drawOffsetX - sX : drawOffsetY - sY));
        }
        return xAxis ? truncated(real(x, xStart) - sX + drawOffsetX) : truncated(real(y, yStart) - sY + drawOffsetY);
    }
    case 2:
        // Window pictures report their division size times the zoom; other pictures report the
        // cell size.
        return isWindow ? truncated(divisionX * zoomX / 100) : cellWidth;
    case 3:
        return isWindow ? truncated(divisionY * zoomY / 100) : cellHeight;
    case 4:
        return pattern;
    case 5:
        return Settled(opacity, opacityStart, t, total);
    case 6:
        return Settled(angle, angleStart, t, total);
    case 7: {
        const double zx = real(zoomX, zoomXStart);
        // Reports the x zoom unless it is exactly 100, in which case the y zoom is reported.
        // Example: zoom 100 × 150 returns 150.
        return zx == 100.0 ? truncated(real(zoomY, zoomYStart)) : truncated(zx);
    }
    case 8: {
        if (erased) {
            return 0;
        }
        // Draw(false) runs before drawnBounds and drawnCorners are read below.
        Draw(false);
        int32_t mouseX = 0;
        int32_t mouseY = 0;
        Services().GetMousePosition(&mouseX, &mouseY);
        // The mouse position is divided by PixelScale (at least 1) to get picture coordinates.
        const double mx = static_cast<double>(mouseX) / std::max(PixelScale, 1);
        const double my = static_cast<double>(mouseY) / std::max(PixelScale, 1);
        const int32_t offset =
            Settled(angleOffset, angleOffsetStart, angleOffsetFramesLeft, std::max(angleOffsetFrames, 1));
        // The angle in force adds the angle-offset transition to the angle transition.
        const double a = (offset + Settled(angle, angleStart, t, total)) * kTenthsToRadians;
        const std::array<double, 8> &c = drawnCorners; // outline order
        // The polygon test is used only above data version 229, for non-window pictures that are
        // corner pictures or turned. Every other case falls to the box test below.
        if (GameInfo.numbers[kNumberDataVersion] > 229 && !isWindow && (cornerMode == 1 || a != 0)) {
            if (cornerMode == 1) {
                // The four triangles come from splitting the quad along each diagonal. A hit in
                // any triangle counts, so both ways of cutting the quad are covered.
                const std::array<double, 2> p0{c[0], c[1]}, p1{c[2], c[3]}, p2{c[4], c[5]}, p3{c[6], c[7]};
                for (const auto &triangle :
                     {std::vector<std::array<double, 2>>{p0, p2, p3}, {p0, p1, p2}, {p1, p2, p3}, {p3, p0, p1}}) {
                    if (InsidePolygon(mx, my, triangle)) {
                        return 1;
                    }
                }
                return 0;
            }
            // A turned plain picture is its bounds rectangle rotated by the angle about the
            // rectangle's truncated centre.
            const double cx = std::trunc((drawnBounds[0] + drawnBounds[1]) / 2);
            const double cy = std::trunc((drawnBounds[2] + drawnBounds[3]) / 2);
            std::vector<std::array<double, 2>> turned;
            for (const auto &[vx, vy] : {std::pair{drawnBounds[0], drawnBounds[2]},
                                         {drawnBounds[1], drawnBounds[2]},
                                         {drawnBounds[1], drawnBounds[3]},
                                         {drawnBounds[0], drawnBounds[3]}}) {
                turned.push_back({cx + std::cos(a) * (vx - cx) - std::sin(a) * (vy - cy),
                                  cy + std::sin(a) * (vx - cx) + std::cos(a) * (vy - cy)});
            }
            return InsidePolygon(mx, my, turned) ? 1 : 0;
        }
        // Using min and max keeps the box test working when left exceeds right or top exceeds
        // bottom.
        double left = drawnBounds[0], right = drawnBounds[1], top = drawnBounds[2], bottom = drawnBounds[3];
        if (cornerMode == 1) {
            // A corner picture uses the bounding box of its drawn corners.
            left = std::min({c[0], c[2], c[4], c[6]});
            right = std::max({c[0], c[2], c[4], c[6]});
            top = std::min({c[1], c[3], c[5], c[7]});
            bottom = std::max({c[1], c[3], c[5], c[7]});
        }
        return mx >= std::min(left, right) && mx <= std::max(left, right) && my >= std::min(top, bottom) &&
                       my <= std::max(top, bottom)
                   ? 1
                   : 0;
    }
    case 9:
        // Visible means 0 once erased, or while erasing after the fade has counted down to 0.
        return erased || (erasing && t == 0) ? 0 : 1;
    case 10: {
        if (!isText) {
            return -1;
        }
        // The text counts as fully shown when the truncated progress plus the skipped bytes, less
        // FrameFactor × speed / 30, plus 1, reaches the layout text length.
        const double shown = std::trunc(text.progress) + text.skippedBytes - FrameFactor * text.speed / 30 + 1;
        return shown >= static_cast<double>(text.layoutText.size()) ? 1 : 0;
    }
    case 11:
        return truncated(real(zoomX, zoomXStart));
    case 12:
        return truncated(real(zoomY, zoomYStart));
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        // Kinds 13 to 20 pick corner (kind − 13) / 2, using x for even offsets and y for odd ones.
        // Example: kind 16 gives corner 1, y.
        return corner(static_cast<size_t>((kind - 13) / 2), (kind - 13) % 2 == 0);
    case 21:
    case 22: {
        const int64_t frameTime = PictureMovieFrameTime(graph);
        // A frame time of 0 or less counts as 1. Kind 22 reports the length.
        const int64_t length = (frameTime > 0 ? frameTime : 1) * PictureMovieFrameCount(graph) / 1000;
        if (kind == 22) {
            return static_cast<int32_t>(length);
        }
        const int32_t position = TellPictureMovie(graph);
        // A stopped movie within 25 of its end reports its full length instead of its position.
        if (moviePlaying == 0 && length > 0 && length - position < 25) {
            return static_cast<int32_t>(length);
        }
        return position;
    }
    case 23:
        return drawOrderKey;
    case 24: {
        static constexpr int32_t kCodes[7] = {0, 11, 2, 20, 22, 10, 12};
        // Anchors outside 0..6 report 0.
        return anchor >= 0 && anchor <= 6 ? kCodes[anchor] : 0;
    }
    default:
        return -1;
    }
}

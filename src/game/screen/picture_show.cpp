// The picture show commands: an image, window image or figure placed by one
// anchor, an image placed by its corners, and a string picture; the watch
// line of the test-play picture watch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands_messages.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_layer.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_hooks.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"

using namespace picture_layer;

namespace {

// Each line of a box is cut to this many bytes by CutMessageText.
constexpr size_t kMessageBytes = 511;
constexpr char kScreenshotName[] = "<SCREENSHOT>";

bool StartsWith(const std::string &text, const char *prefix) {
    // A text shorter than the prefix compares unequal, so it gives false.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void ShowBox(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(false, CutMessageText(line1, kMessageBytes).c_str(), CutMessageText(line2, kMessageBytes).c_str(),
                 CutMessageText(line3, kMessageBytes).c_str());
}

ProcessingLocation CurrentLocation() {
    return ShellHooks.processingLocation != nullptr ? ShellHooks.processingLocation() : ProcessingLocation{};
}

// Division counts of an ordinary picture: below 1 raised to 1 (reported in
// test play); false after the box of too many cells or graphs.
bool CheckDivisions(int32_t id, int32_t &across, int32_t &down) {
    if (across < 1 || down < 1) {
        if (TestPlay != 0) {
            ShowBox(FormatText(GetLocalizedText(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"), id,
                               across, down),
                    GetLocalizedText(u"ディレイを使用していた場合は↓と位置が変わることがあります"),
                    GetProcessingLocationText());
        }
        across = std::max(across, 1);
        down = std::max(down, 1);
    }
    // The product is 64-bit. Example: 100 × 100 is 10000 cells, which is refused.
    const int64_t cells = static_cast<int64_t>(across) * down;
    if (cells >= 10000) {
        ShowBox(FormatText(GetLocalizedText(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"), id, across,
                           down),
                GetLocalizedText(u"このピクチャは表示されません。分割数は1万個以内にしてください！"),
                GetProcessingLocationText());
        return false;
    }
    // The cells plus the graph handles already in use must stay under 32000.
    if (cells + GraphHandleCount() >= 32000) {
        ShowBox(GetLocalizedText(u"総スプライト数が32000を超えました！　これ以上は正常に表示されません。"
                                 u"表示中のピクチャや、ピクチャの分割数を減らしてください"),
                GetProcessingLocationText(), "");
        return false;
    }
    return true;
}

// The map tie of one coordinate pair; `wasFollowing` is followsMap before the show.
void TieToMap(int32_t &px, int32_t &py, int32_t options, int32_t relative, bool wasFollowing) {
    const MapScrollState scroll = Services().MapScroll();
    const int32_t sx = scroll.scrollX / 4;
    const int32_t sy = scroll.scrollY / 4;
    // With option 0x100 the picture follows the map: a quarter of the scroll is added so the
    // coordinates become map coordinates. A relative show onto a picture that already followed is
    // not shifted, because its start is already a map coordinate. Example: scrollX 800 adds 200.
    if (options & 0x100) {
        if (!(relative != 0 && wasFollowing)) {
            px += sx;
            py += sy;
        }
    } else if (wasFollowing && relative != 0) {
        px -= sx;
        py -= sy;
    }
}

void UpdateFollowsMap(Game_Picture &p, int32_t options) {
    p.followsMap = (options & 0x100) ? 1 : 0;
}

// A decimal number at pos (an optional minus sign, then digits); pos moves past it.
int32_t ReadNumber(const std::string &text, size_t &pos) {
    bool negative = false;
    if (pos < text.size() && text[pos] == '-') {
        negative = true;
        ++pos;
    }
    int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // The value is capped at 1000000000 so long digit runs cannot overflow. Without digits it
        // reads 0.
        value = std::min<int64_t>(value * 10 + (text[pos] - '0'), 1000000000);
        ++pos;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// "<CUT/Xa-b/Yc-d>rest": the rectangle and the rest (the whole name when no ">").
void ReadCut(Game_Picture &p, std::string &name) {
    // Position 6 skips "<CUT/X". Example: "<CUT/X10-50/Y0-20>a.png" gives cutX 10, width 40, cutY
    // 0, height 20, and the name "a.png".
    size_t pos = 6;
    const int32_t a = ReadNumber(name, pos);
    pos += pos < name.size() && name[pos] == '-' ? 1 : 0;
    const int32_t b = ReadNumber(name, pos);
    pos += name.compare(pos, 2, "/Y") == 0 ? 2 : 0;
    const int32_t c = ReadNumber(name, pos);
    pos += pos < name.size() && name[pos] == '-' ? 1 : 0;
    const int32_t d = ReadNumber(name, pos);
    p.cutX = a;
    p.cutWidth = b - a;
    p.cutY = c;
    p.cutHeight = d - c;
    p.cutEnabled = 1;
    const size_t close = name.find('>');
    if (close != std::string::npos) {
        name = name.substr(close + 1);
    }
}

// The figure of a window picture's "<" name; false after box 5.
bool ReadFigure(Game_Picture &p, const std::string &name) {
    // Figure codes follow the prefix: 0 square, 1 line, 2 circle, 3 triangle, 4 and 5 gradients.
    if (StartsWith(name, "<SQUARE>")) {
        p.figure = 0;
    } else if (StartsWith(name, "<LINE>")) {
        p.figure = 1;
    } else if (StartsWith(name, "<CIRCLE>")) {
        p.figure = 2;
    } else if (StartsWith(name, "<TRI-")) {
        p.figure = 3;
        const std::string direction = name.substr(5);
        if (StartsWith(direction, "DOWN>")) {
            p.figureParam = 1;
        } else if (StartsWith(direction, "LEFT>")) {
            p.figureParam = 2;
        } else if (StartsWith(direction, "RIGHT>")) {
            p.figureParam = 3;
        } else if (StartsWith(direction, "UP>")) {
            p.figureParam = 4;
        } else {
            ShowBox(GetLocalizedText(u"[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"),
                    name, GetProcessingLocationText());
        }
    } else if ((StartsWith(name, "<GRADX-") || StartsWith(name, "<GRADY-")) && name.size() == 15) {
        p.figure = name[5] == 'X' ? 4 : 5;
        int32_t value = 0;
        for (const size_t at : {7, 8, 9, 11, 12, 13}) {
            value = value * 10 + (name[at] - '0');
        }
        p.figureParam = value;
    } else {
        // The message names the name given.
        ShowBox(std::string(GetLocalizedText(u"[ピクチャ表示]対応する図形モードがありません　＞　")) + name,
                GetLocalizedText(u"選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) "
                                 u"<CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                GetProcessingLocationText());
        return false;
    }
    // "FRAME" anywhere in the name draws a square, circle or triangle as an outline.
    if ((p.figure == 0 || p.figure == 2 || p.figure == 3) && name.find("FRAME") != std::string::npos) {
        p.figureFilled = 0;
    }
    return true;
}

// A value in force t frames before the end of a transition of T frames.
double InForce(double target, double start, int32_t t, int32_t total) {
    // The product is taken in double, so it neither truncates nor overflows. Example: target 10,
    // start 30, t 1, total 4 gives 15.
    return target + (start - target) * t / total;
}

// Settles the running transition: the starts become the values in force now.
void SettleTransition(Game_Picture &p, bool corners, bool textShow) {
    // The step here advances the running transition by FrameFactor, matching the move path.
    p.framesLeft = std::max(p.framesLeft - FrameFactor, -1);
    if (p.framesLeft < 1) {
        if (corners) {
            p.cornerXStart = p.cornerX;
            p.cornerYStart = p.cornerY;
        } else {
            p.xStart = p.x;
            p.yStart = p.y;
        }
        // A string show always fades in from opacity 0.
        p.opacityStart = textShow ? 0 : p.opacity;
        p.zoomXStart = p.zoomX;
        p.zoomYStart = p.zoomY;
        p.angleStart = p.angle;
        p.colourRStart = p.colourR;
        p.colourGStart = p.colourG;
        p.colourBStart = p.colourB;
        return;
    }
    const int32_t t = p.framesLeft;
    const int32_t total = std::max(p.frames, 1);
    // While running, each start becomes the value in force now, truncated for positions, so the
    // new show continues from the drawn state.
    p.xStart = std::trunc(InForce(p.x, p.xStart, t, total));
    p.yStart = std::trunc(InForce(p.y, p.yStart, t, total));
    p.zoomXStart = InForce(p.zoomX, p.zoomXStart, t, total);
    p.zoomYStart = InForce(p.zoomY, p.zoomYStart, t, total);
    const auto settle = [t, total](int32_t target, int32_t start) {
        return static_cast<int32_t>(target + static_cast<int64_t>(t) * (static_cast<int64_t>(start) - target) / total);
    };
    p.angleStart = settle(p.angle, p.angleStart);
    p.colourRStart = settle(p.colourR, p.colourRStart);
    p.colourGStart = settle(p.colourG, p.colourGStart);
    p.colourBStart = settle(p.colourB, p.colourBStart);
    if (corners) {
        for (size_t k = 0; k < 4; ++k) {
            p.cornerXStart[k] = std::trunc(InForce(p.cornerX[k], p.cornerXStart[k], t, total));
            p.cornerYStart[k] = std::trunc(InForce(p.cornerY[k], p.cornerYStart[k], t, total));
        }
    }
}

// Keeps the running position on screen while the anchor changes.
void ConvertAnchor(Game_Picture &p, int32_t newAnchor) {
    // A picture that had no image has no drawn position to keep.
    if (p.previousGraph == 0) {
        return;
    }
    int32_t oldX = 0, oldY = 0, newX = 0, newY = 0;
    AnchorOffset(p.anchor, p.cellWidth, p.cellHeight, &oldX, &oldY);
    AnchorOffset(newAnchor, p.cellWidth, p.cellHeight, &newX, &newY);
    // The start shifts by the distance between the old and new anchor points, scaled by the start
    // zoom. Example: a cell 64 wide, anchor 0 to 1, zoom 100 adds 32.
    p.xStart -= std::trunc(p.zoomXStart / 100.0 * (oldX - newX));
    p.yStart -= std::trunc(p.zoomYStart / 100.0 * (oldY - newY));
}

void SetTargets(Game_Picture &p, int32_t pattern, int32_t opacity, int32_t blend, int32_t colour) {
    if (pattern != kKeepValue) {
        p.pattern = pattern;
    }
    if (opacity != kKeepValue) {
        p.opacity = opacity;
    }
    if (blend != kKeepBlend) {
        p.blendMode = blend;
    }
    // The colour is kept when its kKeepColour bit is set.
    if (!(colour & kKeepColour)) {
        const std::array<int32_t, 3> offsets = PackedColourOffsets(colour);
        p.colourR = offsets[0];
        p.colourG = offsets[1];
        p.colourB = offsets[2];
    }
}

// Unlike a move, each zoom axis is set on its own.
void SetZoomAndAngle(Game_Picture &p, int32_t zoomX, int32_t zoomY, int32_t angle) {
    if (zoomX != kKeepValue) {
        p.zoomX = zoomX;
    }
    if (zoomY != kKeepValue) {
        p.zoomY = zoomY;
    }
    if (angle != kKeepValue) {
        p.angle = angle;
    }
}

// The starts of a picture that had no image: it fades in from opacity 0.
void StartNewPicture(Game_Picture &p, int32_t colour) {
    p.opacityStart = 0;
    p.angleStart = p.angle;
    p.zoomXStart = p.zoomX;
    p.zoomYStart = p.zoomY;
    p.previousCellWidth = p.cellWidth;
    p.previousCellHeight = p.cellHeight;
    p.previousAnchor = p.anchor;
    // The colour starts are set only when a colour was given.
    if (!(colour & kKeepColour)) {
        p.colourRStart = p.colourR;
        p.colourGStart = p.colourG;
        p.colourBStart = p.colourB;
    }
}

// Box 6 when the pattern names a cell the image does not have.
bool PatternFits(const Game_Picture &p) {
    if (p.cellGraphs.empty() || static_cast<int64_t>(p.cellGraphs.size()) >= p.pattern) {
        return true;
    }
    ShowBox(FormatText(GetLocalizedText(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"), p.id,
                       p.pattern, static_cast<int32_t>(p.cellGraphs.size())),
            GetLocalizedText(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), GetProcessingLocationText());
    return false;
}

// The image of an ordinary picture: cut prefix, screenshot or file. False
// when it could not be loaded; `name` becomes the name without the cut.
bool LoadOrdinaryImage(Game_Picture &p, int32_t across, int32_t down, std::string &name) {
    // A name without "<" is loaded as a file.
    if (name.empty() || name[0] != '<') {
        return p.LoadImage(across, down, name);
    }
    // A cut prefix needs at least 14 characters.
    if (name.size() >= 14 && StartsWith(name, "<CUT/X")) {
        ReadCut(p, name);
        if (name.empty() || name[0] != '<') {
            if (!p.LoadImage(across, down, name)) {
                return false;
            }
            // The cell is clipped to the cut size.
            p.cellWidth = std::min(p.cellWidth, p.cutWidth);
            p.cellHeight = std::min(p.cellHeight, p.cutHeight);
        }
    }
    // A screenshot picture asks for capture slot 1. It reloads the screenshot pictures when the
    // capture returns 1, and its own load result does not stop the show.
    if (StartsWith(name, kScreenshotName)) {
        p.screenshotKind = 2;
        GlobalSystemState.captureRequests[1] = 1;
        if (GlobalSystemState.CaptureScreen(2) == 1) {
            ReloadScreenshotPictures(name);
        }
        p.LoadImage(across, down, name);
    } else if (!p.LoadImage(across, down, name)) {
        return false;
    }
    if (p.cutEnabled == 1) {
        // The cut is clamped into the cell: x at most width − 1, and width at least 1 within what
        // remains. Example: cell 64, cutX 60, width 20 gives width 4.
        p.cutX = std::min(p.cutX, p.cellWidth - 1);
        p.cutY = std::min(p.cutY, p.cellHeight - 1);
        p.cutWidth = std::min(p.cutWidth, std::max(1, p.cellWidth - p.cutX));
        p.cutHeight = std::min(p.cutHeight, std::max(1, p.cellHeight - p.cutY));
        p.cellWidth = std::min(p.cellWidth, p.cutWidth);
        p.cellHeight = std::min(p.cellHeight, p.cutHeight);
    }
    return true;
}

// texts[0] holds the file name or compiled text. The watch line uses the New label.
void QueueShow(Game_Picture &p, std::vector<int32_t> numbers, const std::string &text) {
    PictureDelayEntry entry;
    entry.numbers = std::move(numbers);
    entry.texts.push_back(text);
    const std::string watch = p.BuildWatchLine(0);
    if (!watch.empty()) {
        entry.texts.push_back(watch);
    }
    p.delayQueue.push_back(std::move(entry));
}

} // namespace

// The colour packs three percentages as R × 65536 + G × 256 + B. Percent 0 maps to −255, 100 to 0,
// and 200 to 255. Example: 100, 50, 200 gives 0, −127, 255.
std::array<int32_t, 3> PackedColourOffsets(int32_t colour) {
    // 255 x (p - 100) / 100 is 2.55 x (p - 100) truncated, without rounding error.
    const auto offset = [](int32_t percent) {
        return static_cast<int32_t>(255 * (static_cast<int64_t>(percent) - 100) / 100);
    };
    return {offset(colour / 65536), offset((colour % 65536) / 256), offset(colour % 256)};
}

// Same placement as AnchorX and AnchorY, but in whole pixels, with half a size truncated. Example:
// width 65 at anchor 1 gives 32.
void AnchorOffset(int32_t anchor, int32_t width, int32_t height, int32_t *x, int32_t *y) {
    static constexpr int32_t kHalvesX[] = {0, 1, 0, 2, 2, 1, 1}; // in halves of the width
    static constexpr int32_t kHalvesY[] = {0, 1, 2, 0, 2, 0, 2};
    if (anchor < 0 || anchor > 6) {
        *x = *y = 0;
        return;
    }
    *x = kHalvesX[anchor] == 1 ? width / 2 : kHalvesX[anchor] == 2 ? width : 0;
    *y = kHalvesY[anchor] == 1 ? height / 2 : kHalvesY[anchor] == 2 ? height : 0;
}

void Game_Picture::Show(int32_t across, int32_t down, int32_t px, int32_t py, int32_t newPattern, int32_t newOpacity,
                        int32_t options, int32_t newFrames, int32_t newZoomX, int32_t newZoomY, int32_t newAngle,
                        int32_t newAnchor, int32_t colour, int32_t delay, int32_t relative, int32_t showType,
                        const std::string &givenName) {
    // A delayed show is queued only when CheckImageFile accepts the name; otherwise it is dropped.
    if (delay >= 1) {
        if (CheckImageFile(givenName)) {
            QueueShow(*this,
                      {delay, showType, across, down, px, py, newPattern, newOpacity, options, newFrames, newZoomX,
                       newZoomY, newAngle, newAnchor, colour, relative != 0 ? 1 : 0},
                      givenName);
        }
        return;
    }
    erased = hidden = erasing = isText = 0;
    isWindow = showType == 4 ? 1 : 0;
    figureFilled = 1;
    screenshotKind = -1;
    cutEnabled = 0;
    ReleaseFilteredCopy();
    nearestSampling = GlobalSystemState.sharpPictureScaling;
    // Window pictures skip the division check because their divisions hold the window size.
    if (!isWindow && !CheckDivisions(id, across, down)) {
        // A refused picture is marked erased, so UpdateAllPictures removes it.
        erased = 1;
        return;
    }
    // The map tie reads followsMap before UpdateFollowsMap changes it.
    TieToMap(px, py, options, relative, followsMap != 0);
    UpdateFollowsMap(*this, options);
    // The low four bits of options give the blend, and bit 9 gives the window edge option.
    const int32_t blend = options & 0xF;
    windowEdgeOption = (options >> 9) & 1;
    // The old handle is kept. 0 means a new picture, which fades in from its target position.
    previousGraph = graph;

    std::string name = givenName;
    if (isWindow) {
        cornerMode = 0;
        // A window loads its file as 3×3 cells, or reads a figure from a "<" name.
        if (name.empty() || name[0] != '<') {
            if (!LoadImage(3, 3, name)) {
                erased = 1;
                return;
            }
        } else if (!ReadFigure(*this, name)) {
            erased = 1;
            return;
        }
        divisionX = across;
        divisionY = down;
    } else if (!LoadOrdinaryImage(*this, across, down, name)) {
        erased = 1;
        return;
    }
    SeekPictureMovie(graph, 0);
    PlayPictureMovie(graph);

    // Under a new name, the old cache entry is flagged. A corner picture turns plain at the mean
    // of its in-force corners. Example: x corners 0, 100, 0, 100 put it at 50.
    if (name != fileName) {
        FlagPictureImageUnused(id, 0, cachedFileName);
        if (cornerMode == 1) {
            cornerMode = 0;
            if (framesLeft < 1) {
                cornerXStart = cornerX;
                cornerYStart = cornerY;
            } else {
                const int32_t total = std::max(frames, 1);
                for (size_t k = 0; k < 4; ++k) {
                    cornerXStart[k] = std::trunc(InForce(cornerX[k], cornerXStart[k], framesLeft, total));
                    cornerYStart[k] = std::trunc(InForce(cornerY[k], cornerYStart[k], framesLeft, total));
                }
            }
            x = xStart = (cornerXStart[0] + cornerXStart[1] + cornerXStart[2] + cornerXStart[3]) / 4;
            y = yStart = (cornerYStart[0] + cornerYStart[1] + cornerYStart[2] + cornerYStart[3]) / 4;
        }
    }
    fileName = name;
    cachedFileName = fileName;
    FlagPictureImageUnused(id, -1, fileName);

    SettleTransition(*this, cornerMode == 1, false);
    if (cornerMode == 1) {
        // A corner picture shown again under its name keeps its corners.
        const double meanX = std::trunc((cornerXStart[0] + cornerXStart[1] + cornerXStart[2] + cornerXStart[3]) / 4);
        const double meanY = std::trunc((cornerYStart[0] + cornerYStart[1] + cornerYStart[2] + cornerYStart[3]) / 4);
        for (size_t k = 0; k < 4; ++k) {
            cornerX[k] = cornerXStart[k] + (relative != 0 ? px : px - meanX);
            cornerY[k] = cornerYStart[k] + (relative != 0 ? py : py - meanY);
        }
    } else {
        x = px;
        y = py;
        if (relative != 0) {
            x += xStart;
            y += yStart;
        }
    }
    // ConvertAnchor reads the old anchor, so it runs before the new anchor is stored.
    ConvertAnchor(*this, newAnchor);
    anchor = static_cast<int16_t>(newAnchor);
    SetTargets(*this, newPattern, newOpacity, blend, colour);
    SetZoomAndAngle(*this, newZoomX, newZoomY, newAngle);
    // A picture that had an image takes its current geometry as the previous geometry. A new
    // picture starts at its target and fades in.
    if (previousGraph != 0) {
        previousAnchor = anchor;
        previousCellWidth = cellWidth;
        previousCellHeight = cellHeight;
    } else {
        xStart = px;
        yStart = py;
        StartNewPicture(*this, colour);
    }
    if (!isWindow && !PatternFits(*this)) {
        // A failed pattern check leaves the new targets set but does not renew the frame count.
        return;
    }
    drawOffsetX = drawOffsetY = 0;
    framesLeft = frames = newFrames;
}

void Game_Picture::ShowCorners(int32_t across, int32_t down, const std::array<int32_t, 8> &givenCorners,
                               int32_t newPattern, int32_t newOpacity, int32_t options, int32_t newFrames,
                               int32_t newZoomX, int32_t newZoomY, int32_t newAngle, int32_t newAnchor, int32_t colour,
                               int32_t delay, int32_t relative, int32_t showType, const std::string &givenName) {
    if (delay >= 1) {
        if (CheckImageFile(givenName)) {
            std::vector<int32_t> numbers{delay, showType, across, down};
            numbers.insert(numbers.end(), givenCorners.begin(), givenCorners.end());
            numbers.insert(numbers.end(), {newPattern, newOpacity, options, newFrames, newZoomX, newZoomY, newAngle,
                                           newAnchor, colour, relative != 0 ? 1 : 0});
            QueueShow(*this, std::move(numbers), givenName);
        }
        return;
    }
    erased = hidden = erasing = isText = isWindow = 0;
    figure = -1;
    screenshotKind = -1;
    cutEnabled = 0;
    nearestSampling = GlobalSystemState.sharpPictureScaling;
    // A plain picture turning into a corner picture takes its corners from the rectangle last
    // drawn.
    if (cornerMode == 0) {
        cornerX = {drawnBounds[0], drawnBounds[1], drawnBounds[0], drawnBounds[1]};
        cornerY = {drawnBounds[2], drawnBounds[2], drawnBounds[3], drawnBounds[3]};
    }
    if (!CheckDivisions(id, across, down)) {
        erased = 1;
        return;
    }
    std::array<int32_t, 8> corners = givenCorners;
    const bool wasFollowing = followsMap != 0;
    for (size_t k = 0; k < 4; ++k) {
        // Every corner is tied to the map using followsMap from before this show.
        TieToMap(corners[k * 2], corners[k * 2 + 1], options, relative, wasFollowing);
    }
    UpdateFollowsMap(*this, options);
    const int32_t blend = options & 0xF;
    previousGraph = graph;
    ReleaseFilteredCopy();

    std::string name = givenName;
    if (!LoadOrdinaryImage(*this, across, down, name)) {
        erased = 1;
        return;
    }
    if (name != fileName) {
        FlagPictureImageUnused(id, 0, cachedFileName);
    }
    fileName = name;
    cachedFileName = fileName;
    FlagPictureImageUnused(id, -1, fileName);

    SettleTransition(*this, true, false);
    for (size_t k = 0; k < 4; ++k) {
        cornerX[k] = corners[k * 2] + (relative != 0 ? cornerXStart[k] : 0.0);
        cornerY[k] = corners[k * 2 + 1] + (relative != 0 ? cornerYStart[k] : 0.0);
    }
    ConvertAnchor(*this, newAnchor);
    anchor = static_cast<int16_t>(newAnchor);
    SetTargets(*this, newPattern, newOpacity, blend, colour);
    // Below data version 312 the zoom and angle are honoured. From 312 on, corner shows reset them
    // to angle 0 and zoom 100.
    if (GameInfo.numbers[kNumberDataVersion] < 312) {
        SetZoomAndAngle(*this, newZoomX, newZoomY, newAngle);
    } else {
        angle = 0;
        zoomX = zoomY = 100.0;
    }
    if (previousGraph != 0) {
        previousAnchor = anchor;
        previousCellWidth = cellWidth;
        previousCellHeight = cellHeight;
    } else {
        // A new corner picture starts at its corners and fades in. Its angle starts at the given
        // angle, or 0 for a keep value.
        for (size_t k = 0; k < 4; ++k) {
            cornerX[k] = cornerXStart[k] = corners[k * 2];
            cornerY[k] = cornerYStart[k] = corners[k * 2 + 1];
        }
        StartNewPicture(*this, colour);
        angleStart = newAngle == kKeepValue ? 0 : newAngle;
    }
    if (!PatternFits(*this)) {
        return;
    }
    // Corner mode is set only after the pattern check passes.
    cornerMode = 1;
    drawOffsetX = drawOffsetY = 0;
    framesLeft = frames = newFrames;
}

void Game_Picture::ShowText(int32_t px, int32_t py, int32_t newPattern, int32_t newOpacity, int32_t options,
                            int32_t newFrames, int32_t newZoomX, int32_t newZoomY, int32_t newAngle, int32_t newAnchor,
                            int32_t colour, int32_t delay, int32_t relative, const std::string &compiledText) {
    if (delay >= 1) {
        // A delayed string show queues code 1 with the compiled text.
        QueueShow(*this,
                  {delay, 1, px, py, newPattern, newOpacity, options, newFrames, newZoomX, newZoomY, newAngle,
                   newAnchor, colour, relative != 0 ? 1 : 0},
                  compiledText);
        return;
    }
    erased = hidden = erasing = 0;
    isText = 1;
    isWindow = 0;
    figure = -1;
    figureFilled = 1;
    ReleaseFilteredCopy();
    screenshotKind = -1;
    cutEnabled = 0;
    nearestSampling = GlobalSystemState.sharpPictureScaling;
    TieToMap(px, py, options, relative, followsMap != 0);
    UpdateFollowsMap(*this, options);

    text.sourceText = compiledText;
    text.lastSourceText.clear();
    text.nearestSampling = nearestSampling;
    const ProcessingLocation location = CurrentLocation();
    text.mapEventId = location.mapEvent;
    text.commonEventId = location.commonEvent;
    text.lineNumber = location.line;
    if (!cachedFileName.empty()) {
        FlagPictureImageUnused(id, 0, cachedFileName);
    }
    cachedFileName.clear();
    fileName.clear();
    // A string picture has no graph, so StartNewPicture below treats it as new on every show.
    previousGraph = graph = 0;

    SettleTransition(*this, false, true);
    x = px;
    y = py;
    if (relative != 0) {
        x += xStart;
        y += yStart;
    }
    SetTargets(*this, newPattern, newOpacity, options & 0xF, colour);
    SetZoomAndAngle(*this, newZoomX, newZoomY, newAngle);
    anchor = static_cast<int16_t>(newAnchor);
    // The starts are set to the unshifted position, so the text does not slide even when x and y
    // were made relative above.
    xStart = px;
    yStart = py;
    StartNewPicture(*this, colour);

    framesLeft = frames = newFrames;
    text.positionX = static_cast<float>(xStart);
    text.positionY = static_cast<float>(yStart);
    // The text speed comes from the second message speed.
    text.speed = GlobalSystemState.messageSpeeds[1];
    int32_t width = 0;
    int32_t height = 0;
    // Measuring sets both the current and previous cell size to the text size.
    text.Measure(&width, &height);
    cellWidth = previousCellWidth = width;
    cellHeight = previousCellHeight = height;
    drawOffsetX = drawOffsetY = 0;
}

std::string Game_Picture::BuildWatchLine(int32_t kind) const {
    // A picture not on the watch list gets an empty line, so QueueMove and QueueShow add no second
    // text.
    if (PictureWatchList.empty() || PictureWatchList.count(id) == 0) {
        return {};
    }
    static constexpr const char16_t *kActions[] = {u"New", u"Move", u"Delete"};
    // Kind 0 is New, 1 Move, and 2 Delete. Any other kind leaves the label empty before "/".
    std::string action = kind >= 0 && kind <= 2 ? GetLocalizedText(kActions[kind]) : "";
    action += "/";
    action += GetLocalizedText(u"D");
    std::string line = FormatText(GetLocalizedText(u"# PictureWatch=> %d <%s>"), id, action.c_str());
    line += "\r\n     -->[";
    const ProcessingLocation location = CurrentLocation();
    // The map event and common event parts appear only when they are not −1. The line number
    // always ends the text.
    if (location.mapEvent != -1) {
        line += FormatText("MapEv%d/", location.mapEvent);
    }
    if (location.commonEvent != -1) {
        line += FormatText(GetLocalizedText(u"ｺﾓﾝ%d/"), location.commonEvent);
    }
    line += FormatText(GetLocalizedText(u"%d行]"), location.line);
    return line;
}

/*
 * Holds the parts of Game_MessageText that draw nothing, plus two helpers the renderer uses.
 * Restart resets the reveal and layout state when new text arrives. Advance moves the reveal
 * forward once per frame unless a key wait or a frame wait holds it. RecordLine gathers the
 * per-line sizes during Render's measuring pass. NormalizeFontSize maps a requested size to the
 * size handles are made at, depending on the pixel scale and the data version.
 */
#include "game/text/message_text.h"

#include <algorithm>

#include "game/data/game_basic_info.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_values.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_handle.h"
#include "rezov/image/base_image.h"

namespace {

int32_t SystemVariable(int32_t n) {
    return GetTextValueSource().GetNumber(9000000 + n);
}

int32_t DataVersion() {
    return GameInfo.Number(kNumberDataVersion);
}

} // namespace

Game_MessageText::Game_MessageText() : rubySize(SystemVariable(23)) {
    SetDefaultFontType(DX_FONTTYPE_ANTIALIASING_8X8);
    SetDefaultFontThickness(5);
}

void Game_MessageText::Restart() {
    lastSourceText = sourceText;
    lineWidths.clear();
    lineTops.clear();
    lineHeights.clear();
    maxWidth = 0;
    maxWidthRaw = 0;
    // wholeText puts progress far beyond any text length, so the first Render reveals everything;
    // otherwise the reveal starts again from 0.
    if (wholeText != 0) {
        progress = 1000000.0;
    } else {
        previousProgress = 0.0;
        progress = 0.0;
    }
    layoutText = sourceText;
    waitPosition = 0;
    waitFrames = 0;
    keyWaitPosition = 0;
    skippedBytes = 0;
    keyWait = 0;
    closeAtEnd = 0;
    // The first frame reveals no more than the text up to the first speed code.
    const size_t speedCode = layoutText.find(std::string("\x01\x06\x0C", 3));
    if (speedCode != std::string::npos) {
        // Example: with the speed code at byte 10 and FrameFactor 1, cap = 11 * 30 = 330, so a
        // speed of 400 drops to 330. The result is never below 1.
        const double cap = (static_cast<double>(speedCode) + 1.0) * 30.0 / std::max(1, FrameFactor);
        speed = std::max(1.0, std::min(speed, cap));
    }
    rubySize = SystemVariable(23);
}

void Game_MessageText::Advance() {
    previousProgress = progress;
    if (keyWait == 0 && waitFrames <= 0) {
        // Progress grows by FrameFactor * speed / 30 units per frame, up to 50,000,000. Example:
        // speed 240 at FrameFactor 1 adds 8 units.
        progress = std::min(50000000.0, progress + FrameFactor * speed / 30.0);
    }
    if (waitFrames >= 1) {
        // The wait counts down by FrameFactor and may end below 0. Progress resumes on the next
        // call once it is 0 or less.
        waitFrames -= FrameFactor;
    }
}

void Game_MessageText::RecordLine(int32_t height) {
    const size_t line = static_cast<size_t>(std::max(0, lineIndex));
    for (std::vector<int32_t> *list : {&lineWidths, &lineTops, &lineHeights, &lineWidthsRaw}) {
        if (list->size() < line + 1) {
            list->resize(line + 1, 0);
        }
    }
    // Widths and tops are stored in game pixels as window pixels * 2 / doubledPixelScale. Example:
    // at pixel scale 2 (doubled 4), a pen x of 200 is stored as 100.
    const int32_t scale = doubledPixelScale != 0 ? doubledPixelScale : 1;
    const int32_t width = penX * 2 / scale;
    // Only a wider pen raises the stored width, so a line keeps its widest point. The raw width
    // and both maxima move with it.
    if (lineWidths[line] < width) {
        lineWidths[line] = width;
        lineWidthsRaw[line] = penX;
        maxWidth = std::max(maxWidth, width);
        maxWidthRaw = std::max(maxWidthRaw, penX);
    }
    lineTops[line] = penY * 2 / scale;
    lineHeights[line] = height;
}

uint32_t Game_MessageText::GetColor(int32_t n) const {
    if (n < 0 || static_cast<size_t>(n) >= colorTable.size()) {
        return GetScreenColor(0, 0, 0);
    }
    return colorTable[static_cast<size_t>(n)];
}

int32_t GetTextThickness() {
    return SystemVariable(125);
}

int32_t NormalizeFontSize(int32_t size) {
    const int32_t scale = PixelScale;
    const bool older = DataVersion() < 220;
    int32_t c = size;
    // From pixel scale 2 some sizes move to a neighbour, and the result is capped at 128 / scale,
    // so scale * size stays within 128. Example: at scale 2 a request of 100 gives 64.
    if (scale >= 2) {
        if (older) {
            c = std::min(c, 80);
        }
        c = std::max(c, 2);
        switch (c) {
        case 4:
            c = 3;
            break;
        case 5:
            c = 6;
            break;
        case 9:
            c = 8;
            break;
        case 11:
            c = 10;
            break;
        case 13:
            c = 12;
            break;
        default:
            break;
        }
        return std::min(c, 128 / scale);
    }
    if (older) {
        c = std::min(c, 128);
    }
    // Below scale 2 the floor is 7 for data before version 220 and 4 otherwise; 10 and 11 both
    // become 9.
    c = std::max(c, older ? 7 : 4);
    switch (c) {
    case 8:
        c = 7;
        break;
    case 10:
    case 11:
        c = 9;
        break;
    case 13:
        c = 12;
        break;
    case 18:
        c = 17;
        break;
    case 22:
        c = 21;
        break;
    case 26:
        c = 25;
        break;
    default:
        break;
    }
    return std::min(c, 128);
}

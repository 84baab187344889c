// The choice window: layout, the cursor, input and the delivery of the result.
#include "game/screen/choice_window.h"

#include <algorithm>
#include <cstdlib>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/interpreter/message_session.h"
#include "game/screen/window_input.h"
#include "game/screen/window_values.h"
#include "game/shell/error_box.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "game/text/layer_graphs.h"

namespace {

// The system database type that Setup reads the frame and cursor image names and the cursor's
// frame count from.
constexpr int32_t kWindowImagesType = 10;
// From this window data version on, the frame and cursor use the margins in window system
// variables 26 and 27; older data use the tile-size tables below and a fixed 26-pixel padding.
constexpr int32_t kMarginDataVersion = 230;
// The openDelay set when choices first appear; while it is above 0, Update neither advances the
// text nor fades the frame, and Draw leaves the text out.
constexpr int32_t kOpenFrames = 4;
// Updates per cursor animation frame: with cursorFrames 3, cursorCounter cycles 0 to 14 and
// cursorCounter / 5 gives frames 0, 1 and 2.
constexpr int32_t kCursorFrameUpdates = 5;
// Selections delivered instead of a line index: left key, right key and close request.
constexpr int32_t kSelectLeft = 98;
constexpr int32_t kSelectRight = 99;
constexpr int32_t kSelectCloseRequest = 100;
// These are window system variable indices; the variables' values are the sounds played for
// decide, cursor move and cancel.
constexpr int32_t kDecideSound = 17;
constexpr int32_t kCursorSound = 18;
constexpr int32_t kCancelSound = 19;

// Older data place the frame and cursor by tile size: 0 below 32, 1 for 32, 2 for 40, 3 for 48.
int32_t SizeClass() {
    switch (TileSize) {
    case 48:
        return 3;
    case 40:
        return 2;
    case 32:
        return 1;
    default:
        return 0;
    }
}

// Clamped to at least 1, so the divisions by the scale (170 / s, 3 / s) never divide by zero.
int32_t Scale() {
    return std::max(1, PixelScale);
}

} // namespace

Game_ChoiceWindow::~Game_ChoiceWindow() {
    ReleaseImages();
}

void Game_ChoiceWindow::ReleaseImages() {
    // The cursor's whole image is deleted only while cursorLoaded is set, so a repeated release
    // skips it.
    if (cursorLoaded) {
        DeleteGraphHandle(cursorGraph);
        cursorLoaded = false;
    }
    // The whole image heads each group; a graph deleted twice is refused by its handle check.
    for (const int32_t graph : frameGraphs) {
        DeleteGraphHandle(graph);
    }
    for (const int32_t graph : cursorGraphs) {
        DeleteGraphHandle(graph);
    }
    // With the lists emptied and cursorGraph at -1, a second call (Setup followed by the
    // destructor) deletes nothing again.
    frameGraphs.clear();
    cursorGraphs.clear();
    cursorGraph = -1;
}

void Game_ChoiceWindow::Setup() {
    // Handles from an earlier Setup are released first, so calling Setup again does not keep the
    // old images.
    ReleaseImages();
    const std::string frameName = SystemDatabase.GetText(kWindowImagesType, 1, 0);
    const std::string cursorName = SystemDatabase.GetText(kWindowImagesType, 2, 0);
    // The cursor image holds cursorFrames animation frames, each a 3 x 3 block, stacked
    // vertically; the count is clamped to 1, so the division below and the modulo in Update never
    // use 0.
    cursorFrames = std::max(1, SystemDatabase.GetNumber(kWindowImagesType, 2, 1));

    // A result of -1 means the frame did not load; frameLoaded then stays false and Draw skips the
    // frame.
    const int32_t frame = LoadDividedGraphic(3, 3, &frameGraphs, false, frameName);
    frameLoaded = frame != -1;
    frameCellWidth = 0;
    frameCellHeight = 0;
    if (frameLoaded) {
        int w = 0;
        int h = 0;
        GraphSize(frame, &w, &h);
        // Each cell is a third of the image, for example 96 x 96 gives 32 x 32 corners.
        frameCellWidth = w / 3;
        frameCellHeight = h / 3;
    }

    cursorGraph = LoadDividedGraphic(3, 3 * cursorFrames, &cursorGraphs, false, cursorName);
    cursorLoaded = cursorGraph != -1;
    cursorCellWidth = 0;
    cursorCellHeight = 0;
    if (cursorLoaded) {
        int w = 0;
        int h = 0;
        GraphSize(cursorGraph, &w, &h);
        cursorCellWidth = w / 3;
        // For example, a 96-pixel-tall cursor image with 3 frames is 9 rows of 10 pixels; Draw
        // takes frame k's nine cells from index 9k + 1.
        cursorCellHeight = h / (3 * cursorFrames);
        // With more rows than pixels the cell height is 0; the error box is shown, but loading
        // goes on with that height.
        if (cursorCellHeight == 0) {
            ShowErrorBox(
                true, GetLocalizedText(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                GetLocalizedText(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                GetLocalizedText(u"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
        }
    }
}

void Game_ChoiceWindow::SetActive(int32_t value) {
    active = value;
    GameRuntime.choiceWindowOpen = value != 0;
}

void Game_ChoiceWindow::Clear() {
    text.sourceText.clear();
    choicesShown = false;
    // Delivery comes after hiding, with the selection as it is now, so callers set selected
    // (cancel index, 98, 99, 100) before calling Clear.
    SetActive(0);
    DeliverChoice(selected);
    ChoiceSession &session = Handshake.choice;
    // With the list empty and choicesShown false, the next Update takes the "no choices" path
    // instead of reopening the window.
    session.pendingChoices.clear();
    Handshake.windowBusy = false;
    session.choiceCloseRequest = false;
    Handshake.message.closeRequest = false;
    // The frame disappears at once instead of fading out.
    frameAlpha = 0;
    Handshake.message.closeAfterChoice = Handshake.message.choiceFollows;
}

bool Game_ChoiceWindow::Visible(int32_t line) const {
    // A line counts as shown only when it is in range and laid out with a nonzero height;
    // zero-height lines are skipped by the cursor and by the mouse.
    return line >= 0 && static_cast<size_t>(line) < text.lineHeights.size() &&
           text.lineHeights[static_cast<size_t>(line)] != 0;
}

void Game_ChoiceWindow::SkipHidden(int32_t step) {
    const int32_t count = Handshake.choice.choiceCount;
    if (count <= 0) {
        return;
    }
    for (int32_t k = 0; k < count && !Visible(selected); ++k) {
        // The double modulo keeps the index non-negative: count 4, selected 0, step -1 gives (-1 %
        // 4 + 4) % 4 = 3. If every line is hidden, the loop stops after count steps, back where it
        // started.
        selected = ((selected + step) % count + count) % count;
    }
}

void Game_ChoiceWindow::Select() {
    ChoiceSession &session = Handshake.choice;
    selected = WindowSystemVariable(7);
    SetWindowSystemVariable(7, 0);
    // Clamped to 0 .. count - 1; with a count of 0, min gives -1 and max lifts it to 0.
    selected = std::max(0, std::min(selected, session.choiceCount - 1));
    if (Handshake.message.choiceFollows) {
        // Replaces the kOpenFrames delay that Update set just before calling Select.
        openDelay = WindowSystemVariable(10);
    }
    if (!session.pendingChoices.empty()) {
        text.lastSourceText.clear();
        text.sourceText = session.pendingChoices;
    }
    // The layout pass runs with wholeText set to 1 and the caller's value restored afterwards;
    // lineTops, lineWidths and lineHeights below come from it.
    const uint8_t whole = text.wholeText;
    text.wholeText = 1;
    text.Render(false, 0.0, 1.0, 1.0);
    text.wholeText = whole;
    // Nothing laid out: the choice ends at once with the cancel index (possibly -1) as the
    // selection.
    if (text.lineTops.empty()) {
        selected = session.cancelIndex;
        Clear();
        GameRuntime.choiceSelected = selected;
        return;
    }
    SkipHidden(1);
    // Width is the widest line; height is the bottom of the last line, for example tops {0, 24,
    // 48} with heights of 24 give 72.
    width = text.lineWidths.empty() ? 0 : *std::max_element(text.lineWidths.begin(), text.lineWidths.end());
    height = text.lineTops.back() + (text.lineHeights.empty() ? 0 : text.lineHeights.back());
    if (WindowDataVersion() < kMarginDataVersion) {
        width += 26;
        height += 26;
    }
}

void Game_ChoiceWindow::Update() {
    ChoiceSession &session = Handshake.choice;
    // The phase steps by 3 modulo 140, so cursorAlpha swings between 185 and 255: phase 0 gives
    // 255, and phase 69 gives 186.
    blinkPhase = (blinkPhase + 3) % 140;
    cursorAlpha = std::abs(blinkPhase - 70) + 185;
    cursorCounter = (cursorCounter + 1) % (cursorFrames * kCursorFrameUpdates);
    // A choice that follows a message waits until the message is complete.
    if (Handshake.message.choiceFollows != Handshake.messageComplete) {
        // -1 tells the runtime that no selection is available this frame; every waiting return
        // below publishes it too.
        GameRuntime.choiceSelected = -1;
        return;
    }
    if (openDelay > 0) {
        // At full frame alpha the delay drops by 3, otherwise by 1: kOpenFrames 4 at alpha 255
        // ends after two updates (4, 1, -2).
        openDelay -= frameAlpha == 255 ? 3 : 1;
        return;
    }
    text.Advance();
    if (active != 0 && frameFade != 0) {
        // The fade-in runs 0, 64, 128, 192, 255 over four updates; the fade-out drops 60 per
        // update.
        frameAlpha = std::min(frameAlpha + 64, 255);
    } else {
        frameAlpha = std::max(frameAlpha - 60, 0);
    }
    if (!choicesShown) {
        if (!session.pendingChoices.empty()) {
            choicesShown = true;
            Handshake.windowBusy = true;
            openDelay = kOpenFrames;
            SetActive(1);
            Select();
            const int32_t frameMode = WindowSystemVariable(14);
            // Mode 0 keeps the alpha at 0 with no fade, so Draw never shows the frame but still
            // draws the cursor; mode 1 turns fading on, and other values leave frameFade as it
            // was.
            if (frameMode == 0) {
                frameFade = 0;
                frameAlpha = 0;
            } else if (frameMode == 1) {
                frameFade = 1;
            }
            const int32_t s = Scale();
            const int32_t centreX = WindowSystemVariable(3);
            const int32_t topY = WindowSystemVariable(4);
            // Centred on variable 3, or on TileSize * 10 when it is -1: tile 32 and width 200 give
            // x = 220. With y at -1 it is centred on 170 / s, for example 170 - 72 / 2 = 134 at
            // scale 1.
            x = (centreX == -1 ? TileSize * 10 : centreX) - width / 2;
            y = topY == -1 ? 170 / s - height / 2 : topY;
            // The text position is in screen pixels (times s). New data offset it by the top
            // margin in variable 27; old data inset it by 4 * TileSize / 10 + 2, which is 14 for a
            // tile size of 32.
            if (WindowDataVersion() >= kMarginDataVersion) {
                text.positionX = static_cast<float>(x * s);
                text.positionY = static_cast<float>((y + WindowSystemVariable(27)) * s);
            } else {
                const int32_t a = 4 * TileSize / 10;
                text.positionX = static_cast<float>((x + a + 2) * s);
                text.positionY = static_cast<float>((y + a + 2) * s);
            }
            SetActive(1);
            return;
        }
        // No choices are pending: a window left active is hidden without delivering anything.
        if (active != 0) {
            SetActive(0);
            Handshake.windowBusy = false;
        }
        GameRuntime.choiceSelected = -1;
        return;
    }
    // The session ended without the window (its interpreter is gone).
    if (session.pendingChoices.empty()) {
        Clear();
        GameRuntime.choiceSelected = -1;
        return;
    }
    // Input waits until the text has fully appeared, that is, until progress plus the skipped
    // bytes reach the laid-out text length.
    if (static_cast<int64_t>(text.progress) + text.skippedBytes < static_cast<int64_t>(text.layoutText.size())) {
        return;
    }
    if (session.choiceCloseRequest) {
        // Without the close-request option, the current line is delivered instead of 100.
        if ((session.choiceOptions & kChoiceCloseRequest) != 0) {
            selected = kSelectCloseRequest;
        }
        Clear();
        return;
    }
    TakeInput(ReadWindowInput());
    // While input is open, the runtime sees the current line every frame, not only on a decision.
    GameRuntime.choiceSelected = selected;
}

// Each test that closes the window clears it with the selection of that
// moment; later tests of the same frame still play their sound and may move
// the selection, but no longer reach the interpreter.
void Game_ChoiceWindow::TakeInput(const WindowInput &input) {
    const ChoiceSession &session = Handshake.choice;
    const int32_t count = session.choiceCount;
    if (input.up && count > 0) {
        selected = (selected - 1 + count) % count;
        SkipHidden(-1);
        PlayWindowSound(WindowSystemVariable(kCursorSound));
    }
    if (input.down && count > 0) {
        selected = (selected + 1) % count;
        SkipHidden(1);
        PlayWindowSound(WindowSystemVariable(kCursorSound));
    }
    if (input.decide) {
        // Decide delivers whichever line is selected at this moment.
        Clear();
        PlayWindowSound(WindowSystemVariable(kDecideSound));
    }
    const int32_t cancelIndex = session.cancelIndex;
    // The cancel key works only when the session has a cancel index.
    if (cancelIndex != -1 && input.cancel) {
        selected = cancelIndex;
        Clear();
        PlayWindowSound(WindowSystemVariable(kCancelSound));
    }
    // Left and right close the choice only when the session's option bits allow them; they deliver
    // 98 or 99 with the cancel sound.
    if ((session.choiceOptions & kChoiceLeftKey) != 0 && input.left) {
        selected = kSelectLeft;
        Clear();
        PlayWindowSound(WindowSystemVariable(kCancelSound));
    }
    if ((session.choiceOptions & kChoiceRightKey) != 0 && input.right) {
        selected = kSelectRight;
        Clear();
        PlayWindowSound(WindowSystemVariable(kCancelSound));
    }
    // Mouse input works only when variable 73 is 1. The strict comparisons leave the rectangle's
    // edge pixels out, and the first shown line under the pointer wins.
    if (WindowSystemVariable(73) == 1) {
        for (size_t line = 0; line < text.lineTops.size(); ++line) {
            if (!Visible(static_cast<int32_t>(line))) {
                continue;
            }
            const ChoiceRect r = CursorRect(line);
            if (input.mouseX > r.left && input.mouseX < r.right && input.mouseY > r.top && input.mouseY < r.bottom) {
                selected = static_cast<int32_t>(line);
                break;
            }
        }
        // A left click decides with the current selection even when the pointer is over no line.
        if (input.mouseLeft) {
            Clear();
            PlayWindowSound(WindowSystemVariable(kDecideSound));
        } else if (input.mouseRight && cancelIndex != -1) {
            selected = cancelIndex;
            Clear();
            PlayWindowSound(WindowSystemVariable(kCancelSound));
        }
    }
}

ChoiceRect Game_ChoiceWindow::FrameRect() const {
    if (WindowDataVersion() >= kMarginDataVersion) {
        // The frame extends by variable 26 on both sides and by twice variable 27 in height, for
        // example x 220, width 200 and margin 8 span 212 to 428.
        const int32_t m = WindowSystemVariable(26);
        const int32_t t = WindowSystemVariable(27);
        return {x - m, y, x + width + m, y + height + 2 * t};
    }
    static constexpr int32_t kRight[] = {-8, 3, 13, 16};
    static constexpr int32_t kBottom[] = {-10, 2, 8, 12};
    static constexpr int32_t kBottomBefore228[] = {-10, 2, 2, 12};
    const int32_t c = SizeClass();
    const int32_t version = WindowDataVersion();
    // Data from version 228 on use kBottom; older data use kBottomBefore228, which differs only
    // for size class 2 (2 instead of 8).
    const int32_t bottom = version >= 228 ? kBottom[c] : kBottomBefore228[c];
    return {c == 0 ? x - 1 : x, y, x + width + kRight[c], y + height + bottom};
}

ChoiceRect Game_ChoiceWindow::CursorRect(size_t line) const {
    // A line out of range is placed as if at top 0 with height 0.
    const int32_t ly = line < text.lineTops.size() ? text.lineTops[line] : 0;
    const int32_t lh = line < text.lineHeights.size() ? text.lineHeights[line] : 0;
    if (WindowDataVersion() >= kMarginDataVersion) {
        const int32_t s = Scale();
        // The side margin is capped at 4 and, like the vertical pad 3 / s, shrinks with the scale:
        // at scale 1, line top 24, height 24 and t 8, the rectangle runs from y + 29 to y + 59.
        const int32_t m = std::min(WindowSystemVariable(26), 4) / s;
        const int32_t d = 3 / s;
        const int32_t t = WindowSystemVariable(27);
        return {x - m, y + ly + t - d, x + width + m, y + ly + lh + t + d};
    }
    static constexpr int32_t kLeft[] = {-3, -8, -8, -13};
    static constexpr int32_t kRight[] = {-9, 3, 13, 21};
    const int32_t c = SizeClass();
    // For a tile size of 32, a = 12 and b = 6, so size class 1 gives a left edge of x + 10 and a
    // right edge of x + width - 9.
    const int32_t a = 4 * TileSize / 10;
    const int32_t b = 2 * TileSize / 10;
    return {x + a + b + kLeft[c], y + ly + a + (c == 0 ? 1 : 0), x + width - a + kRight[c], y + ly + lh + a + 3};
}

void Game_ChoiceWindow::DrawNineSlice(const ChoiceRect &rect, const std::vector<int32_t> &graphs, size_t first,
                                      int32_t cellWidth, int32_t cellHeight) const {
    const int32_t s = Scale();
    // The corner cells keep their size and the middle row and column stretch between them; the
    // coordinates are multiplied by the scale only when drawn.
    const int32_t columns[4] = {rect.left, rect.left + cellWidth, rect.right - cellWidth, rect.right};
    const int32_t rows[4] = {rect.top, rect.top + cellHeight, rect.bottom - cellHeight, rect.bottom};
    for (size_t k = 0; k < 9; ++k) {
        // A short graph list draws only the cells it has, stopping at the first one missing.
        if (first + k >= graphs.size()) {
            return;
        }
        const size_t r = k / 3;
        const size_t c = k % 3;
        DrawGraphInBox(columns[c] * s, rows[r] * s, columns[c + 1] * s, rows[r + 1] * s, graphs[first + k]);
    }
}

void Game_ChoiceWindow::Draw() {
    if (active == 0) {
        return;
    }
    if (frameAlpha > 0 && frameLoaded) {
        if (frameAlpha < 255) {
            // A partly faded frame is drawn with blend mode 1 at frameAlpha; a fully opaque one
            // uses mode 0 at 255.
            SetBlendModeParameter(1, frameAlpha);
        } else {
            SetBlendModeParameter(0, 255);
        }
        DrawNineSlice(FrameRect(), frameGraphs, 1, frameCellWidth, frameCellHeight);
    }
    // A selection outside the lines (98 and up after closing) has no cursor.
    const bool onLine = selected >= 0 && static_cast<size_t>(selected) < text.lineTops.size();
    // While the frame is fading in, the cursor waits until the frame is fully opaque; with fading
    // off, the cursor shows at once.
    if ((frameFade == 0 || frameAlpha == 255) && onLine && cursorLoaded) {
        SetBlendModeParameter(WindowSystemVariable(22) + 1, cursorAlpha);
        const size_t frame = static_cast<size_t>(cursorCounter / kCursorFrameUpdates);
        DrawNineSlice(CursorRect(static_cast<size_t>(selected)), cursorGraphs, 9 * frame + 1, cursorCellWidth,
                      cursorCellHeight);
    }
    // The blend mode is reset to 0 at 255 before the text is drawn.
    SetBlendModeParameter(0, 255);
    // Text stays hidden until the opening delay has run out.
    if (openDelay <= 0) {
        text.Render(true, 0.0, 1.0, 1.0);
    }
}

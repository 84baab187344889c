/*
 * Provides two test-play debug views, a picture list and a variable list, which InstallDebugViews
 * puts into the shell hooks. Each view does nothing outside test play, and when the screen cannot
 * answer a box it prints its lines to standard error instead of holding the game. Otherwise it
 * captures the frame just drawn, draws it dimmed, and lays entries over it in scaled coordinates.
 * It then pumps window messages and polls input every pass, waiting 16 between passes, until it is
 * closed. On closing it deletes the captured graph and restores the game font size. The picture
 * view reopens at RememberedPicturePage, while the variable view lays entries in 320-wide columns
 * and waits for a key at the end of each page.
 */
#include "game/scene/debug_views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/scene/game_scene.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_list.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_hooks.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"
#include "game/shell/text_helpers.h"
#include "game/text/compiled_text.h"
#include "rezov/window/library_start.h"

// Page the picture view opens at next time; it is set on closing and clamped to the last page when
// the view opens.
int32_t RememberedPicturePage = 0;

namespace {

// A held key or button acts only once its hold counter passes this, that is on the 13th
// consecutive pass.
constexpr int32_t kHoldPasses = 12;
constexpr int32_t kVariableHoldPasses = 30;
constexpr int32_t kColumnWidth = 320;
// Each variable line advances y by this, before scaling.
constexpr int32_t kVariableLineHeight = 10;

const char *T(const char *key) {
    return GetLocalizedText(std::string_view(key));
}

struct Colour {
    int32_t r, g, b;
};
constexpr Colour kYellow{255, 255, 111};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kGrey{220, 220, 220};

// The text cut to at most limit bytes, never inside a UTF-8 character.
std::string CutBytes(const std::string &text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

int32_t GameFontSize() {
    return GlobalSystemState.baseFontSize;
}

// The views' scales: 1 unless the screen is wider than 1280, then the inverse
// window scale, at least 1 and at most limit.
void ViewScales(int32_t limit, double *sx, double *sy) {
    *sx = 1.0;
    *sy = 1.0;
    if (ScreenWidth <= 1280) {
        return;
    }
    double fx = 1.0;
    double fy = 1.0;
    Screen().GetWindowScaleFactors(&fx, &fy);
    const double top = static_cast<double>(limit);
    *sx = std::min(std::max(1.0, fx > 0 ? 1.0 / fx : 1.0), top);
    *sy = std::min(std::max(1.0, fy > 0 ? 1.0 / fy : 1.0), top);
}

int32_t Scaled(double value, double scale) {
    // Truncates toward zero, so coordinates can be one pixel short of the exact product.
    return static_cast<int32_t>(value * scale);
}

// The frozen screen: a graph of the frame just drawn.
int32_t CaptureScreen() {
    auto &screen = Screen();
    // Returns -1 when no graph could be made, and every user checks for -1 before drawing or
    // deleting it.
    const int32_t graph = screen.CreateBlankGraph(ScreenWidth, ScreenHeight);
    if (graph != -1) {
        screen.CaptureDrawScreenToGraph(ScreenWidth, ScreenHeight, graph);
    }
    return graph;
}

void DrawFrozenBackground(int32_t graph) {
    auto &screen = Screen();
    if (graph != -1) {
        screen.DrawGraphAt(graph, 0, 0);
    }
    // Blend mode 1 at 190 darkens the frozen frame with a black box; the reset to 0/255 keeps
    // later text unblended.
    screen.SetDrawBlendMode(1, 190);
    screen.DrawColourBox(0, 0, ScreenWidth, ScreenHeight, 0, 0, 0);
    screen.SetDrawBlendMode(0, 255);
}

void Text(int32_t x, int32_t y, const std::string &text, Colour colour) {
    Screen().DrawColourText(x, y, text, colour.r, colour.g, colour.b);
}

void EndView(int32_t graph) {
    auto &screen = Screen();
    if (graph != -1) {
        screen.DeleteGraph(graph);
    }
    // Undoes the font size set by SetDiagnosticFont when the view opened.
    screen.SetDefaultFontSize(GameFontSize());
}

// One pass of a held view's message pump: false when the window closed or the
// run reached its frame limit, after which the main loop ends the game.
bool PumpKeepsWindow() {
    if (HeldPassReachesFrameLimit() || ProcessWindowMessages() != 0) {
        // A scene index of -1 is what makes the main loop end once the view returns.
        GameRuntime.sceneIndex = -1;
        return false;
    }
    return true;
}

// ---- The picture view.

// " Map1 Ev2 コモン3 / 4行 ": the parts of a recorded location that are known.
std::string LocationText(const std::array<int32_t, 4> &location, const char *eventLabel) {
    const int32_t map = location[0];
    const int32_t event = location[1];
    const int32_t common = location[2];
    const int32_t line = location[3];
    // A part of -1 is unknown and left out, and the map number is shown only with the event.
    // Example: {3, -1, 5, -1} gives only the common-event part.
    const bool hasEvent = event != -1;
    const bool hasCommon = common != -1;
    const bool hasLine = line != -1;
    return FormatText("%s%s%s%s%s%s%s%s%s", hasEvent ? " Map" : "", hasEvent ? std::to_string(map).c_str() : "",
                      hasEvent ? eventLabel : "", hasEvent ? std::to_string(event).c_str() : "",
                      hasCommon ? T(" コモン") : "", hasCommon ? std::to_string(common).c_str() : "",
                      hasLine ? " / " : "", hasLine ? std::to_string(line).c_str() : "", hasLine ? T("行 ") : "");
}

const char *AnchorName(int32_t anchor) {
    static const char *const kNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
    // Anchors 0 to 6 index the names; any other value gives an empty string.
    return anchor >= 0 && anchor <= 6 ? T(kNames[anchor]) : "";
}

std::string PictureSource(const Game_Picture &picture) {
    if (picture.isText != 0) {
        // Text codes are stripped and the text is cut to 150 bytes. Newlines become a backslash
        // and n so the source stays on one line.
        std::string text = CutBytes(StripTextCodes(picture.text.sourceText), 150);
        std::string escaped;
        for (char c : text) {
            if (c == '\n') {
                escaped += "\\n";
            } else {
                escaped += c;
            }
        }
        return std::string(T("文字列:")) + escaped;
    }
    if (picture.isWindow != 0) {
        return std::string(T("ウィンドウ:")) + picture.fileName;
    }
    return std::string(T("ファイル:")) + picture.fileName;
}

int32_t DelayOf(const Game_Picture &picture) {
    // The first number of the front delay entry, or 0 when there is no entry or it has no numbers.
    if (picture.delayQueue.empty() || picture.delayQueue.front().numbers.empty()) {
        return 0;
    }
    return picture.delayQueue.front().numbers.front();
}

void DrawMiniature(Game_Picture &picture, int32_t y, double sx, double sy) {
    auto &screen = Screen();
    // Picture coordinates are divided by this to fit a strip 30 high. Example: a 480-high screen
    // at pixel scale 1 gives 16, so 640 wide maps to 40. It is never below 1.
    const int32_t divisor = std::max(1, ScreenHeight / 30 / std::max(1, PixelScale));
    auto X = [sx](double v) { return Scaled(v, sx); };
    auto Y = [sy](double v) { return Scaled(v, sy); };
    if (picture.cornerMode == 1) {
        screen.DrawColourFrame(X(549), Y(y - 1), X(591), Y(y + 31), 155, 155, 155);
        std::array<double, 4> cx{};
        std::array<double, 4> cy{};
        for (int32_t k = 0; k < 4; ++k) {
            // Values 13 to 20 are read as four x/y corner pairs, in the order top-left, top-right,
            // bottom-left, bottom-right.
            cx[static_cast<size_t>(k)] = 550 + picture.GetCurrentValue(13 + 2 * k) / divisor;
            cy[static_cast<size_t>(k)] = y + picture.GetCurrentValue(14 + 2 * k) / divisor;
        }
        // Corners top-left, top-right, bottom-left, bottom-right.
        screen.DrawColourTriangle(X(cx[0]), Y(cy[0]), X(cx[1]), Y(cy[1]), X(cx[3]), Y(cy[3]), 105, 55, 55);
        // The two triangles 0-1-3 and 0-3-2 fill the quadrilateral, and the loop below outlines it
        // edge by edge.
        screen.DrawColourTriangle(X(cx[0]), Y(cy[0]), X(cx[3]), Y(cy[3]), X(cx[2]), Y(cy[2]), 105, 55, 55);
        for (const auto &[a, b] : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}}) {
            screen.DrawColourLine(X(cx[static_cast<size_t>(a)]), Y(cy[static_cast<size_t>(a)]),
                                  X(cx[static_cast<size_t>(b)]), Y(cy[static_cast<size_t>(b)]), 255, 105, 105);
        }
        return;
    }
    // Example: an 800×600 screen gives m = 500 and right = 500 + 1 + 24000 / 600 = 541.
    const int32_t m = ScreenWidth <= 800 ? 500 : 630;
    const int32_t right = m + 1 + ScreenWidth * 30 / std::max(1, ScreenHeight);
    screen.DrawColourFrame(X(m - 1), Y(y - 1), X(right), Y(y + 31), 155, 155, 155);
    if (sx != 1.0) {
        // When scaled, a second inset frame thickens the outline.
        screen.DrawColourFrame(X(m - 1) + 1, Y(y - 1) + 1, X(right) - 1, Y(y + 31) - 1, 155, 155, 155);
    }
    // The bounds are read after Draw, which runs first here.
    picture.Draw(false);
    const auto &bounds = picture.drawnBounds; // left, right, top, bottom
    const double left = m + bounds[0] / divisor;
    const double rightEdge = m + bounds[1] / divisor;
    const double top = y + bounds[2] / divisor;
    const double bottom = y + bounds[3] / divisor;
    // A translucent box (alpha 120) shows the picture's area inside the miniature, with a solid
    // frame over it.
    screen.SetDrawBlendMode(1, 120);
    screen.DrawColourBox(X(left), Y(top), X(rightEdge), Y(bottom), 205, 105, 105);
    screen.SetDrawBlendMode(0, 255);
    screen.DrawColourFrame(X(left), Y(top), X(rightEdge), Y(bottom), 255, 105, 105);
}

// The four text lines of a picture's entry: its ID, place, size and source;
// its current values; the events that last showed and moved it; the event
// that last gave it an effect.
std::array<std::string, 4> PictureEntryLines(Game_Picture &picture) {
    std::array<std::string, 4> lines;
    if (picture.cornerMode == 1) {
        int32_t c[8];
        for (int32_t k = 0; k < 8; ++k) {
            // In corner mode the first line lists the four corners from values 13 to 20 instead of
            // place and size.
            c[k] = picture.GetCurrentValue(13 + k);
        }
        lines[0] = FormatText(T("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"), picture.id, c[0],
                              c[1], c[2], c[3], c[4], c[5], c[6], c[7], T("自由変形:"), picture.fileName.c_str());
    } else {
        // The Z part appears only for a non-zero draw order key.
        const std::string z = picture.drawOrderKey != 0 ? FormatText(" Z:%d ", picture.drawOrderKey) : "";
        const std::string source = PictureSource(picture);
        lines[0] = FormatText(T("■ID: %d %s/ X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), picture.id, z.c_str(),
                              picture.GetCurrentValue(0), picture.GetCurrentValue(1), AnchorName(picture.anchor),
                              picture.GetCurrentValue(2), picture.GetCurrentValue(3), source.c_str(), "");
    }
    // Negative frame counts show as 0.
    const int32_t remaining = std::max(picture.framesLeft, 0);
    lines[1] = FormatText(T("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                          picture.GetCurrentValue(5), picture.GetCurrentValue(6), picture.GetCurrentValue(11),
                          picture.GetCurrentValue(12), remaining, DelayOf(picture));
    const std::string shown = LocationText(picture.showLocation, " Ev");
    const std::string moved = LocationText(picture.moveLocation, " MapEv");
    const std::string effect = LocationText(picture.effectLocation, " MapEv");
    lines[2] = FormatText(T("　最終[表示]Ev 【%s】 / 最終[移動]Ev 【%s】"), shown.c_str(), moved.c_str());
    lines[3] = FormatText(T("　最終[ｴﾌｪｸﾄ]Ev 【%s】"), effect.c_str());
    return lines;
}

void DrawPictureEntry(Game_Picture &picture, int32_t y, int32_t fs, double sx, double sy) {
    const std::array<std::string, 4> lines = PictureEntryLines(picture);
    for (size_t k = 0; k < lines.size(); ++k) {
        // Line k sits k line heights below y: the ID line in white, the rest in grey.
        Text(0, Scaled(y + static_cast<int32_t>(k) * fs, sy), lines[k], k == 0 ? kWhite : kGrey);
    }
    // The separator lies 4 pixels under the fourth line. It is at most 770 wide, or 30 short of
    // the screen.
    const int32_t lineY = Scaled(y + 4 * fs + 4, sy);
    Screen().DrawColourLine(0, lineY, Scaled(std::min(ScreenWidth - 30, 770), sx), lineY, 127, 127, 255);
    DrawMiniature(picture, y, sx, sy);
}

void DrawPageMarker(int32_t a, int32_t b, int32_t n, double sx, double sy) {
    auto &screen = Screen();
    // n is at least 1, so an empty list never divides by zero.
    n = std::max(n, 1);
    screen.SetDrawBlendMode(1, 190);
    if (ScreenWidth <= 640) {
        // Example at width 640: a = 3, b = 6, n = 12 gives a box from 5 + 117 to 5 + 235. Widths
        // from 641 to 799 draw no marker.
        screen.DrawColourFrame(620, 5, 636, 475, 225, 225, 255);
        screen.DrawColourBox(620, 5 + 470 * a / n, 636, 5 + 470 * b / n, 125, 125, 255);
    } else if (ScreenWidth >= 800) {
        const int32_t x0 = Scaled(ScreenWidth - 20, sx);
        const int32_t x1 = Scaled(ScreenWidth - 4, sx);
        const int32_t span = ScreenHeight - 10;
        screen.DrawColourFrame(x0, Scaled(5, sy), x1, ScreenHeight - 5, 225, 225, 255);
        // The 64-bit product keeps span × index from overflowing on tall screens with many
        // pictures.
        screen.DrawColourBox(x0, 5 + static_cast<int32_t>(static_cast<int64_t>(span) * a / n), x1,
                             5 + static_cast<int32_t>(static_cast<int64_t>(span) * b / n), 125, 125, 255);
    }
    screen.SetDrawBlendMode(0, 255);
}

struct PictureView {
    // Pointers into LivePictures.pictures, so that vector must not change while the view is open.
    std::vector<Game_Picture *> pictures;
    int32_t graph = -1;
    int32_t fs = 10;
    // Entries per page, from PictureViewPageSize; at least 1.
    int32_t pageSize = 1;
    double sx = 1.0;
    double sy = 1.0;
};

const char kPictureViewHeading[] = "■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）";

std::string PictureCountLine(int32_t shown, int32_t count) {
    return FormatText("■■■■  %d / %d ■■■■", shown, count);
}

void DrawPicturePage(PictureView &view, int32_t page) {
    DrawFrozenBackground(view.graph);
    Text(0, 0, T(kPictureViewHeading), kYellow);
    const int32_t count = static_cast<int32_t>(view.pictures.size());
    const int32_t first = page * view.pageSize;
    int32_t index = first;
    // Two line heights are left for the heading. Each entry takes five: four text lines plus the
    // separator gap.
    int32_t y = 2 * view.fs;
    while (index < count && index < first + view.pageSize) {
        DrawPictureEntry(*view.pictures[static_cast<size_t>(index)], y, view.fs, view.sx, view.sy);
        ++index;
        y += 5 * view.fs;
        // A page can end before pageSize entries when the next one would reach 28 above the
        // bottom.
        if (ScreenHeight - 28 <= Scaled(y, view.sy)) {
            break;
        }
    }
    // Example: pageSize 4, 10 pictures, page 2 gives "10 / 10".
    Text(0, Scaled(y, view.sy), PictureCountLine(std::min((page + 1) * view.pageSize, count), count), kYellow);
    DrawPageMarker(first, index, count, view.sx, view.sy);
    Screen().PresentScreen();
}

// With nobody to answer the view, what it shows goes to standard error, every
// page at once.
void PrintLine(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void PrintPictureList(const std::vector<Game_Picture *> &pictures) {
    PrintLine(T(kPictureViewHeading));
    for (Game_Picture *picture : pictures) {
        for (const std::string &line : PictureEntryLines(*picture)) {
            PrintLine(line);
        }
    }
    const int32_t count = static_cast<int32_t>(pictures.size());
    // Printed output has no pages, so the count line shows the whole list.
    PrintLine(PictureCountLine(count, count));
}

bool UnderMouseFilter() {
    // Shift or the middle button held when the view opens keeps only pictures whose value 8 is at
    // least 1.
    return GameInput.shift != 0 || GameInput.mouseMiddle != 0;
}

// ---- The variable view.

struct VariableView {
    int32_t graph = -1;
    double sx = 1.0;
    double sy = 1.0;
    int32_t pageWidth = kColumnWidth;
    int32_t total = 0;
    int32_t x = 0;
    // Starts one line down, since the first line holds the interpreter place.
    int32_t y = kVariableLineHeight;
    int32_t drawn = 0;     // entries drawn so far
    int32_t pageFirst = 0; // the first entry of the page
    bool closed = false;   // the window closed while waiting
    bool printed = false;  // nobody can answer: the lines go to standard error
};

// Waits for the next page: decide or the left button, or either held long.
bool WaitForNextPage() {
    // A press advances at once. Holding advances after more than 30 passes, and releasing resets
    // the count.
    int32_t held = 0;
    for (;;) {
        if (!PumpKeepsWindow()) {
            return false;
        }
        GameInput.Poll();
        if (GameInput.decidePressed != 0 || GameInput.mouseLeftPressed != 0) {
            return true;
        }
        if (GameInput.decide != 0 || GameInput.mouseLeft != 0) {
            if (++held > kVariableHoldPasses) {
                return true;
            }
        } else {
            held = 0;
        }
        CurrentFrameClock().wait(16);
    }
}

bool FinishVariablePage(VariableView &view) {
    auto &screen = Screen();
    screen.SetDrawBlendMode(1, 190);
    // The bar spans from the page's first entry to the entries drawn so far, out of the total.
    DrawDebugScrollBar(view.pageFirst, view.drawn, view.total);
    screen.SetDrawBlendMode(1, 255);
    screen.PresentScreen();
    if (!WaitForNextPage()) {
        view.closed = true;
        return false;
    }
    return true;
}

// Moves to the next column or page before a line; false when the window closed.
bool PlaceVariableLine(VariableView &view, int32_t bottomMargin) {
    // Headings keep 8 free at the bottom and entries 28, which leaves room for the scroll bar.
    // Reaching it starts a new column at the top.
    if (ScreenHeight - bottomMargin <= Scaled(view.y, view.sy)) {
        view.x += kColumnWidth;
        view.y = 0;
    }
    // A column starting at or past pageWidth ends the page. Example: pageWidth 640 holds two
    // columns, and the third waits for a key, then clears to the frozen background.
    if (Scaled(view.x, view.sx) >= view.pageWidth) {
        if (!FinishVariablePage(view)) {
            return false;
        }
        view.x = 0;
        view.pageFirst = view.drawn;
        DrawFrozenBackground(view.graph);
    }
    return true;
}

bool VariableHeading(VariableView &view, const char *heading) {
    if (view.printed) {
        PrintLine(T(heading));
        return true;
    }
    if (!PlaceVariableLine(view, 8)) {
        return false;
    }
    Text(Scaled(view.x, view.sx), Scaled(view.y, view.sy), T(heading), kYellow);
    // Headings are not counted in drawn, matching total, which counts only entries.
    view.y += kVariableLineHeight;
    return true;
}

bool VariableEntry(VariableView &view, const std::string &text) {
    if (view.printed) {
        PrintLine(text);
        return true;
    }
    if (!PlaceVariableLine(view, 28)) {
        return false;
    }
    Text(Scaled(view.x, view.sx), Scaled(view.y, view.sy), text, kWhite);
    view.y += kVariableLineHeight;
    ++view.drawn;
    return true;
}

int32_t DataCount(int32_t type) {
    // A negative count is treated as 0.
    return std::max(0, SystemDatabase.GetDataCount(type));
}

std::string DataName(int32_t type, int32_t data) {
    return SystemDatabase.GetDataName(type, data, 0);
}

std::string NamedString(int32_t code, int32_t type, int32_t data) {
    // The value is cut to 32 bytes and its database name added in parentheses; the whole is
    // limited to 40 display columns.
    return TruncateToDisplayColumns(CutBytes(GlobalVariables.GetString(code), 32) + "(" + DataName(type, data) + ")",
                                    40, true);
}

// The order of the four sections must match the total summed in ShowVariableListView for the
// scroll bar. It returns false as soon as the window closes.
bool ListVariables(VariableView &view) {
    if (!VariableHeading(view, "■通常変数-----")) {
        return false;
    }
    for (int32_t block = 0; block < kNumberBlockCount; ++block) {
        for (int32_t i = 0; i < DataCount(14 + block); ++i) {
            // Example: block 1, index 5 reads code 2100005. Database type 14 + block names the
            // block.
            const int32_t value = GlobalVariables.GetNumber(2000000 + 100000 * block + i);
            const std::string name = TruncateToDisplayColumns(DataName(14 + block, i), 36, true);
            if (!VariableEntry(view, FormatText(T("■V%d-%.2i:%5d(%s)"), block, i, value, name.c_str()))) {
                return false;
            }
        }
    }
    if (!VariableHeading(view, "■文字列変数---")) {
        return false;
    }
    for (int32_t i = 0; i < DataCount(4); ++i) {
        // String variables are codes 3000000 + i, named by type 4. System numbers (9000000 + i)
        // use type 6, and system strings (9900000 + i) use type 5.
        if (!VariableEntry(view, FormatText(T("●S%.2i:%s"), i, NamedString(3000000 + i, 4, i).c_str()))) {
            return false;
        }
    }
    if (!VariableHeading(view, "■ｼｽﾃﾑ変数-----")) {
        return false;
    }
    for (int32_t i = 0; i < DataCount(6); ++i) {
        const std::string name = TruncateToDisplayColumns(DataName(6, i), 36, true);
        if (!VariableEntry(
                view, FormatText(T("★Sys%.2i:%5d(%s)"), i, GlobalVariables.GetNumber(9000000 + i), name.c_str()))) {
            return false;
        }
    }
    if (!VariableHeading(view, "■ｼｽﾃﾑ文字列(読み取り専用)---")) {
        return false;
    }
    for (int32_t i = 0; i < DataCount(5); ++i) {
        if (!VariableEntry(view, FormatText(T("※SysS%.2i:%s"), i, NamedString(9900000 + i, 5, i).c_str()))) {
            return false;
        }
    }
    return true;
}

} // namespace

int32_t PictureViewLineHeight() {
    // 9 only for 16-pixel tiles at pixel scale 1, otherwise 10.
    return TileSize == 16 && PixelScale == 1 ? 9 : 10;
}

int32_t PictureViewPageSize(int32_t lineHeight, double scaleX) {
    const double perPicture = 5.0 * lineHeight * scaleX;
    // Example: a 600-high screen with line height 10 and scale 1 gives 572 / 50 = 11.44, so 11
    // pictures; never less than 1.
    return std::max(1, static_cast<int32_t>((ScreenHeight - 28) / perPicture));
}

PictureViewAction PictureViewStep(int32_t page, int32_t pageSize, int32_t count, PictureViewHold &hold) {
    const Game_Input &in = GameInput;
    // Example: 10 pictures, pageSize 4, page 2 gives 12 < 10, false, so this is the last page.
    const bool nextExists = (page + 1) * pageSize < count;
    const bool decideOrLeft = in.decidePressed != 0 || in.mouseLeftPressed != 0;
    // Checks run in order: forward, back, close. On the last page, a decide or left-button press
    // closes to page 0, while down or the wheel does nothing.
    if (decideOrLeft || in.direction4Pressed == 2 || in.wheel < 0) {
        if (nextExists) {
            return PictureViewAction::kNextPage;
        }
        if (decideOrLeft) {
            return PictureViewAction::kCloseToFirstPage;
        }
    }
    const bool downHeld = in.direction4 == 2;
    if (in.decide != 0 || in.mouseLeft != 0 || downHeld) {
        // Down held past the hold count keeps paging forward. On the last page only a held decide
        // or left button closes.
        if (++hold.forward > kHoldPasses) {
            if (nextExists) {
                return PictureViewAction::kNextPage;
            }
            if (!downHeld) {
                return PictureViewAction::kCloseToFirstPage;
            }
        }
    } else {
        hold.forward = 0;
    }
    // Previous page is returned even on page 0; the caller clamps it.
    if (in.direction4Pressed == 8 || in.wheel > 0) {
        return PictureViewAction::kPreviousPage;
    }
    if (in.direction4 == 8) {
        if (++hold.backward > kHoldPasses) {
            return PictureViewAction::kPreviousPage;
        }
    } else {
        hold.backward = 0;
    }
    // Ctrl must be pressed, but cancel and the right button count while held.
    if (in.ctrlPressed != 0 || in.cancel != 0 || in.mouseRight != 0) {
        return PictureViewAction::kCloseKeepingPage;
    }
    return PictureViewAction::kNone;
}

void ShowPictureListView() {
    if (TestPlay == 0) {
        return;
    }
    PictureView view;
    const bool underMouse = UnderMouseFilter();
    for (Game_Picture &picture : LivePictures.pictures) {
        if (!underMouse || picture.GetCurrentValue(8) >= 1) {
            view.pictures.push_back(&picture);
        }
    }
    auto &screen = Screen();
    if (!screen.CanAnswerBox()) {
        // Nobody can answer the view: it does not hold the game.
        PrintPictureList(view.pictures);
        return;
    }
    view.graph = CaptureScreen();
    screen.SetDrawBrightRGB(255, 255, 255);
    // The limit ScreenWidth / 800 is 0 on narrow screens, but ViewScales returns 1 there before
    // using it.
    ViewScales(ScreenWidth / 800, &view.sx, &view.sy);
    SetDiagnosticFont(view.sx);
    view.fs = PictureViewLineHeight();
    view.pageSize = PictureViewPageSize(view.fs, view.sx);
    const int32_t count = static_cast<int32_t>(view.pictures.size());
    // Example: 10 pictures in pages of 4 give last page 2; an empty list gives 0.
    const int32_t lastPage = count > 0 ? (count - 1) / view.pageSize : 0;
    int32_t page = std::min(RememberedPicturePage, lastPage);
    DrawPicturePage(view, page);
    PictureViewHold hold;
    for (;;) {
        if (!PumpKeepsWindow()) {
            return;
        }
        GameInput.Poll();
        switch (PictureViewStep(page, view.pageSize, count, hold)) {
        case PictureViewAction::kNextPage:
            // Next page is returned only when it exists, so the increment stays in range.
            DrawPicturePage(view, ++page);
            continue;
        case PictureViewAction::kPreviousPage:
            page = std::max(0, page - 1);
            DrawPicturePage(view, page);
            continue;
        case PictureViewAction::kCloseToFirstPage:
            RememberedPicturePage = 0;
            EndView(view.graph);
            return;
        case PictureViewAction::kCloseKeepingPage:
            RememberedPicturePage = page;
            EndView(view.graph);
            return;
        case PictureViewAction::kNone:
            break;
        }
        CurrentFrameClock().wait(16);
    }
}

void ShowVariableListView() {
    if (TestPlay == 0) {
        return;
    }
    VariableView view;
    auto &screen = Screen();
    const EventInterpreter *main = GlobalSystemState.mainInterpreter.get();
    const std::string place = FormatText(T("Ev%d CommonEv%d %d行"), main != nullptr ? main->mapEventId : -1,
                                         main != nullptr ? main->commonEventId : -1, main != nullptr ? main->line : 0);
    if (!screen.CanAnswerBox()) {
        // Nobody can answer the view: it does not hold the game.
        view.printed = true;
        PrintLine(place);
        ListVariables(view);
        return;
    }
    view.graph = CaptureScreen();
    screen.SetDrawBrightRGB(255, 255, 255);
    ViewScales(ScreenWidth / 640, &view.sx, &view.sy);
    SetDiagnosticFont(view.sx);
    const int32_t scale = std::max(1, PixelScale);
    // The width is rounded down to the pixel scale, padded by 20, then cut to whole 320 columns,
    // with at least one column. Example: 1280 at scale 2 gives 1300, so 1280, four columns.
    view.pageWidth = std::max(kColumnWidth, ((ScreenWidth / scale) * scale + 20) / kColumnWidth * kColumnWidth);
    for (int32_t block = 0; block < kNumberBlockCount; ++block) {
        view.total += DataCount(14 + block);
    }
    view.total += DataCount(4) + DataCount(6) + DataCount(5);
    DrawFrozenBackground(view.graph);
    Text(0, 0, place, kWhite);
    // The last page also waits for a key before the view ends.
    if (!ListVariables(view) || !FinishVariablePage(view)) {
        return;
    }
    EndView(view.graph);
}

void DrawDebugScrollBar(int32_t first, int32_t last, int32_t total) {
    auto &screen = Screen();
    screen.DrawColourFrame(5, ScreenHeight - 10, ScreenWidth - 5, ScreenHeight, 225, 225, 255);
    // With no total only the frame is drawn, avoiding division by zero.
    if (total <= 0) {
        return;
    }
    const int64_t span = ScreenWidth - 10;
    // Example: width 640 gives span 630; first 0, last 50, total 200 gives a box from 5 to 50 ×
    // 630 / 200 + 5 = 162.
    screen.DrawColourBox(static_cast<int32_t>(first * span / total + 5), ScreenHeight - 10,
                         static_cast<int32_t>(last * span / total + 5), ScreenHeight, 125, 125, 255);
}

void InstallDebugViews() {
    ShellHooks.showPictureListView = ShowPictureListView;
    ShellHooks.showVariableListView = ShowVariableListView;
}
